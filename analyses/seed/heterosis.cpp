/*
 * Turns predicted genetic effects into heterosis values of crosses, accumulates their jackknife
 * pseudo-values and prints the tested results per trait. The calls must keep an order:
 * make_seed_heterosis_sums sizes the accumulators, rescale_seed_het stores the whole-data run
 * times n and settles which lines count, accumulate_seed_het adds the pseudo-values of one sample,
 * and write_heterosis_report tests and prints. SeedHeterosisSums carries the state between them.
 * Whole data and samples pass through the same cross_heterosis and environment_heterosis, so
 * position x means the same cross in values and sums. Components, factors and columns count from
 * 1; row 0 of a heterosis table is the total.
 */
#include "analyses/seed/heterosis.h"

#include <cmath>
#include <map>

#include "analyses/common/heterosis_effects.h"
#include "analyses/seed/report.h"
#include "analyses/common/texts.h"
#include "analyses/seed/texts.h"
#include "mixedmodel/tails.h"
#include "platform/format.h"

namespace verdane::seed {

using analysis::PseudoSum;
using analysis::Tail;
using analysis::TTest;

namespace {

enum class Formula { diploid, triploid, maternal };

// G is in trait units, while Hm and dev already carry the factor u (1 / trait mean) and so are
// fractions of the mean. dev is half the difference between the female and the male parent.
struct Group {
  double G = 0, Hm = 0, dev = 0;
};

Group group(Formula f, double Ai, double Aj, double Dii, double Djj, double Dij, double u) {
  Group r;
  switch (f) {
    case Formula::diploid:
      r.G = Ai + Aj + (Dii + Djj) / 4 + Dij / 2;
      r.Hm = u * (Dij - (Dii + Djj) / 2) / 2;
      r.dev = u * ((Dii - Djj) / 2 + Ai - Aj);
      break;
    case Formula::triploid:
      // Here a parent is worth 3 * Ai + 3 * Dii, so the mid-parent is 1.5 * (Ai + Aj) + 1.5 * (Dii
      // + Djj). A change to one of the three lines has to keep G minus that value equal to Hm / u.
      r.G = 1.5 * (Ai + Aj) + Dij + Dii + Djj;
      r.Hm = u * (Dij - (Dii + Djj) / 2);
      r.dev = 1.5 * u * (Ai - Aj + Dii - Djj);
      break;
    case Formula::maternal:
      r.G = Ai + Aj + Dij;
      r.Hm = u * (Dij - (Dii + Djj) / 2);
      r.dev = u * ((Dii - Djj) / 2 + Ai - Aj);
      break;
  }
  return r;
}

// The pair of main factors and the formula of every group: inner groups 1..np-1, then the
// maternal group.
struct GroupPlan {
  // Indices of the additive and the dominance main factor; environment_heterosis adds d to both to
  // reach the interaction factors.
  int A, D;
  Formula formula;
};

std::vector<GroupPlan> group_plan(const SeedComponents& c, const HeterosisShape& s) {
  std::vector<GroupPlan> plan;
  // Inner groups read the same factors 1 and 2 and differ by formula; the triploid group has its
  // own pair 3 and 4 when the model is three_part.
  for (int q = 1; q <= s.np - 1; ++q) {
    if (q == c.triploid)
      plan.push_back(c.three_part ? GroupPlan{3, 4, Formula::triploid} : GroupPlan{1, 2, Formula::triploid});
    else
      plan.push_back({1, 2, Formula::diploid});
  }
  // The maternal group uses the last two main factors and must stay last, because combine
  // recognises it by its position.
  plan.push_back({s.d - 1, s.d, Formula::maternal});
  return plan;
}

// Prediction of level `level` of factor f (0 outside the factor).
double level_value(const SeedComponents& c, const std::vector<double>& p, int f, int level) {
  // Factors a model lacks and levels beyond a factor count as an effect of 0, so callers can ask
  // without checking. The test on p.size() below does the same for a prediction vector that is too
  // short.
  if (f < 1 || f > c.g || level < 1 || level > c.L[static_cast<std::size_t>(f)]) return 0.0;
  const int col = c.first_col(f) + level - 1;
  return col < static_cast<int>(p.size()) ? p[static_cast<std::size_t>(col)] : 0.0;
}

// Rows of one cross from its groups (inner groups, then the maternal group) and the cytoplasm term.
CrossHeterosis combine(const HeterosisShape& s, const std::vector<Group>& groups, bool cytoplasm, double Ci, double b) {
  // Expects s.np groups. Tables of G and Hm have the rows total, inner groups, cytoplasm if
  // present, maternal; tables of Hf have total, inner groups, maternal, gene number.
  CrossHeterosis x;
  for (int q = 0; q < 3; ++q) x.value[static_cast<std::size_t>(q)].assign(static_cast<std::size_t>(s.rows_g()), 0.0);
  for (int q = 3; q < 5; ++q) x.value[static_cast<std::size_t>(q)].assign(static_cast<std::size_t>(s.rows_f()), 0.0);
  double sG = 0, sHm = 0, sdev = 0;
  const int inner = s.np - 1;
  for (int i = 0; i <= inner; ++i) {
    const Group& g = groups[static_cast<std::size_t>(i)];
    const bool maternal = i == inner;
    // With np = 3 and a cytoplasm term, the inner groups take rows 1 and 2, the cytoplasm row 3
    // and the maternal group row 4; in the Hf tables the maternal group takes row 3.
    const std::size_t row_g = static_cast<std::size_t>(maternal ? s.np + (cytoplasm ? 1 : 0) : i + 1);
    const std::size_t row_f = static_cast<std::size_t>(maternal ? s.np : i + 1);
    x.value[qG][row_g] = g.G;
    x.value[qHm][row_g] = g.Hm;
    x.value[qHmR][row_g] = g.Hm;
    // Subtracting dev moves the reference from the mid-parent to the female parent, adding it
    // moves it to the male parent, which is the female of the reciprocal cross. With Hm 0.015 and
    // dev 0.03 this gives -0.015 and 0.045.
    x.value[qHf][row_f] = g.Hm - g.dev;
    x.value[qHfR][row_f] = g.Hm + g.dev;
    sG += g.G;
    sHm += g.Hm;
    sdev += g.dev;
  }
  if (cytoplasm) {
    const std::size_t row = static_cast<std::size_t>(s.np);
    x.value[qG][row] = Ci;
    x.value[qHm][row] = b;
    // The reciprocal cross takes its cytoplasm from the other parent, so the term changes sign;
    // the nuclear part above is the same both ways.
    x.value[qHmR][row] = -b;
  }
  x.value[qG][0] = sG + (cytoplasm ? Ci : 0.0);
  x.value[qHm][0] = sHm + b;
  x.value[qHmR][0] = sHm - b;
  // b is absent here on purpose of the arithmetic: offspring and female parent share the
  // cytoplasm, so its part in Hm and its part in half the parental difference cancel.
  x.value[qHf][0] = sHm - sdev;
  x.value[qHfR][0] = sHm + sdev;
  // The two conditions keep the argument of the logarithm positive; otherwise the row is 0. With
  // sHm 0.2 and sdev 0.05 the ratio is 2 and the result is 3.
  x.value[qHf][static_cast<std::size_t>(s.np + 1)] =
      sHm > 0 && sdev > -0.05 ? 2.0 + 1.442695 * std::log(sHm / (sdev + 0.05)) : 0.0;
  return x;
}

// Ci minus the parents' mean (Ci + Cj) / 2, relative to the trait mean: the cross carries the full
// cytoplasm effect of its female parent.
double cytoplasm_term(double Ci, double Cj, double u) {
  return (Ci - Cj) * u / 2;
}

}  // namespace

// With more than one environment, half of the c.g genetic factors are main factors and the other
// half their interactions. For example g = 14 gives d = 7 and np = 3; the integer division leaves
// out the unpaired cytoplasm factor.
HeterosisShape heterosis_shape(const SeedComponents& c) {
  HeterosisShape s;
  s.d = c.E == 1 ? c.g : c.g / 2;
  s.np = s.d / 2;
  s.cytoplasm = c.code == 1;
  return s;
}

// u is 1 / trait mean, or 0 when that mean is 0, which makes the relative values 0 and leaves G
// intact. p must already be cleared of factors that are not to enter, as run_effects does.
std::vector<CrossHeterosis> cross_heterosis(const SeedComponents& c, const std::vector<double>& p, double u) {
  const HeterosisShape s = heterosis_shape(c);
  const std::vector<GroupPlan> plan = group_plan(c, s);
  std::vector<CrossHeterosis> out;
  for (std::size_t k = 0; k < c.crosses.size(); ++k) {
    const int fi = c.crosses[k].first, mj = c.crosses[k].second;
    // Parent entries give no output row, yet they still count in k, since k + 1 is the dominance
    // level.
    if (fi == mj) continue;
    // Parents are named by their codes; their levels index the effects.
    const int i = c.parent_level(fi), j = c.parent_level(mj);
    std::vector<Group> groups;
    // Dii and Djj are read at the parents' levels and Dij at the entry's place in c.crosses. With
    // the entries (1,1), (2,2), (3,3), (1,2), the cross has k = 3 and reads dominance levels 1, 2
    // and 4, so the parents' own entries have to lead the list in level order.
    for (const GroupPlan& g : plan)
      groups.push_back(group(g.formula, level_value(c, p, g.A, i), level_value(c, p, g.A, j), level_value(c, p, g.D, i),
                             level_value(c, p, g.D, j), level_value(c, p, g.D, static_cast<int>(k) + 1), u));
    double Ci = 0, b = 0;
    if (s.cytoplasm) {
      Ci = level_value(c, p, s.d - 2, i);
      b = cytoplasm_term(Ci, level_value(c, p, s.d - 2, j), u);
    }
    CrossHeterosis x = combine(s, groups, s.cytoplasm, Ci, b);
    x.female = fi;
    x.male = mj;
    out.push_back(std::move(x));
  }
  return out;
}

// Walks the entries once and relies on their order: within an environment the parent entries come
// before the crosses that use them.
std::vector<CrossHeterosis> environment_heterosis(const SeedComponents& c, const std::vector<double>& p, double u) {
  std::vector<CrossHeterosis> out;
  if (c.E <= 1) return out;
  const HeterosisShape s = heterosis_shape(c);
  const std::vector<GroupPlan> plan = group_plan(c, s);
  const int d = s.d;
  // Per parent: (additive, dominance) of every group, from its latest parent entry.
  std::map<int, std::vector<std::pair<double, double>>> parent;
  // Bounded by the levels of the first dominance interaction factor, so that e is a valid level of
  // it; a model without that factor yields no rows.
  const int entries = std::min(static_cast<int>(c.ge_entries.size()), d + 2 <= c.g ? c.L[static_cast<std::size_t>(d + 2)] : 0);
  int h = 0, base = 0;
  bool previous_parent = false;
  for (int e = 1; e <= entries; ++e) {
    const auto& entry = c.ge_entries[static_cast<std::size_t>(e - 1)];
    const int i = entry[0], j = entry[1];
    if (i == j) {
      // A parent entry following a cross, or the very first one, opens a new block of parents.
      // base then holds the number of parent entries before the block: with 3 parents per
      // environment it is 0, then 3.
      if (!previous_parent) base = h;
      ++h;
      std::vector<std::pair<double, double>>& values = parent[i];
      values.clear();
      // Additive interactions have a level per parent entry (h), dominance interactions a level
      // per entry of either kind (e).
      for (const GroupPlan& g : plan) values.emplace_back(level_value(c, p, g.A + d, h), level_value(c, p, g.D + d, e));
      previous_parent = true;
      continue;
    }
    previous_parent = false;
    const auto fi = parent.find(i), fj = parent.find(j);
    std::vector<Group> groups;
    for (std::size_t q = 0; q < plan.size(); ++q) {
      // A parent that has had no entry so far contributes zero effects.
      const auto vi = fi == parent.end() ? std::pair<double, double>{} : fi->second[q];
      const auto vj = fj == parent.end() ? std::pair<double, double>{} : fj->second[q];
      groups.push_back(group(plan[q].formula, vi.first, vj.first, vi.second, vj.second,
                             level_value(c, p, plan[q].D + d, e), u));
    }
    double Ci = 0, b = 0;
    if (s.cytoplasm) {
      // The cytoplasm interaction is indexed by block start plus parent level, so parent level 2
      // in the second of two blocks of 3 is level 5. This needs each block to list the parents
      // completely and in level order.
      Ci = level_value(c, p, c.g - 2, base + c.parent_level(i));
      b = cytoplasm_term(Ci, level_value(c, p, c.g - 2, base + c.parent_level(j)), u);
    }
    CrossHeterosis x = combine(s, groups, s.cytoplasm, Ci, b);
    x.female = i;
    x.male = j;
    x.environment = entry[2];
    out.push_back(std::move(x));
  }
  return out;
}

namespace {

// Last column of the last genetic factor; predictions beyond it take no part in the heterosis
// sums.
int predicted_columns(const SeedComponents& c) { return c.colEnd[static_cast<std::size_t>(c.g)]; }

// The first three quantities (G, Hm and its reciprocal) have the row layout with cytoplasm, the
// other two the Hf layout; this split must match the one in combine.
void size_tables(HeterosisTableSums& t, const HeterosisShape& s, int crosses) {
  for (int q = 0; q < 5; ++q)
    t.sum[static_cast<std::size_t>(q)].assign(
        static_cast<std::size_t>(q < 3 ? s.rows_g() : s.rows_f()),
        std::vector<PseudoSum>(static_cast<std::size_t>(std::max(crosses, 0)), PseudoSum{}));
}

// Adds the pseudo-values of one sample's heterosis values; its relative values (all but G) only
// when both trait means allow them.
void add_tables(HeterosisTableSums& t, const std::vector<CrossHeterosis>& whole, const std::vector<CrossHeterosis>& sample,
                int n, bool relative) {
  for (std::size_t x = 0; x < sample.size() && x < whole.size(); ++x)
    for (std::size_t q = 0; q < 5; ++q) {
      // G needs no trait mean and is added for each sample, so its sums can hold more
      // pseudo-values than those of the relative quantities.
      if (q != qG && !relative) continue;
      for (std::size_t r = 0; r < sample[x].value[q].size() && r < t.sum[q].size(); ++r)
        if (x < t.sum[q][r].size()) analysis::add_heterosis_pseudo_value(t.sum[q][r][x], whole[x].value[q][r], sample[x].value[q][r], n);
    }
}

// The effects of a run's heterosis: those of the genetic factors whose estimate[j] (with its
// multiplier) the run has above the resolution; a confounded factor has no effects of its own.
std::vector<double> run_effects(const SeedComponents& c, const std::vector<double>& p, std::vector<double> estimate,
                                double resolution) {
  std::vector<analysis::FactorColumns> columns(static_cast<std::size_t>(c.g) + 1);
  for (int j = 1; j <= c.g; ++j) {
    columns[static_cast<std::size_t>(j)] = {c.first_col(j), c.last_col(j)};
    // estimate is a by-value copy, so zeroing an entry here leaves the caller's vector alone.
    if (c.is_confounded(j)) estimate[static_cast<std::size_t>(j)] = 0.0;
  }
  return analysis::heterosis_effects(p, columns, estimate, resolution);
}

// The ratio entries of one run: heritabilities of additive/dominance pairs, genetic advances (in
// percent of the mean) of the other factors; the covariances join their partners' entries.
std::vector<double> ratio_entries(const SeedComponents& c, const std::vector<double>& t, double v, double u) {
  // Needs v > 0, which both callers check. With additive 4, dominance 2, v 16 and mean 50, the
  // dominance slot gets (4 + 2) / 16 = 0.375 and the additive slot 206 * 4 * 0.02 / 4 = 4.12.
  std::vector<double> r(static_cast<std::size_t>(c.g) + 1, 0.0);
  const double root = std::sqrt(v);
  for (int i = 1; i <= c.g; ++i)
    r[static_cast<std::size_t>(i)] = c.closes_pair(i) ? (t[static_cast<std::size_t>(i - 1)] + t[static_cast<std::size_t>(i)]) / v
                                                      : 206.0 * t[static_cast<std::size_t>(i)] * u / root;
  // Covariances lie after the F variances and before the residual, which is component m.
  for (int j = c.F + 1; j < c.m; ++j) {
    const auto [a, b] = c.pair_of(j);
    // The scale follows the partners: a covariance of dominance factors joins heritabilities,
    // others join genetic advances.
    const double add = c.is_dominance(a) ? t[static_cast<std::size_t>(j)] / v : 206.0 * t[static_cast<std::size_t>(j)] * u / root;
    r[static_cast<std::size_t>(a)] += add;
    r[static_cast<std::size_t>(b)] += add;
  }
  return r;
}

}  // namespace

SeedHeterosisSums make_seed_heterosis_sums(const SeedComponents& c) {
  SeedHeterosisSums s;
  const std::size_t m = static_cast<std::size_t>(c.m), g = static_cast<std::size_t>(c.g);
  const std::size_t cols = static_cast<std::size_t>(predicted_columns(c));
  s.W.assign(m + 1, 0.0);
  // Slots 1..m hold the components and m + 1..m + g the ratio entries of the genetic factors;
  // contributing counts the samples behind each slot.
  s.S.assign(m + g + 1, PseudoSum{});
  s.contributing.assign(m + g + 1, 0);
  s.PW.assign(cols + 1, 0.0);
  s.PS.assign(cols + 1, PseudoSum{});
  const HeterosisShape shape = heterosis_shape(c);
  int crosses = 0;
  // Parent entries are left out by the same test as in cross_heterosis, which keeps table column x
  // on the same cross.
  for (const auto& x : c.crosses) crosses += x.first != x.second;
  size_tables(s.crosses, shape, crosses);
  int entries = 0;
  for (const auto& x : c.ge_entries) entries += x[0] != x[1];
  size_tables(s.environments, shape, entries);
  return s;
}

// Takes the run on the whole data and must precede accumulate_seed_het, which subtracts from the W
// and PW set here. n is the number of samples, not n - 1.
void rescale_seed_het(SeedHeterosisSums& s, const SeedComponents& c, const std::vector<double>& t,
                      const std::vector<double>& p, double mean, int n, double resolution) {
  const double nf = static_cast<double>(n);
  rescale_components(s.W, c, t, n, true);
  for (int j = 1; j <= predicted_columns(c); ++j)
    s.PW[static_cast<std::size_t>(j)] = static_cast<double>(n) * p[static_cast<std::size_t>(j)];
  s.MW = nf * mean;
  s.whole_mean_zero = mean == 0.0;
  s.resolution = resolution;
  // Settled once from the whole data, when S is still empty, so that each sample later drops the
  // same lines from its ratios.
  s.printed_weights = phenotypic_weights(c, seed_component_tests(c, s.W, s.S, n, resolution, {}).printed);
  // The estimates as the report prints them decide which factors enter.
  std::vector<double> printed(s.W.size(), 0.0);
  for (std::size_t i = 1; i < s.W.size(); ++i) printed[i] = s.W[i] / nf;
  const std::vector<double> effects = run_effects(c, p, printed, resolution);
  const double u = mean != 0.0 ? 1.0 / mean : 0.0;
  s.whole_crosses = cross_heterosis(c, effects, u);
  s.whole_environments = environment_heterosis(c, effects, u);
}

// k is n - 1, and a pseudo-value is n * whole - (n - 1) * sample. With n = 10, a whole-data
// estimate of 2.0 and a sample estimate of 1.9 it is 20 - 17.1 = 2.9.
void accumulate_seed_het(SeedHeterosisSums& s, const SeedComponents& c, const std::vector<double>& t,
                         const std::vector<double>& p, double mean, int k) {
  const double kf = static_cast<double>(k);
  // A run whose trait mean is 0 has no relative values (genetic advance, Hm, Hf); it adds only its
  // absolute ones.
  const bool relative = mean != 0.0;
  const double u = relative ? 1.0 / mean : 0.0;
  std::vector<double> pseudo(static_cast<std::size_t>(c.m) + 1, 0.0), as_they_are = pseudo;
  double v = 0.0;
  for (int i = 1; i <= c.m; ++i) {
    double w = s.W[static_cast<std::size_t>(i)] - kf * t[static_cast<std::size_t>(i)] * c.s[static_cast<std::size_t>(i)];
    as_they_are[static_cast<std::size_t>(i)] = w;
    // A line printed 0 in the whole data adds 0 to every sample's ratios too.
    const bool printed = s.printed_weights[static_cast<std::size_t>(i)] != 0.0;
    if (add_confounded_pseudo(c, i, w, s.S, s.contributing, pseudo, v)) {
      // Takes the share of a line printed 0 back out of v; a covariance counts twice in a
      // phenotypic variance, hence 2 * w.
      if (!printed) v -= c.is_covariance(i) ? 2.0 * w : w;
      continue;
    }
    // The component's own test takes its pseudo-value as it is; the derived heterosis values
    // take no negative variance.
    s.S[static_cast<std::size_t>(i)].add(w);
    // Variances and the residual are cut at 0; a covariance may stay negative.
    if (((i <= c.F || i == c.m) && w < 0.0) || !printed) w = 0.0;
    ++s.contributing[static_cast<std::size_t>(i)];
    if (c.is_covariance(i)) {
      const auto [a, b] = c.pair_of(i);
      // Works because the variances come first in the loop, so both partners' pseudo-values are
      // final by now.
      if (pseudo[static_cast<std::size_t>(a)] == 0.0 || pseudo[static_cast<std::size_t>(b)] == 0.0) w = 0.0;
      // First of the two additions of a covariance; the common v += w below makes the second.
      v += w;
    }
    pseudo[static_cast<std::size_t>(i)] = w;
    v += w;
  }
  // The group sums take the cut values, while the components below take the uncut ones.
  accumulate_group_sums(s.groups, c, pseudo);
  s.components.add(std::move(as_they_are));
  // A sample without a positive variance or with a zero mean adds no ratios, so contributing can
  // be below n for these slots and the test must use that count.
  if (v > 0.0 && relative) {
    const std::vector<double> r = ratio_entries(c, pseudo, v, u);
    for (int i = 1; i <= c.g; ++i) {
      s.S[static_cast<std::size_t>(c.m + i)].add(r[static_cast<std::size_t>(i)]);
      ++s.contributing[static_cast<std::size_t>(c.m + i)];
    }
  }
  for (int j = 1; j <= c.g; ++j)
    for (int x = c.first_col(j); x <= c.last_col(j); ++x)
      s.PS[static_cast<std::size_t>(x)].add(s.PW[static_cast<std::size_t>(x)] -
                                            static_cast<double>(k) * p[static_cast<std::size_t>(x)]);
  // The heterosis values are computed from the sample's own estimates and predictions, not from
  // pseudo-values; the pseudo-values are formed afterwards in add_tables.
  std::vector<double> estimate(static_cast<std::size_t>(c.m) + 1, 0.0);
  for (int i = 1; i <= c.m; ++i)
    estimate[static_cast<std::size_t>(i)] = t[static_cast<std::size_t>(i)] * c.s[static_cast<std::size_t>(i)];
  const std::vector<double> effects = run_effects(c, p, estimate, s.resolution);
  const bool both_relative = relative && !s.whole_mean_zero;
  // Counted once per sample for both sets of tables; the report uses it as the number of
  // pseudo-values behind a relative cell.
  if (both_relative) ++s.relative_runs;
  add_tables(s.crosses, s.whole_crosses, cross_heterosis(c, effects, u), k + 1, both_relative);
  add_tables(s.environments, s.whole_environments, environment_heterosis(c, effects, u), k + 1, both_relative);
}

namespace {

void heading_cells(SeedRun& run, const char* prefix, const std::vector<std::string>& types, int rows) {
  run.out(" No., Cross, ");
  for (int r = 0; r < rows && r < static_cast<int>(types.size()); ++r)
    run.out(" %s(%s), S.E., P-value, Signif.,", prefix, types[static_cast<std::size_t>(r)].c_str());
}

}  // namespace

// n must be the count given to rescale_seed_het, because it divides the stored multiples. The
// caller also fills ratio, prediction and sum_ratio beforehand.
void write_heterosis_report(SeedRun& run, const SeedHeterosisSums& s, int n, int t) {
  const SeedComponents& c = run.comp;
  const int m = c.m;
  const std::string& name = run.trait_names[static_cast<std::size_t>(t)];
  const double mean = n > 0 ? s.MW / n : 0.0;  // the whole data's trait mean
  const bool relative = mean != 0.0;
  const double u = relative ? 1.0 / mean : 0.0;
  write_seed_trait_heading(run, t);
  // Leaves after the heading and a notice, so a trait without variation gets no tests and no
  // tables.
  if (!seed_trait_varies(run, t)) {
    run.out_text(analysis::texts::trait_no_variation);
    return;
  }
  const double resolution = seed_trait_resolution(run, t);
  const std::vector<std::optional<analysis::NullRatioTest>> group_ratio = group_ratio_tests(c, s.sum_ratio);
  const std::vector<double> printed = write_component_rows(run, s.W, s.S, n, false, resolution, s.groups, s.ratio,
                                                           group_ratio.empty() ? nullptr : &group_ratio);
  const SeedComponentTests rows = seed_component_tests(c, s.W, s.S, n, resolution, s.ratio);
  const double v = phenotypic_variance(c, printed);
  write_phenotype_row(run, printed, s.components, n, resolution);

  const HeterosisShape shape = heterosis_shape(c);
  // Guards the division by v and its square root in ratio_entries.
  if (v > 0.0 && c.confounding.phenotype_estimable) {
    run.out_text(texts::advance_header);
    const std::vector<double> r = ratio_entries(c, printed, v, u);
    // The heritabilities are the variance report's lines, estimate, S.E. and test alike.
    const std::vector<double> h = seed_heritabilities(c, printed, v);
    const std::vector<PseudoSum> h_sums = printed_heritability_sums(c, s.W, s.components, printed, n);
    for (int i = 1; i <= c.g; ++i) {
      if (!ratio_estimable(c, i)) continue;
      const bool general = i <= shape.d;
      const bool pair = c.closes_pair(i);
      if (pair)
        run.out(std::string(run.tr(general ? texts::general_broad : texts::interaction_broad)).c_str(),
                c.short_name[static_cast<std::size_t>(i - 1)].c_str(), c.short_name[static_cast<std::size_t>(i)].c_str());
      else
        run.out(std::string(run.tr(general ? texts::general_advance : texts::interaction_advance)).c_str(),
                c.short_name[static_cast<std::size_t>(i)].c_str());
      // Heritabilities do not involve the trait mean and stay available when it is 0; genetic
      // advances do not.
      const bool available = pair || relative;
      const double value = pair ? h[static_cast<std::size_t>(i)] : r[static_cast<std::size_t>(i)];
      // A genetic advance is tested as the heritability of the same numerator is (it is 0 exactly
      // when that heritability is).
      const TTest test = !available ? TTest{}
                         : pair     ? ratio_line_test(c, i, value, h_sums[static_cast<std::size_t>(i)], n, rows, s.sum_ratio)
                                    : ratio_line_test(c, i, value, s.S[static_cast<std::size_t>(m + i)],
                                                      s.contributing[static_cast<std::size_t>(m + i)], rows, s.sum_ratio);
      if (!available)
        run.out("%s", std::string(run.tr(texts::not_available)).c_str());
      else if (test.testable)
        run.out("%g, %g, %g, ", value, test.se, analysis::reported_p(test.p));
      else
        run.out("%g, , , ", value);
      if (available) run.line_mark(test);
    }
  }

  run.out_text(texts::het_predictor_header);
  write_predictor_rows(run, printed, s.PW, s.PS, n, s.prediction);

  // Heterosis tables from the whole-data predictions.
  const std::vector<std::string>& types = c.heterosis_types;
  auto cell = [&](double value, const PseudoSum& sum, bool is_relative) {
    if (is_relative && !relative) {
      run.out(" %s", std::string(run.tr(texts::not_available_cell)).c_str());
      return;
    }
    // The variance and the degrees of freedom must use the number of pseudo-values actually added,
    // which is smaller for relative cells if some sample had a zero mean.
    const int count = is_relative ? s.relative_runs : n;
    const TTest test = seed_test(value, analysis::jackknife_variance(sum.sum, sum.sumsq, count), count - 1, Tail::two);
    if (test.testable) {
      run.out(" %g, %g, %.3g,", value, test.se, test.p);
      run.report->write(significance_mark(run.profile->marks, analysis::reported_significance(test)));
    } else {
      run.out(" %g, , , %s", value, std::string(run.tr(texts::not_testable_cell)).c_str());
    }
  };
  // Prints three tables over the same crosses: G with one line per cross, then Hm and Hf with a
  // second line for the reciprocal.
  auto tables = [&](const std::vector<CrossHeterosis>& xs, const HeterosisTableSums& sums, bool by_env,
                    const Text& title, const char* g, const char* hm, const char* hf) {
    run.out(std::string(run.tr(title)).c_str(), name.c_str(), six_digits(mean).c_str());
    const int rows_g = shape.rows_g(), rows_f = shape.rows_f();
    // The environment counter of the cross entries: the environment written in the entry.
    auto row_label = [&](std::size_t x, bool reciprocal) {
      const CrossHeterosis& h = xs[x];
      // The reciprocal line swaps the parents in the label to match the values taken from qHmR and
      // qHfR.
      const int a = reciprocal ? h.male : h.female, b = reciprocal ? h.female : h.male;
      if (by_env)
        run.out("Env. <%d>, Entry <%d * %d>, ", h.environment, a, b);
      else
        run.out(reciprocal ? "R-Cross<%d>, Entry <%d * %d>, " : "Cross<%d>, Entry <%d * %d>, ", static_cast<int>(x) + 1, a, b);
    };
    heading_cells(run, g, types, rows_g);
    run.out("\n");
    for (std::size_t x = 0; x < xs.size(); ++x) {
      row_label(x, false);
      for (int r = 0; r < rows_g; ++r)
        cell(xs[x].value[qG][static_cast<std::size_t>(r)], sums.sum[qG][static_cast<std::size_t>(r)][x], false);
      run.out("\n");
    }
    run.out("\n\n");
    heading_cells(run, hm, types, rows_g);
    run.out("\n");
    for (std::size_t x = 0; x < xs.size(); ++x) {
      row_label(x, false);
      for (int r = 0; r < rows_g; ++r)
        cell(xs[x].value[qHm][static_cast<std::size_t>(r)], sums.sum[qHm][static_cast<std::size_t>(r)][x], true);
      run.out("\n");
      row_label(x, true);
      for (int r = 0; r < rows_g; ++r)
        cell(xs[x].value[qHmR][static_cast<std::size_t>(r)], sums.sum[qHmR][static_cast<std::size_t>(r)][x], true);
      run.out("\n");
    }
    run.out("\n\n");
    // Takes the first np type names, the total and the inner groups; the maternal and gene number
    // columns are written by hand because the Hf layout has no cytoplasm row. The headings thus
    // cover np + 2 columns, which rows_f has to equal.
    heading_cells(run, hf, types, shape.np);
    run.out(" %s(M), S.E., P-value, Signif.,", hf);
    run.out(" Num of Gen., S.E., P-value, Signif.\n");
    for (std::size_t x = 0; x < xs.size(); ++x) {
      for (int reciprocal = 0; reciprocal < 2; ++reciprocal) {
        row_label(x, reciprocal == 1);
        const Quantity q = reciprocal ? qHfR : qHf;
        for (int r = 0; r < rows_f; ++r)
          cell(xs[x].value[q][static_cast<std::size_t>(r)], sums.sum[q][static_cast<std::size_t>(r)][x], true);
        run.out("\n");
      }
    }
    run.out("\n\n");
  };
  tables(s.whole_crosses, s.crosses, false, texts::het_heading, "G", "Hm", "Hf");
  if (c.E > 1) tables(s.whole_environments, s.environments, true, texts::het_heading_env, "GE", "HmE", "HfE");
}

}  // namespace verdane::seed
