/*
 * Estimates the covariance components between each of the first seed_traits traits and each later
 * trait, with jackknife tests over groups of cells, and prints one section per pair. The seed
 * model is first turned into a table of multipliers, labels and paired effects, from which the
 * columns and the equations of each run are made. All runs are estimated before anything is
 * summed. The whole-data equations then mark the confounded components in that shared table, which
 * must happen before the sums are sized. Pseudo-values are gathered pair by pair and go straight
 * to the report.
 */
#include "analyses/seed/agro.h"

#include <algorithm>
#include <cmath>
#include <optional>
#include <string>

#include "analyses/common/confounding.h"
#include "analyses/common/data_checks.h"
#include "analyses/common/data_files.h"
#include "analyses/common/handover_files.h"
#include "analyses/common/run.h"
#include "analyses/common/texts.h"
#include "analyses/seed/fit.h"
#include "analyses/seed/report.h"
#include "analyses/seed/texts.h"
#include "platform/fail.h"

namespace verdane::seed {

using analysis::fail_text;

namespace {

// Both numbers are 1-based components and b must be the larger. An effect appears as a in at most
// one slot, but several slots may share the same b.
struct Slot {
  int a, b;  // seed effect and its maternal partner
};

}  // namespace

// Arrays run from 1 to m with element 0 unused: components 1 to F come from the seed model and m =
// F + 1 is the residual. A multiplier of 0 keeps a component in the equations but out of the
// report. Models with embryo and endosperm effects only are refused, as they have no maternal
// partner to pair with.
AgroComponents agro_components(const SeedComponents& s, int language, const std::string& source) {
  if (s.embryo_endosperm)
    fail_text(language, texts::agro_no_maternal, source.c_str(), "model code 2: embryo and endosperm effects only");
  AgroComponents ac;
  ac.three_part = s.three_part;
  ac.F = s.F;
  ac.m = s.F + 1;
  ac.c.assign(static_cast<std::size_t>(ac.m) + 1, 1.0f);
  ac.c[0] = 0.0f;
  ac.label.assign(static_cast<std::size_t>(ac.m) + 1, Label{});
  // Numbers outside 1 to F are ignored, so a smaller model drops the entries it lacks and the
  // residual at F + 1 cannot be overwritten.
  auto set = [&](int i, float multiplier, Label label) {
    if (i < 1 || i > s.F) return;
    ac.c[static_cast<std::size_t>(i)] = multiplier;
    ac.label[static_cast<std::size_t>(i)] = std::move(label);
  };
  const int code = s.code;
  const bool ls = s.sex_linked;
  std::vector<Slot> slots;
  if (!s.three_part) {
    const float c1 = s.triploid == 0 ? 2.0f : 3.0f, c2 = s.triploid == 0 ? 0.5f : 1.0f;
    set(1, c1, {"A/Am", "直接/母体加性"});
    set(2, c2, {"D/Dm", "直接/母体显性"});
    // With code 1 an extra component takes place 3 and moves the maternal ones up by one. The
    // maternal pair therefore sits at 3 and 4 for code 0, and at 4 and 5 for code 1.
    if (code == 1) set(3, 1.0f, ls ? Label{"Sex-Linkage ", "性连锁 "} : Label{"Cytoplasm ", " 细胞质"});
    set(3 + code, code == 1 && ls ? 4.0f : 2.0f, {"Maternal Additive", "母体加性"});
    set(4 + code, 1.0f, {"Maternal Dominance", "母体显性"});
    slots = {{1, 3 + code}, {2, 4 + code}};
    if (s.E > 1) {
      // The interactions fill the second half of the factors, and the integer division absorbs a
      // trailing block factor. For code 0, both F = 8 without a block and F = 9 with one give k =
      // 5.
      const int k = s.F / 2 + 1;
      set(k, c1, {"AE/AmE", "直接/母体加性×环境"});
      set(k + 1, c2, {"DE/DmE", "直接/母体显性×环境"});
      if (code == 1)
        set(k + 2, 1.0f, ls ? Label{"Sex-Linkage * Env.", "性连锁×环境 "} : Label{"Cyto × Env.", "细胞质×环境"});
      set(k + 2 + code, ls ? 4.0f : 2.0f, {"M Add. × Env.", "母体加性×环境"});
      set(k + 3 + code, 1.0f, {"M Dom. × Env.", "母体显性×环境"});
      slots.push_back({k, k + 2 + code});
      slots.push_back({k + 1, k + 3 + code});
    }
  } else {
    set(1, 2.0f, {"Ao/Am", "胚/母体加性"});
    set(2, 0.5f, {"Do/Dm", "胚/母体显性"});
    set(3, 3.0f, {"Ae/Am", "胚乳/母体加性"});
    set(4, 1.0f, {"De/Dm", "胚乳/母体显性"});
    if (code == 1) set(5, 1.0f, {"Cytoplasm", "细胞质"});
    set(code + 5, 2.0f, {"Maternal Add.", "母体加性"});
    set(code + 6, 1.0f, {"Maternal Dom.", "母体显性"});
    // Embryo and endosperm effects share their maternal partners: components 1 and 3 pair with the
    // same additive one, 2 and 4 with the same dominance one.
    slots = {{1, code + 5}, {2, code + 6}, {3, code + 5}, {4, code + 6}};
    if (s.E > 1) {
      set(code + 7, 2.0f, {" AoE/AmE", "胚/母体加性×环境"});
      set(code + 8, 0.5f, {" DoE/DmE", "胚/母体显×环境性"});
      set(code + 9, 3.0f, {" AeE/AmE", "胚乳/母体加性×环境"});
      set(code + 10, 1.0f, {" DeE/DmE", "胚乳/母体显×环境性"});
      if (code == 1) set(12, 1.0f, {"Cytoplasm Dom.×Env.", "细胞质×环境"});
      set(2 * code + 11, 2.0f, {"Maternal Add.×Env.", "母体加性×环境"});
      set(2 * code + 12, 1.0f, {"Maternal Dom.×Env.", "母体显性×环境"});
      // The remainder i % 2 alternates between the two maternal interactions. For code 0 the slots
      // are 7 with 11, 8 with 12, 9 with 11 and 10 with 12.
      for (int i = 0; i < 4; ++i) slots.push_back({code + 7 + i, 2 * code + 11 + i % 2});
    }
  }
  // The block is the last factor. This comes after the other entries so that it replaces whatever
  // they put there, and its 0 keeps the block out of the printed lines and totals.
  if (s.B == 1) set(s.F, 0.0f, {"Block", "区组"});
  ac.c[static_cast<std::size_t>(ac.m)] = 1.0f;
  ac.label[static_cast<std::size_t>(ac.m)] = {" Residual", "机误"};
  // Slots are checked before they are added: the partner must be a later genetic component and
  // have as many levels as the effect it is paired with. Otherwise the program stops with the
  // design file's name in the message.
  for (const Slot& slot : slots) {
    if (slot.a < 1 || slot.b <= slot.a || slot.b > s.g)
      fail_text(language, texts::agro_no_maternal, source.c_str(),
                ("maternal partner " + std::to_string(slot.b) + " of component " + std::to_string(slot.a) +
                 " is not among its " + std::to_string(s.g) + " genetic components")
                    .c_str());
    const int la = s.L[static_cast<std::size_t>(slot.a)], lb = s.L[static_cast<std::size_t>(slot.b)];
    if (la != lb) fail_text(language, texts::agro_partner_levels, source.c_str(), slot.a, la, slot.b, lb);
    ac.slots.add(slot.a, slot.b);
  }
  return ac;
}

// Pairs are 0-based, with the first trait varying slowest. Two seed traits out of four give (0,2),
// (0,3), (1,2), (1,3); there are no pairs within either set.
std::vector<std::pair<int, int>> agro_trait_pairs(int seed_traits, int traits) {
  std::vector<std::pair<int, int>> pairs;
  for (int a = 0; a < seed_traits; ++a)
    for (int b = seed_traits; b < traits; ++b) pairs.emplace_back(a, b);
  return pairs;
}

// Chooses one model component per factor: the pair component where the factor is the first of a
// slot, otherwise the factor's own, and the residual last. With F = 4 and slots 1-3 and 2-4, the
// 0-based indices are 4, 5, 2, 3 and then the residual, with scales 0.5, 0.5, 1, 1, 1.
analysis::ChosenComponents agro_equations(const AgroComponents& ac, const MinqueSetup& setup) {
  // The indices below are positions in the column model, so a model built from other factors or
  // slots would silently select the wrong components.
  const ColumnModel& model = setup.model();
  if (model.factors() != ac.F || model.pairs() != ac.slots.K())
    fail("internal error: the column model and the seed-agronomic model differ");
  std::vector<int> index;
  std::vector<double> scale;
  for (int f = 1; f <= ac.F; ++f) {
    int k = 0;
    for (int j = 1; j <= ac.slots.K(); ++j)
      if (ac.slots.a(j) == f) k = j;
    index.push_back(k > 0 ? model.factors() + k - 1 : f - 1);
    scale.push_back(k > 0 ? 0.5 : 1.0);
  }
  index.push_back(model.residual());
  scale.push_back(1.0);
  return analysis::ChosenComponents(setup, std::move(index), std::move(scale));
}

// Solves the chosen equations for the cross products of two traits. The solution counts from 0, so
// it is shifted by one place to match the 1-based components, leaving est[0] at 0.
std::vector<double> estimate_seed_agro_covariances(const MinqueSetup& setup, const analysis::ChosenComponents& eq,
                                                   const TraitFit& a, const TraitFit& b) {
  const std::vector<double> theta = eq.solve(eq.rhs(setup.cross_rhs(a, b)));
  std::vector<double> est(theta.size() + 1, 0.0);
  std::copy(theta.begin(), theta.end(), est.begin() + 1);
  return est;
}

// Judges confounding on the whole data's equations and stores it in the component table. Earlier
// groups are cleared, so the call can be repeated. Sums are checked with the multipliers as
// weights, because the report adds multiplied covariances, not the raw ones.
void note_agro_confounding(AgroComponents& ac, const analysis::ChosenComponents& whole) {
  const int m = ac.m;
  ac.confounded.assign(static_cast<std::size_t>(m) + 1, 0);
  ac.groups.clear();
  ac.group_sum_estimable.clear();
  // Weights over the components (0-based) of the multiplied covariances.
  auto weights = [&](const std::vector<int>& components) {
    std::vector<double> w(static_cast<std::size_t>(m), 0.0);
    for (int i : components) w[static_cast<std::size_t>(i) - 1] = ac.c[static_cast<std::size_t>(i)];
    return w;
  };
  for (const ConfoundedGroup& g : whole.confounded()) {
    std::vector<int> group;
    for (int i : g.components) {
      // The equations number components from 0, while the table and the report count from 1.
      group.push_back(i + 1);
      ac.confounded[static_cast<std::size_t>(i) + 1] = 1;
    }
    ac.group_sum_estimable.push_back(whole.estimable_function(weights(group)) ? 1 : 0);
    ac.groups.push_back(std::move(group));
  }
  std::vector<int> all;
  for (int i = 1; i <= m; ++i) all.push_back(i);
  ac.phenotype_estimable = whole.estimable_function(weights(all));
  // The residual is the last entry, so removing it leaves the genotypic sum. The phenotypic check
  // has to be made before this line.
  all.pop_back();
  ac.genotype_estimable = whole.estimable_function(weights(all));
}

// Stores n times each multiplied whole-data estimate, the first term of a pseudo-value; dividing
// by n gives the estimate back. S holds components at 1 to m, the total without the residual at m
// + 1 and the full total at m + 2. The group sums take their size from ac.groups, so confounding
// must be noted first.
AgroSums scale_vector(const AgroComponents& ac, const std::vector<double>& whole, int n) {
  AgroSums sums;
  const std::size_t m = static_cast<std::size_t>(ac.m);
  sums.W.assign(m + 1, 0.0);
  sums.S.assign(m + 3, analysis::PseudoSum{});
  sums.groups.assign(ac.groups.size(), analysis::PseudoSum{});
  for (std::size_t k = 1; k <= m; ++k) sums.W[k] = static_cast<double>(n) * whole[k] * ac.c[k];
  return sums;
}

void jackknife_accumulate_seed_agro(AgroSums& sums, const AgroComponents& ac, const std::vector<double>& sample,
                                    int df) {
  const std::size_t m = static_cast<std::size_t>(ac.m);
  std::vector<double> v(m + 1, 0.0);
  double total = 0.0;
  for (std::size_t k = 1; k <= m; ++k) {
    v[k] = sums.W[k] - static_cast<double>(df) * sample[k] * ac.c[k];
    sums.S[k].add(v[k]);
    total += v[k];
  }
  // Totals and groups are summed within the sample before they are added. Their standard errors
  // thus reflect how the components vary together, which the separate component sums could not
  // show.
  sums.S[m + 2].add(total);
  sums.S[m + 1].add(total - v[m]);
  for (std::size_t g = 0; g < ac.groups.size(); ++g) {
    double share = 0.0;
    for (int i : ac.groups[g]) share += v[static_cast<std::size_t>(i)];
    sums.groups[g].add(share);
  }
}

namespace {

// One line of a section: "<label>, estimate, S.E., p, mark", or not testable, or not available. An
// estimate at or below the pair's resolution is rounding noise: 0, not tested.
void estimate_line(SeedRun& run, const std::string& label, double value, const analysis::PseudoSum& sum, int n,
                   double resolution) {
  // This check stands before the test and the resolution check, so that an infinite or undefined
  // estimate reaches neither.
  if (!std::isfinite(value)) {
    run.out("%s, , , , ", label.c_str());
    run.out_text(texts::agro_not_available);
    return;
  }
  // The test is two-sided because a covariance may take either sign.
  analysis::TTest test = analysis::jackknife_test(value, sum, n, analysis::Tail::two);
  if (analysis::below_resolution(value, resolution)) {
    value = 0.0;
    test = analysis::TTest{};
  }
  if (test.testable)
    run.out("%s, %g, %g, %.3g, ", label.c_str(), value, test.se, test.p);
  else
    run.out("%s, %g, , , ", label.c_str(), value);
  run.line_mark(test);
}

}  // namespace

// Prints one pair: its components, then any confounded groups, then the two totals. The sums must
// already hold all n samples, and n must be the number used in scale_vector, since W is divided by
// it.
void write_seed_agro_report(SeedRun& run, const AgroComponents& ac, const AgroSums& sums, int a, int b, int n) {
  const std::size_t m = static_cast<std::size_t>(ac.m);
  run.out(std::string(run.tr(texts::agro_pair_heading)).c_str(), run.trait_names[static_cast<std::size_t>(a)].c_str(),
          run.trait_names[static_cast<std::size_t>(b)].c_str());
  // A trait that does not vary beyond its environment and block means has no covariances.
  for (int t : {a, b})
    if (!seed_trait_varies(run, t)) {
      run.out(std::string(run.tr(analysis::texts::pair_no_variation)).c_str(),
              run.trait_names[static_cast<std::size_t>(t)].c_str());
      // One trait without variation ends the section, so only the first such trait of the pair is
      // named.
      return;
    }
  const double resolution = analysis::pair_resolution(seed_trait_resolution(run, a), seed_trait_resolution(run, b));
  run.out_text(texts::agro_cov_header);
  double total = 0.0, residual = 0.0;
  for (std::size_t k = 1; k <= m; ++k) {
    if (ac.c[k] == 0.0f) continue;
    const double estimate = sums.W[k] / n;  // the whole data's
    // Confounded components are added as well, although they print no value of their own: the
    // total can be estimable when its parts are not, and that is decided at the closing lines.
    total += estimate;
    if (k == m) residual = estimate;
    const std::string label = ac.label[k].in(run.language) + " Cov";
    if (ac.is_confounded(static_cast<int>(k)))
      run.report->write(analysis::confounded_row(label, run.language));
    else
      estimate_line(run, label, estimate, sums.S[k], n, resolution);
  }
  if (!ac.groups.empty()) {
    auto names = [&](const std::vector<int>& group, const char* separator) {
      std::string out;
      for (int i : group) {
        if (!out.empty()) out += separator;
        out += ac.label[static_cast<std::size_t>(i)].in(run.language);
      }
      return out;
    };
    run.out_text(analysis::confounding_texts::header);
    for (std::size_t g = 0; g < ac.groups.size(); ++g)
      run.out(std::string(run.tr(analysis::confounding_texts::group)).c_str(), static_cast<int>(g) + 1,
              names(ac.groups[g], " + ").c_str());
    // Group sums are printed only after all groups have been listed. A group whose sum cannot be
    // estimated gets a message instead, and the remaining groups still follow.
    for (std::size_t g = 0; g < ac.groups.size(); ++g) {
      const std::string joined = names(ac.groups[g], "+");
      if (!ac.group_sum_estimable[g]) {
        run.out(std::string(run.tr(analysis::confounding_texts::sum_not_estimable)).c_str(), joined.c_str());
        continue;
      }
      const std::string label = format_text(std::string(run.tr(analysis::confounding_texts::sum_label)).c_str(), joined.c_str());
      double share = 0.0;
      for (int i : ac.groups[g]) share += sums.W[static_cast<std::size_t>(i)] / n;
      estimate_line(run, label, share, sums.groups[g], n, resolution);
    }
  }
  run.out_text(texts::agro_total_header);
  // The full total comes first, then the one without the residual. The value of x also picks the
  // sums: with m = 5, x = 2 reads S[7] and x = 1 reads S[6].
  for (int x = 2; x >= 1; --x) {
    const std::string label = "Cov " + std::to_string(x);
    if (!(x == 2 ? ac.phenotype_estimable : ac.genotype_estimable)) {
      run.report->write(analysis::not_estimable_row(label, run.language));
      continue;
    }
    const double value = x == 2 ? total : total - residual;
    estimate_line(run, label, value, sums.S[m + static_cast<std::size_t>(x)], n, resolution);
  }
}

int run_seed_agro_program(int argc, char** argv) {
  SeedRun run = start_seed_run("fit_cov_seed_agro", argc, argv);
  AgroComponents ac = agro_components(run.comp, run.language, run.design_path);
  const int s = run.params.seed_traits, T = run.T;
  // At least one trait is needed on each side of the split, so with T = 5 the parameter may be 1
  // to 4.
  if (s < 1 || s >= T)
    fail_text(run.language, texts::agro_no_pairs, run.params.path.c_str(), s, T, run.data_path.c_str(), T - 1);
  const int g = seed_cell_samples(run);
  const std::vector<std::pair<int, int>> pairs = agro_trait_pairs(s, T);
  const std::size_t P = pairs.size();

  const SeedColumns columns(run.whole, ac.slots);
  write_seed_header(run, g - 1);
  announce_cell_groups(run, g);

  // The estimates of every pair, the whole data first (run 0), then sample l (run l): one set-up
  // per run serves every trait and pair.
  std::vector<std::vector<double>> est(static_cast<std::size_t>(g + 1) * P);
  std::optional<analysis::ChosenComponents> whole;
  for_each_seed_setup(columns, cell_runs(run, g), [&](int r, const MinqueSetup& setup) {
    const analysis::ChosenComponents eq = agro_equations(ac, setup);
    // Run 0's equations are copied out because the confounding is worked out after the loop, when
    // its set-up is no longer at hand.
    if (r == 0) whole = eq;
    std::vector<TraitFit> fits;
    // Each trait is fitted once per run and the fit is reused in all its pairs.
    for (int t = 0; t < T; ++t) fits.push_back(setup.fit_trait(run.values[static_cast<std::size_t>(t)]));
    for (std::size_t p = 0; p < P; ++p) {
      const auto [a, b] = pairs[p];
      est[static_cast<std::size_t>(r) * P + p] = estimate_seed_agro_covariances(
          setup, eq, fits[static_cast<std::size_t>(a)], fits[static_cast<std::size_t>(b)]);
    }
  });
  // Has to stand between the runs and the sums: it needs the equations of run 0, and scale_vector
  // needs the groups it finds.
  note_agro_confounding(ac, *whole);
  say(run, texts::agro_jackknife_finished);

  for (std::size_t p = 0; p < P; ++p) {
    // The sums are built anew for each pair from its whole-data estimate, then the g samples are
    // added before the section is printed.
    AgroSums sums = scale_vector(ac, est[p], g);
    for (int l = 1; l <= g; ++l) jackknife_accumulate_seed_agro(sums, ac, est[static_cast<std::size_t>(l) * P + p], g - 1);
    write_seed_agro_report(run, ac, sums, pairs[p].first, pairs[p].second, g);
    say(run, texts::agro_pair_done, pairs[p].first + 1, pairs[p].second + 1);
  }
  return finish_seed_run(run);
}

}  // namespace verdane::seed
