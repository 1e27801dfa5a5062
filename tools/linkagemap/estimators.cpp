#include "tools/linkagemap/estimators.h"

#include <cmath>
#include <initializer_list>
#include <string>
#include <string_view>

#include "platform/fail.h"
#include "tools/linkagemap/markers.h"

namespace verdane::linkagemap {

float distance_of(float r) {
  if (r >= 0.5f) return unlinked_distance;
  const float d = -0.5f * std::log(1.0f - 2.0f * r);
  return d > 0 ? d : 0.0f;  // never -0 (-0.5 ln 1), which would print as "-0.00"
}

namespace {

// ---------------------------------------------------------------------------------------------
// EM schemes: start value, update cap, tolerance on r, the number type of the iteration and the
// expected share of recombinant gametes in each class at the current r.

struct F2Codominant {
  using real = float;
  static constexpr int classes = 9;
  static constexpr real start = 0.25f;
  static constexpr int max_updates = 20;
  static constexpr double tolerance = 0.00001;
  static void weights(real r, real* w) {
    const real double_heterozygote = r * r / ((1 - r) * (1 - r) + r * r);
    const real values[classes] = {0, 0.5f, 1, 0.5f, double_heterozygote, 0.5f, 1, 0.5f, 0};
    for (int i = 0; i < classes; ++i) w[i] = values[i];
  }
};

struct F2Mixed {
  using real = float;
  static constexpr int classes = 6;
  static constexpr real start = 0.25f;
  static constexpr int max_updates = 30;
  static constexpr double tolerance = 0.00001;
  static void weights(real r, real* w) {
    w[0] = r / (1 + r);
    w[1] = 1;
    w[2] = r * (1 + r) / (2 * (1 - r + r * r));
    w[3] = 0.5f;
    w[4] = 1 / (2 - r);
    w[5] = 0;
  }
};

struct F2DominantCoupling {
  using real = float;
  static constexpr int classes = 4;
  static constexpr real start = 0.25f;
  static constexpr int max_updates = 20;
  static constexpr double tolerance = 0.00001;
  static void weights(real r, real* w) {
    w[0] = 2 * r / (3 - 2 * r + r * r);
    w[1] = 1 / (2 - r);
    w[2] = 1 / (2 - r);
    w[3] = 0;
  }
};

struct NcCodominant {
  using real = float;
  static constexpr int classes = 7;
  static constexpr real start = 0.25f;
  static constexpr int max_updates = 500;
  static constexpr double tolerance = 0.00001;
  static void weights(real, real* w) {
    const real values[classes] = {0, 1, 1, 0, 1, 1, 0};
    for (int i = 0; i < classes; ++i) w[i] = values[i];
  }
};

struct NcMixed {
  using real = float;
  static constexpr int classes = 5;
  static constexpr real start = 0.25f;
  static constexpr int max_updates = 500;
  static constexpr double tolerance = 0.00001;
  static void weights(real r, real* w) {
    w[0] = r;
    w[1] = r / (2 - r);
    w[2] = 1;
    w[3] = 1;
    w[4] = 0;
  }
};

struct NcDominantCoupling {
  using real = float;
  static constexpr int classes = 4;
  static constexpr real start = 0.25f;
  static constexpr int max_updates = 500;
  static constexpr double tolerance = 0.00001;
  static void weights(real r, real* w) {
    w[0] = 2 * r / (3 - r);
    w[1] = 1;
    w[2] = 1;
    w[3] = 0;
  }
};

// Every weight is the current r: the estimate keeps its start value 0.5 (unlinked).
struct NcDominantRepulsion {
  using real = float;
  static constexpr int classes = 3;
  static constexpr real start = 0.5f;
  static constexpr int max_updates = 500;
  static constexpr double tolerance = 0.00001;
  static void weights(real r, real* w) { w[0] = w[1] = w[2] = r; }
};

long total_of(const int* k, int classes) {
  long total = 0;
  for (int i = 0; i < classes; ++i) total += k[i];
  return total;
}

// One update r' = sum k_i w_i(r) / T, repeated from the start value while r moves by more than
// the tolerance and the cap is not reached. total must be positive.
template <class Scheme>
float em_iterate(const int* k, long total) {
  using real = typename Scheme::real;
  const real t = static_cast<real>(total);
  auto update = [&](real r) {
    real w[Scheme::classes];
    Scheme::weights(r, w);
    real sum = 0;
    for (int i = 0; i < Scheme::classes; ++i) sum += static_cast<real>(k[i]) * w[i];
    return sum / t;
  };
  real previous = Scheme::start;
  real current = update(previous);
  for (int updates = 1; updates < Scheme::max_updates &&
                        std::fabs(static_cast<double>(previous) - static_cast<double>(current)) >
                            Scheme::tolerance;
       ++updates) {
    previous = current;
    current = update(current);
  }
  return static_cast<float>(current);
}

template <class Scheme>
bool em_rule(const int* k, float& r) {
  const long total = total_of(k, Scheme::classes);
  if (total == 0) return false;
  r = em_iterate<Scheme>(k, total);
  return true;
}

template <class Scheme>
float em_public(const IntVector& counts) {
  if (counts.size < Scheme::classes)
    IntVector::vector_error("program stoped in function operator()(int)");
  float r = 0.5f;
  em_rule<Scheme>(counts.data, r);
  return r;
}

// ---------------------------------------------------------------------------------------------
// Closed-form estimates.

float held(float r) { return r < 0 ? 0.0f : (r > 0.5f ? 0.5f : r); }

// Recombinant share of a backcross pair: the classes are (P,P) (P,H) (H,P) (H,H), P the
// homozygote of the recurrent parent.
bool backcross_share(const int* k, float& r) {
  const long total = total_of(k, 4);
  if (total == 0) return false;
  r = static_cast<float>(k[1] + k[2]) / static_cast<float>(total);
  return true;
}

// F2 pair of dominant markers in repulsion, classes (C,D) (A,D) (C,B) (A,B). The class
// probabilities are (2 + r^2)/4, (1 - r^2)/4, (1 - r^2)/4 and r^2/4, so with s = r^2 the
// log-likelihood k0 ln(2 + s) + (k1 + k2) ln(1 - s) + k3 ln s has its stationary point at the
// positive root of T s^2 - (k0 - 2(k1 + k2) - k3) s - 2 k3 = 0, which lies in [0, 1]. Below the
// root the likelihood rises and above it falls, so the root is the maximum; with k3 = 0 and
// k0 <= 2(k1 + k2) it is s = 0, which the EM only approaches at a sublinear rate.
bool dominant_repulsion_rule(const int* k, float& r) {
  const long total = total_of(k, 4);
  if (total == 0) return false;
  const double t = static_cast<double>(total);
  const double b = static_cast<double>(k[0]) - 2.0 * (static_cast<double>(k[1]) + k[2]) - k[3];
  const double c = 2.0 * k[3];
  const double root = std::sqrt(b * b + 4.0 * t * c);
  // The form without cancellation for either sign of b.
  double s = b >= 0 ? (b + root) / (2.0 * t) : (root > 0 ? 2.0 * c / (root - b) : 0.0);
  if (s < 0) s = 0;
  if (s > 1) s = 1;
  r = static_cast<float>(std::sqrt(s));
  return true;
}

bool homozygous_share(const int* k, float& big_r) {
  const long total = total_of(k, 4);
  if (total == 0) return false;
  big_r = held(static_cast<float>(k[1] + k[2]) / static_cast<float>(total));
  return true;
}

bool doubled_haploid_rule(const int* k, float& r) { return homozygous_share(k, r); }

bool recombinant_inbred_rule(const int* k, float& r) {
  float big_r = 0;
  if (!homozygous_share(k, big_r)) return false;
  r = big_r / (2 - 2 * big_r);
  return true;
}

bool sex_linked_codominant_rule(const int* k, float& r) {
  const long total = total_of(k, 2);
  if (total == 0) return false;
  r = held(static_cast<float>(k[1]) / static_cast<float>(total));
  return true;
}

bool sex_linked_dominant_rule(const int* k, float& r) {
  const long total = total_of(k, 4);
  if (total == 0) return false;
  r = held(static_cast<float>(k[1] + k[2]) / static_cast<float>(total));
  return true;
}

template <class Scheme>
bool held_em_rule(const int* k, float& r) {
  if (!em_rule<Scheme>(k, r)) return false;
  r = held(r);
  return true;
}

// ---------------------------------------------------------------------------------------------
// Class tables: which class a pair of working codes falls into. Codes are mapped to 0 (missing)
// to 5; a pair outside every class goes to the slot after the last class, which no rule reads.

inline constexpr int max_classes = 9;

struct ClassTable {
  int classes = 0;
  int index[6][6] = {};
};

constexpr int code_of_letter(char letter) {
  switch (letter) {
    case 'A': return code_a;
    case 'H': return code_h;
    case 'B': return code_b;
    case 'C': return code_c;
    case 'D': return code_d;
    default: return 0;
  }
}

// One text per class, in count order; a text lists the (code at p, code at q) pairs of the class
// as two letters each, separated by blanks.
constexpr ClassTable class_table(std::initializer_list<std::string_view> classes) {
  ClassTable table;
  table.classes = static_cast<int>(classes.size());
  for (auto& row : table.index)
    for (auto& cell : row) cell = table.classes;
  int k = 0;
  for (std::string_view spelled : classes) {
    for (std::size_t at = 0; at + 1 < spelled.size(); at += 3)
      table.index[code_of_letter(spelled[at])][code_of_letter(spelled[at + 1])] = k;
    ++k;
  }
  return table;
}

enum class Individuals { all, sex_code_1 };

struct PairRule {
  ClassTable table;
  bool (*estimate)(const int* counts, float& r);
  Individuals counted = Individuals::all;
  bool repulsion_without_crossover = false;
};

// Rules per pair of marker types (0 to 3); a missing rule (type 0) leaves the pair unlinked.
// An untyped rule set applies rules[1][1] to every pair.
struct RuleSet {
  const PairRule* rules[4][4] = {};
  bool typed = true;
};

const PairRule f2_codominant{class_table({"BB", "BH", "BA", "HB", "HH", "HA", "AB", "AH", "AA"}),
                             em_rule<F2Codominant>};
const PairRule f2_coupling_ac{class_table({"CC", "CA", "AC", "AA"}), em_rule<F2DominantCoupling>};
const PairRule f2_coupling_bd{class_table({"DD", "DB", "BD", "BB"}), em_rule<F2DominantCoupling>};
const PairRule f2_mixed_12{class_table({"BC", "BA", "HC", "HA", "AC", "AA"}), em_rule<F2Mixed>};
const PairRule f2_mixed_13{class_table({"AD", "AB", "HD", "HB", "BD", "BB"}), em_rule<F2Mixed>};
const PairRule f2_mixed_21{class_table({"CB", "AB", "CH", "AH", "CA", "AA"}), em_rule<F2Mixed>};
const PairRule f2_mixed_31{class_table({"DA", "BA", "DH", "BH", "DB", "BB"}), em_rule<F2Mixed>};
const PairRule f2_repulsion_23{class_table({"CD", "AD", "CB", "AB"}), dominant_repulsion_rule};
const PairRule f2_repulsion_32{class_table({"DC", "DA", "BC", "BA"}), dominant_repulsion_rule};

const RuleSet f2_rules = [] {
  RuleSet set;
  set.rules[1][1] = &f2_codominant;
  set.rules[2][2] = &f2_coupling_ac;
  set.rules[3][3] = &f2_coupling_bd;
  set.rules[1][2] = &f2_mixed_12;
  set.rules[1][3] = &f2_mixed_13;
  set.rules[2][1] = &f2_mixed_21;
  set.rules[3][1] = &f2_mixed_31;
  set.rules[2][3] = &f2_repulsion_23;
  set.rules[3][2] = &f2_repulsion_32;
  return set;
}();

const PairRule dh_rule{class_table({"AA", "AB", "BA", "BB"}), doubled_haploid_rule};
const PairRule ril_rule{class_table({"AA", "AB", "BA", "BB"}), recombinant_inbred_rule};

RuleSet untyped(const PairRule& rule) {
  RuleSet set;
  set.rules[1][1] = &rule;
  set.typed = false;
  return set;
}

const RuleSet dh_rules = untyped(dh_rule);

// A backcross is estimated from the genotypes of its recurrent parent and the heterozygote only.
const PairRule bc_to_a_rule{class_table({"AA", "AH", "HA", "HH"}), backcross_share};
const PairRule bc_to_b_rule{class_table({"BB", "BH", "HB", "HH"}), backcross_share};
const RuleSet bc_to_a_rules = untyped(bc_to_a_rule);
const RuleSet bc_to_b_rules = untyped(bc_to_b_rule);
const RuleSet ril_rules = untyped(ril_rule);

// Codominant sex-linked pairs: equal or different codes among individuals scored at both.
const PairRule sex_codominant{
    class_table({"AA HH BB CC DD",
                 "AH AB AC AD HA HB HC HD BA BH BC BD CA CH CB CD DA DH DB DC"}),
    sex_linked_codominant_rule};
const PairRule sex_22{class_table({"CC", "CA", "AC", "AA"}), sex_linked_dominant_rule, Individuals::sex_code_1};
const PairRule sex_33{class_table({"DD", "DB", "BD", "BB"}), sex_linked_dominant_rule, Individuals::sex_code_1};
const PairRule sex_12{class_table({"BC", "AC", "BA", "AA"}), sex_linked_dominant_rule, Individuals::sex_code_1};
const PairRule sex_13{class_table({"AD", "AB", "BD", "BB"}), sex_linked_dominant_rule, Individuals::sex_code_1};
const PairRule sex_21{class_table({"CB", "CA", "AB", "AA"}), sex_linked_dominant_rule, Individuals::sex_code_1};
const PairRule sex_31{class_table({"DA", "BA", "DB", "BB"}), sex_linked_dominant_rule, Individuals::sex_code_1};
const PairRule sex_23{class_table({"AB", "AD", "CB", "CD"}), sex_linked_dominant_rule, Individuals::sex_code_1};
const PairRule sex_32{class_table({"BA", "DA", "BC", "DC"}), sex_linked_dominant_rule, Individuals::sex_code_1};

const RuleSet sex_linked_rules = [] {
  RuleSet set;
  set.rules[1][1] = &sex_codominant;
  set.rules[2][2] = &sex_22;
  set.rules[3][3] = &sex_33;
  set.rules[1][2] = &sex_12;
  set.rules[1][3] = &sex_13;
  set.rules[2][1] = &sex_21;
  set.rules[3][1] = &sex_31;
  set.rules[2][3] = &sex_23;
  set.rules[3][2] = &sex_32;
  return set;
}();

const PairRule nc_codominant{class_table({"AA", "AH", "HA", "HH", "HB", "BH", "BB"}),
                             held_em_rule<NcCodominant>};
const PairRule nc_coupling_ac{class_table({"CC", "CA", "AC", "AA"}), held_em_rule<NcDominantCoupling>};
const PairRule nc_coupling_bd{class_table({"DD", "DB", "BD", "BB"}), held_em_rule<NcDominantCoupling>};
const PairRule nc_mixed_12{class_table({"BC", "HC", "HA", "AC", "AA"}), held_em_rule<NcMixed>};
const PairRule nc_mixed_13{class_table({"AD", "HD", "HB", "BD", "BB"}), held_em_rule<NcMixed>};
const PairRule nc_mixed_21{class_table({"CB", "CH", "AH", "CA", "AA"}), held_em_rule<NcMixed>};
const PairRule nc_mixed_31{class_table({"DA", "DH", "BH", "DB", "BB"}), held_em_rule<NcMixed>};
const PairRule nc_repulsion_23{class_table({"CD", "AD", "CB"}), held_em_rule<NcDominantRepulsion>,
                               Individuals::all, true};
const PairRule nc_repulsion_32{class_table({"DC", "DA", "BC"}), held_em_rule<NcDominantRepulsion>,
                               Individuals::all, true};

const RuleSet nc_rules = [] {
  RuleSet set;
  set.rules[1][1] = &nc_codominant;
  set.rules[2][2] = &nc_coupling_ac;
  set.rules[3][3] = &nc_coupling_bd;
  set.rules[1][2] = &nc_mixed_12;
  set.rules[1][3] = &nc_mixed_13;
  set.rules[2][1] = &nc_mixed_21;
  set.rules[3][1] = &nc_mixed_31;
  set.rules[2][3] = &nc_repulsion_23;
  set.rules[3][2] = &nc_repulsion_32;
  return set;
}();

// ---------------------------------------------------------------------------------------------
// The pair loop shared by every estimator: for p < q count the classes of the pair over the
// individuals, estimate r and store its distance at (p, q) and (q, p).

void estimate_pairs(const IntMatrix& codes, const IntVector* types, const IntVector* sex,
                    const RuleSet& set, FloatMatrix& dist, PairNotes& notes) {
  const int n = codes.rows, k_markers = codes.cols;
  dist.resize(k_markers, k_markers);
  // Marker-major copy with every code outside 1 to 5 as 0, so a pair's two columns are read
  // sequentially and index the class tables directly.
  IntMatrix by_marker(k_markers, n);
  for (int i = 0; i < n; ++i)
    for (int j = 0; j < k_markers; ++j)
      by_marker.row[j][i] = is_scored(codes.row[i][j]) ? codes.row[i][j] : 0;
  IntVector sex_code_1(n);
  for (int i = 0; i < n; ++i) sex_code_1.data[i] = sex != nullptr && sex->data[i] == 1;

  int counts[max_classes + 1];
  for (int p = 0; p + 1 < k_markers; ++p) {
    const int* a = by_marker.row[p];
    for (int q = p + 1; q < k_markers; ++q) {
      const PairRule* rule =
          set.typed ? set.rules[types->data[p]][types->data[q]] : set.rules[1][1];
      float r = 0.5f;
      if (rule != nullptr) {
        const int* b = by_marker.row[q];
        for (int& c : counts) c = 0;
        const auto& index = rule->table.index;
        if (rule->counted == Individuals::all) {
          for (int i = 0; i < n; ++i) ++counts[index[a[i]][b[i]]];
        } else {
          for (int i = 0; i < n; ++i)
            if (sex_code_1.data[i]) ++counts[index[a[i]][b[i]]];
        }
        if (!rule->estimate(counts, r)) {
          r = 0.5f;
          ++notes.uninformative;
        } else if (rule->repulsion_without_crossover) {
          ++notes.repulsion_no_crossover;
        }
      }
      const float d = distance_of(r);
      dist.row[p][q] = d;
      dist.row[q][p] = d;
    }
  }
}

}  // namespace

BackcrossParent backcross_parent(const IntMatrix& codes) {
  BackcrossParent parent;
  for (int i = 0; i < codes.rows; ++i)
    for (int j = 0; j < codes.cols; ++j) {
      const int code = codes.row[i][j];
      parent.a_scores += code == code_a;
      parent.b_scores += code == code_b;
      parent.other_scores += code == code_c || code == code_d;
    }
  parent.code = parent.b_scores > parent.a_scores ? code_b : code_a;
  return parent;
}

void estimate_bc(const IntMatrix& codes, FloatMatrix& dist, PairNotes& notes) {
  const bool to_b = backcross_parent(codes).code == code_b;
  estimate_pairs(codes, nullptr, nullptr, to_b ? bc_to_b_rules : bc_to_a_rules, dist, notes);
}

void estimate_f2(const IntMatrix& codes, const IntVector& types, FloatMatrix& dist, PairNotes& notes) {
  estimate_pairs(codes, &types, nullptr, f2_rules, dist, notes);
}

void estimate_dh(const IntMatrix& codes, FloatMatrix& dist, PairNotes& notes) {
  estimate_pairs(codes, nullptr, nullptr, dh_rules, dist, notes);
}

void estimate_ril(const IntMatrix& codes, FloatMatrix& dist, PairNotes& notes) {
  estimate_pairs(codes, nullptr, nullptr, ril_rules, dist, notes);
}

void estimate_sex_linked(const IntMatrix& codes, const IntVector& types, const IntVector& sex,
                         FloatMatrix& dist, PairNotes& notes) {
  estimate_pairs(codes, &types, &sex, sex_linked_rules, dist, notes);
}

void estimate_f2_no_crossover(const IntMatrix& codes, const IntVector& types, FloatMatrix& dist,
                              PairNotes& notes) {
  estimate_pairs(codes, &types, nullptr, nc_rules, dist, notes);
}

float em_f2_codominant(const IntVector& counts) { return em_public<F2Codominant>(counts); }
float em_f2_mixed(const IntVector& counts) { return em_public<F2Mixed>(counts); }
float em_f2_dominant_coupling(const IntVector& counts) { return em_public<F2DominantCoupling>(counts); }
float em_f2_dominant_repulsion(const IntVector& counts) {
  if (counts.size < 4) IntVector::vector_error("program stoped in function operator()(int)");
  float r = 0.5f;
  dominant_repulsion_rule(counts.data, r);
  return r;
}
float em_nc_codominant(const IntVector& counts) { return em_public<NcCodominant>(counts); }
float em_nc_mixed(const IntVector& counts) { return em_public<NcMixed>(counts); }
float em_nc_dominant_coupling(const IntVector& counts) { return em_public<NcDominantCoupling>(counts); }
float em_nc_dominant_repulsion(const IntVector& counts) { return em_public<NcDominantRepulsion>(counts); }

CutoffCriterion cutoff_from_p_level(int index, int n) {
  struct Row {
    float p_level;
    float chi_square;
  };
  static const Row table[9] = {{0.05f, 3.84f},    {0.025f, 5.02f},   {0.01f, 6.63f},
                               {0.005f, 7.88f},   {0.001f, 10.82f},  {0.0005f, 12.11f},
                               {0.0001f, 15.14f}, {0.00005f, 16.45f}, {0.00001f, 19.51f}};
  if (index < 1 || index > 9) fail("P-level index " + std::to_string(index) + " is not 1 to 9");
  const Row& row = table[index - 1];
  const float r_star = 0.5f - 0.5f * std::sqrt(row.chi_square / static_cast<float>(n));
  return {row.p_level, -0.5f * std::log(1.0f - 2.0f * r_star)};
}

}  // namespace verdane::linkagemap
