/*
 * Turns the counts, coefficients and lists of a design file into the component set that the seed
 * programs estimate and label with. seed_components fixes the dimensions first, then multipliers,
 * covariance pairs, labels and finally the cross and environment lists. Its helpers share one
 * numbering: genetic components from 1, a block component at F, covariances from F + 1 and the
 * residual at m. The index formulas for multipliers, pairs and labels therefore have to change
 * together. parent_level and parent_code translate between user codes and levels through the
 * sorted code list built here.
 */
#include "analyses/seed/components.h"

#include <algorithm>

#include "analyses/common/data_files.h"
#include "analyses/common/handover_files.h"
#include "analyses/common/run.h"
#include "analyses/seed/texts.h"
#include "platform/fail.h"

namespace verdane::seed {

namespace {

// The search resumes behind the inserted text, so a replacement that itself contains the pattern
// is not replaced again. The pattern must not be empty, since an empty one matches at every
// position.
void replace_all(std::string& text, const std::string& from, const std::string& to) {
  for (std::size_t at = text.find(from); at != std::string::npos; at = text.find(from, at + to.size()))
    text.replace(at, from.size(), to);
}

// The interaction labels of the cell-mean programs carry a multiplication sign.
Label cell_form(Label l) {
  // The spacing of the source label survives: "D Add.  X  Env." becomes "D Add. × Env.", while
  // "Embryo Add. X Env." becomes "Embryo Add.×Env.".
  replace_all(l.en, "  X  ", " \u00d7 ");
  replace_all(l.en, " X ", "\u00d7");
  replace_all(l.zh, " X ", "\u00d7");
  return l;
}

// Sum of the coefficients that observation 1 has as the first entry of the columns of factor f.
float first_observation_sum(const DesignFile& file, const SeedComponents& c, int f) {
  // An absent factor yields 0, which stays below the triploid threshold of 3 in seed_components.
  // colEnd must already be filled, because it gives the factor's column range.
  float sum = 0.0f;
  if (f < 1 || f > c.F) return sum;
  for (int k = c.colEnd[static_cast<std::size_t>(f - 1)]; k < c.colEnd[static_cast<std::size_t>(f)]; ++k) {
    const std::int64_t e = file.column_start[static_cast<std::size_t>(k)];
    // Column offsets count from 0 but record numbers from 1. An empty column has equal start
    // offsets; without the first test, e would point at an entry of a later column.
    if (e < file.column_start[static_cast<std::size_t>(k) + 1] && file.entry_record[static_cast<std::size_t>(e)] == 1)
      sum += file.entry_value[static_cast<std::size_t>(e)];
  }
  return sum;
}

// Overwrites the defaults that seed_components put in s, so the order of the writes matters:
// later, more specific ones replace earlier ones. E, C, code, sex_linked and triploid must be
// settled before the call.
void assign_multipliers(SeedComponents& c) {
  const int F = c.F, E = c.E, m = c.m, code = c.code;
  auto set = [&](int i, float v) {
    if (i >= 1 && i <= m) c.s[static_cast<std::size_t>(i)] = v;
  };
  // These two writes set the maternal additive multiplier of the two-part layout, which sits at 4
  // with model code 1 and at 3 otherwise. In the three-part layout genetic(1) overwrites both
  // positions.
  if (code == 1) set(4, c.sex_linked ? 4.0f : 2.0f);
  if (code == 0) set(3, 2.0f);
  if (!c.three_part) {
    const float s1 = c.triploid == 0 ? 2.0f : 4.5f;
    const float s2 = c.triploid == 0 ? (c.sex_linked ? 1.0f : 0.375f) : 3.0f;
    set(1, s1);
    set(2, s2);
    if (E > 1) {
      // The environment interactions start in the second half of the factors, and the integer
      // division drops the block. With 8 genetic components, F = 8 and F = 9 both give k = 5; with
      // 10 genetic components, k = 6.
      const int k = F / 2 + 1;
      set(k, s1);
      set(k + 1, s2);
      set(k + 2 + code, c.sex_linked ? 4.0f : 2.0f);
    }
    if (c.C > 0) {
      // Covariances are addressed backwards from the residual. With F = 8, C = 4 and E > 1, m is
      // 13: the main pairs take 9 and 10, and the environment pairs 11 and 12.
      const float c1 = c.triploid == 0 ? 2.0f : 3.0f, c2 = c.triploid == 0 ? 0.5f : 1.0f;
      set(m - 2, c1);
      set(m - 1, c2);
      if (E > 1) {
        set(m - 4, c1);
        set(m - 3, c2);
      }
    }
  } else {
    // Writes one run of three-part multipliers from index first: embryo, endosperm, the cytoplasm
    // slot if the code is 1, then maternal. A run is 6 long, or 7 with cytoplasm, which is why the
    // environment run starts at 7 + code.
    auto genetic = [&](int first) {
      const float base[] = {2.0f, 0.375f, 4.5f, 3.0f};
      for (int i = 0; i < 4; ++i) set(first + i, base[i]);
      if (code == 0) {
        set(first + 4, 2.0f);
        set(first + 5, 1.0f);
      } else {
        set(first + 4, 1.0f);
        set(first + 5, 2.0f);
        set(first + 6, 1.0f);
      }
    };
    genetic(1);
    if (E > 1) genetic(7 + code);
    if (c.C > 0) {
      // The order follows the pairs of assign_pairs and the covariance labels: embryo with
      // endosperm, embryo with maternal, endosperm with maternal, each additive before dominance.
      const float cov[] = {3.0f, 1.0f, 2.0f, 0.5f, 3.0f, 1.0f};
      for (int i = 0; i < 6; ++i) set(m - 6 + i, cov[i]);
      if (E > 1)
        for (int i = 0; i < 6; ++i) set(m - 12 + i, cov[i]);
    }
  }
  // Has to come last, since a write above may have landed on the block. With code 0, F = 3 and a
  // block, s[3] was set to 2 and returns to 0 here.
  if (c.B == 1) set(F, 0.0f);
}

// Appends behind the unused element 0, so pair k belongs to component F + k. The number of pairs
// added must equal C, and their order must match the covariance multipliers and labels.
void assign_pairs(SeedComponents& c) {
  const int code = c.code;
  auto add = [&](int a, int b) { c.pairs.emplace_back(a, b); };
  if (c.C == 0) return;
  if (!c.three_part) {
    add(1, 3 + code);
    add(2, 4 + code);
    if (c.E > 1) {
      const int k = c.F / 2 + 1;
      add(k, k + 2 + code);
      add(k + 1, k + 3 + code);
    }
  } else {
    add(1, 3);
    add(2, 4);
    add(1, code + 5);
    add(2, code + 6);
    add(3, code + 5);
    add(4, code + 6);
    if (c.E > 1) {
      // With code 0 the environment components are 7 to 10 for the seed effects and 11 and 12 for
      // the maternal ones. With code 1 a cytoplasm term precedes both the run and its maternal
      // part, hence 2 * code: 8 to 11, then 13 and 14.
      add(code + 7, code + 9);
      add(code + 8, code + 10);
      add(code + 7, 2 * code + 11);
      add(code + 8, 2 * code + 12);
      add(code + 9, 2 * code + 11);
      add(code + 10, 2 * code + 12);
    }
  }
}

// For genetic components the short name is more than text: a leading D marks the component as
// dominance at the end of assign_labels.
struct Named {
  Label label;
  const char* short_name;
};

// Builds the genetic and covariance lists in component order and then copies them to their
// indices. For an embryo-endosperm design it also replaces multipliers, so it must run after
// assign_multipliers.
void assign_labels(SeedComponents& c, const LabelStyle& style) {
  std::vector<Named> genetic, covariance;
  Label block;
  const bool code1 = c.code == 1;
  if (!c.three_part) {
    genetic = {{{"Direct Additive", "直接加性"}, "A"}, {{"Direct Dominance", "直接显性"}, "D"}};
    if (code1)
      genetic.push_back(c.sex_linked ? Named{{"Sex-Linkage ", "性连锁 "}, "L"} : Named{{"Cytoplasm ", " 细胞质"}, "C"});
    genetic.push_back({{"Maternal Additive", "母体加性"}, "Am"});
    genetic.push_back({{"Maternal Dominance", "母体显性"}, "Dm"});
    if (c.E > 1) {
      genetic.push_back({{"D Add.  X  Env.", "直接加性 X 环境"}, "AE"});
      genetic.push_back({{"D Dom.  X  Env.", "直接显性 X 环境"}, "DE"});
      if (code1)
        genetic.push_back(c.sex_linked ? Named{{"Sex-Linkage * Env.", "性连锁 X 环境 "}, "LE"}
                                       : Named{{"Cyto  X  Env.", "细胞质 X 环境"}, "CE"});
      genetic.push_back({{"M Add.  X  Env.", "母体加性 X 环境"}, "AmE"});
      genetic.push_back({{"M Dom.  X  Env.", "母体显性 X 环境"}, "DmE"});
    }
    block = {"Block ", "区组 "};
    covariance = {{{"A.Am", "直接与母体加性"}, "A.Am"}, {{"D.Dm", "直接与母体显性"}, "D.Dm"}};
    if (c.E > 1) {
      covariance.push_back({{"AE.AmE", "直接与母体加性 X 环境"}, "AE.AmE"});
      covariance.push_back({{"DE.DmE", "直接与母体显性 X 环境"}, "DE.DmE"});
    }
    c.heterosis_types = {"Total", "O"};
    if (code1) c.heterosis_types.push_back("C");
    c.heterosis_types.push_back("M");
  } else {
    genetic = {{{"Embryo Add.", "胚加性"}, "Ao"},
               {{"Embryo Dom.", "胚显性"}, "Do"},
               {{"Endosperm Add.", "胚乳加性"}, "Ae"},
               {{"Endosperm Dom.", "胚乳显性"}, "De"}};
    if (code1) genetic.push_back({{"Cytoplasm", "细胞质"}, "C"});
    genetic.push_back({{"Maternal Add.", "母体加性"}, "Am"});
    genetic.push_back({{"Maternal Dom.", "母体显性"}, "Dm"});
    if (c.E > 1) {
      genetic.push_back({{"Embryo Add. X Env.", "胚加性 X 环境"}, "AoE"});
      genetic.push_back({{"Embryo Dom. X Env.", "胚显性 X 环境"}, "DoE"});
      genetic.push_back({{"Endosperm Add. X Env.", code1 ? "胚乳加性 X 环境 " : "胚乳加性 X 环境"}, "AeE"});
      genetic.push_back({{"Endosperm Dom. X Env.", "胚乳显性 X 环境"}, "DeE"});
      if (code1) genetic.push_back({{"Cytoplasm Dom. X Env.", "细胞质 X 环境"}, "CE"});
      genetic.push_back({{"Maternal Add. X Env.", "母体加性 X 环境"}, "AmE"});
      genetic.push_back({{"Maternal Dom. X Env.", "母体显性 X 环境"}, "DmE"});
    }
    block = {"Block", "区组"};
    covariance = {{{"Ao.Ae", "胚与胚乳加性"}, "Ao.Ae"}, {{"Do.De", "胚与胚乳显性"}, "Do.De"},
                  {{"Ao.Am", "胚与母体加性"}, "Ao.Am"}, {{"Do.Dm", "胚与母体显性"}, "Do.Dm"},
                  {{"Ae.Am", "胚乳与母体加性"}, "Ae.Am"}, {{"De.Dm", "胚乳与母体显性"}, "De.Dm"}};
    if (c.E > 1) {
      // The leading blank goes into the English label only; the short name stays without it.
      const std::string lead = style.blank_env_covariances ? " " : "";
      const std::pair<const char*, const char*> env[] = {
          {"AoE.AeE", "胚与胚乳加性 X 环境"}, {"DoE.DeE", "胚与胚乳显 X 环境性"}, {"AoE.AmE", "胚与母体加性 X 环境"},
          {"DoE.DmE", "胚与母体显 X 环境性"}, {"AeE.AmE", "胚乳与母体加性 X 环境"}, {"DeE.DmE", "胚乳与母体显 X 环境性"}};
      for (const auto& [en, zh] : env) covariance.push_back({{lead + en, zh}, en});
    }
    c.heterosis_types = {"Total", "O", "Em"};
    if (code1) c.heterosis_types.push_back("C");
    c.heterosis_types.push_back("M");
  }
  c.label.assign(static_cast<std::size_t>(c.m) + 1, Label{});
  c.short_name.assign(static_cast<std::size_t>(c.m) + 1, std::string());
  auto put = [&](int i, const Label& l, const std::string& short_name) {
    if (i < 1 || i > c.m) return;
    c.label[static_cast<std::size_t>(i)] = style.cell_interactions ? cell_form(l) : l;
    c.short_name[static_cast<std::size_t>(i)] = short_name;
  };
  // Both bounds are needed: a design may have fewer genetic components than the list names, and
  // any beyond the list keep empty labels.
  for (int i = 1; i <= c.g && i <= static_cast<int>(genetic.size()); ++i)
    put(i, genetic[static_cast<std::size_t>(i - 1)].label, genetic[static_cast<std::size_t>(i - 1)].short_name);
  if (c.B == 1) put(c.F, block, "B");
  for (int k = 1; k <= c.C && k <= static_cast<int>(covariance.size()); ++k)
    put(c.F + k, covariance[static_cast<std::size_t>(k - 1)].label, covariance[static_cast<std::size_t>(k - 1)].short_name);
  put(c.m, {" Residual", " 机误"}, "");

  // This design carries model code 2 but was handled as code 0, so indices 3 and 4 hold maternal
  // names and multipliers until here. For example, s[3] goes from 2 to 4.5. The English names
  // serve both languages.
  if (c.embryo_endosperm) {
    const char* names[][2] = {{"Embryo Add.", "Ao"}, {"Embryo Dom.", "Do"}, {"Endosperm Add.", "Ae"},
                              {"Endosperm Dom.", "De"}};
    const char* env_names[][2] = {{"Embryo Add. X Env.", "AoE"}, {"Embryo Dom. X Env.", "DoE"},
                                  {"Endosperm Add. X Env.", "AeE"}, {"Endosperm Dom. X Env.", "DeE"}};
    const float s[] = {2.0f, 0.375f, 4.5f, 3.0f};
    for (int i = 0; i < 4; ++i) {
      if (i + 1 <= c.g) {
        put(i + 1, {names[i][0], names[i][0]}, names[i][1]);
        c.s[static_cast<std::size_t>(i + 1)] = s[i];
      }
      if (c.E > 1 && i + 5 <= c.g) {
        put(i + 5, {env_names[i][0], env_names[i][0]}, env_names[i][1]);
        c.s[static_cast<std::size_t>(i + 5)] = s[i];
      }
    }
    c.heterosis_types = {"Total", "O", "Em"};
  }
  // Reads the short names, so it has to follow the embryo-endosperm replacement. Blocks,
  // covariances and the residual keep 0.
  c.dominance.assign(static_cast<std::size_t>(c.m) + 1, 0);
  for (int i = 1; i <= c.g; ++i) {
    const std::string& sn = c.short_name[static_cast<std::size_t>(i)];
    c.dominance[static_cast<std::size_t>(i)] = !sn.empty() && sn[0] == 'D';
  }
  if (!style.total_type && !c.heterosis_types.empty()) c.heterosis_types.erase(c.heterosis_types.begin());
}

}  // namespace

SeedComponents seed_components(const DesignFile& file, int covariance_flag, const LabelStyle& style, int language,
                               const std::string& source) {
  SeedComponents c;
  c.N = file.records;
  c.E = file.environments;
  c.F = file.components;
  c.B = file.block_flag;
  c.ncols = file.columns;
  c.g = c.F - c.B;
  // Stops before the level tables are read, so later code can rely on component 1 and on L[1].
  if (c.g < 1) analysis::fail_text(language, texts::no_genetic_component, source.c_str());
  c.embryo_endosperm = file.model_code == 2;
  c.code = file.model_code == 1 ? 1 : 0;
  // The two-part layout names at most 5 genetic components, or 10 with environments, while the
  // three-part layout needs at least 6 or 12.
  c.three_part = c.E == 1 ? c.g >= 6 : c.g >= 12;
  if (covariance_flag != 0) c.C = c.three_part ? (c.E == 1 ? 6 : 12) : (c.E == 1 ? 2 : 4);
  c.m = c.F + c.C + 1;
  c.L.assign(1, 0);
  c.colEnd.assign(1, 0);
  // Starting at -1 lets component 1 win even with no levels, and the strict comparison keeps the
  // first of equals: levels 7, 21, 7, 21 give component 2.
  int largest_count = -1;
  for (int f = 1; f <= c.F; ++f) {
    const int levels = file.levels[static_cast<std::size_t>(f - 1)];
    c.L.push_back(levels);
    c.colEnd.push_back(c.colEnd.back() + levels);
    if (levels > largest_count) {
      largest_count = levels;
      c.largest = f;
    }
  }
  c.K = c.L[static_cast<std::size_t>(c.F)];
  c.sex_linked = c.F >= 3 && c.L[1] < c.L[3];
  // Uses colEnd from the loop above and must precede assign_multipliers. If both components reach
  // 3, the second test wins and triploid is 2.
  if (first_observation_sum(file, c, 1) >= 3.0f) c.triploid = 1;
  if (first_observation_sum(file, c, 3) >= 3.0f) c.triploid = 2;
  c.s.assign(static_cast<std::size_t>(c.m) + 1, 1.0f);
  c.s[0] = 0.0f;
  // Covariances start at 0 until assign_multipliers fills them; the loop stops before m so that
  // the residual keeps 1.
  for (int i = c.F + 1; i < c.m; ++i) c.s[static_cast<std::size_t>(i)] = 0.0f;
  assign_multipliers(c);
  c.pairs.assign(1, {0, 0});
  assign_pairs(c);
  for (int k = 1; k <= c.C; ++k) {
    const auto [a, b] = c.pairs[static_cast<std::size_t>(k)];
    // The range test must come before the lookups in L. The bound is g, not F, so a block cannot
    // serve as a partner: with g = 2 and code 0, the pair (1, 3) fails here.
    if (a < 1 || b < 1 || a > c.g || b > c.g)
      analysis::fail_text(language, texts::covariance_partner_missing, source.c_str(), k, a, b, c.g);
    // The generator drops empty columns: partners whose kept levels differ cannot be paired level
    // by level.
    if (c.L[static_cast<std::size_t>(a)] != c.L[static_cast<std::size_t>(b)])
      analysis::fail_text(language, texts::covariance_levels_differ, source.c_str(), a, c.L[static_cast<std::size_t>(a)], b,
                         c.L[static_cast<std::size_t>(b)]);
  }
  assign_labels(c, style);

  // Level lists: the crosses of component 2, then the cross entries per environment.
  if (c.F >= 2) {
    const std::vector<int> values =
        file.list_lines.empty() ? std::vector<int>{} : list_integers(file.list_lines[0]);
    const int want = c.L[2];
    if (static_cast<int>(values.size()) < 2 * want)
      analysis::fail_text(language, texts::cross_list_short, source.c_str(), static_cast<int>(values.size()) / 2, want);
    for (int i = 0; i < want; ++i) c.crosses.emplace_back(values[2 * i], values[2 * i + 1]);
    for (const auto& [female, male] : c.crosses) {
      c.parent_codes.push_back(female);
      c.parent_codes.push_back(male);
    }
    // Sorting brings repeated parents together for unique and gives parent_level the ascending
    // order its binary search needs.
    std::sort(c.parent_codes.begin(), c.parent_codes.end());
    c.parent_codes.erase(std::unique(c.parent_codes.begin(), c.parent_codes.end()), c.parent_codes.end());
  }
  if (c.E > 1) {
    for (std::size_t l = 1; l < file.list_lines.size(); ++l)
      for (const auto& t : list_triples(file.list_lines[l])) c.ge_entries.push_back(t);
    c.environment_codes = listed_environment_codes(file);
  }
  return c;
}

// With codes 3, 5, 9, code 5 gives level 2. Code 4 finds 5 as the next larger entry, fails the
// equality test and is returned as 4.
int SeedComponents::parent_level(int code) const {
  const auto at = std::lower_bound(parent_codes.begin(), parent_codes.end(), code);
  return at != parent_codes.end() && *at == code ? static_cast<int>(at - parent_codes.begin()) + 1 : code;
}


// Translates only if the list has exactly L[1] codes, since otherwise positions need not match
// levels. With codes 3, 5, 9, level 2 gives 5 when L[1] is 3, but stays 2 when L[1] is 4.
int SeedComponents::parent_code(int level) const {
  if (static_cast<int>(parent_codes.size()) != L[1] || level < 1 || level > L[1]) return level;
  return parent_codes[static_cast<std::size_t>(level) - 1];
}

}  // namespace verdane::seed
