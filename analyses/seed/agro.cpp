#include "analyses/seed/agro.h"

#include <algorithm>
#include <cmath>
#include <string>

#include "analyses/common/samples.h"
#include "analyses/diallel/frame.h"
#include "analyses/seed/report.h"
#include "analyses/seed/texts.h"
#include "mixedmodel/minque.h"
#include "platform/fail.h"

namespace verdane::seed {

using diallel::fail_text;
using diallel::format_text;

namespace {

// Below this ratio of the smallest to the largest singular value of a run's MINQUE matrix its
// covariances are not separable: a separable seed design stays far above it (about 1e-3), an exact
// linear dependence comes out near the float rounding of the matrix (about 1e-9).
constexpr double kSeparable = 1e-6;

// Scratch rows of the whole data and of the current sample: names of their own, so that a run
// never overwrites what the raw-data chain hands to its covariance program.
constexpr const char* kWholeRows = "MATAGR.uq2";
constexpr const char* kSampleRows = "MATAGR.uq3";

struct Slot {
  int a, b;  // seed effect and its maternal partner
};

// The environments are swept as consecutive blocks of records: each environment's records must be
// the ones after those of the environments before it.
void check_environment_blocks(const SeedRun& run) {
  const DesignFile& f = run.file;
  std::size_t at = 0;
  int first = 1;
  for (int e = 0; e < f.environments; ++e) {
    const int count = f.environment_records[static_cast<std::size_t>(e)];
    if (at + static_cast<std::size_t>(count) > f.record_list.size())
      fail_text(run.language, texts::agro_records_not_blocks, run.design_path.c_str(), e + 1);
    std::vector<int> records(f.record_list.begin() + static_cast<std::ptrdiff_t>(at),
                             f.record_list.begin() + static_cast<std::ptrdiff_t>(at) + count);
    std::sort(records.begin(), records.end());
    for (int i = 0; i < count; ++i)
      if (records[static_cast<std::size_t>(i)] != first + i)
        fail_text(run.language, texts::agro_records_not_blocks, run.design_path.c_str(), e + 1);
    at += static_cast<std::size_t>(count);
    first += count;
  }
}

// The estimates are S^- q: when the MINQUE matrix of a run is singular, some covariances cannot be
// told apart on its records and the generalized inverse returns one arbitrary solution of many (in
// float, with a near-zero singular value kept, a wildly large one). Such a run is refused. The
// kept singular values are the reciprocals of what the generalized inverse left in ws.w.
void check_separable(const SeedRun& run, const AgroComponents& ac, const MinqueEngine& eng, int r, int J) {
  double smallest = 0.0, largest = 0.0;
  for (int i = 1; i <= eng.m; ++i) {
    const double w = eng.ws.w[i];
    const double value = w > 0.0 ? 1.0 / w : 0.0;
    smallest = i == 1 ? value : std::min(smallest, value);
    largest = std::max(largest, value);
  }
  const double ratio = largest > 0.0 ? smallest / largest : 0.0;
  if (ratio >= kSeparable) return;
  const std::string where = r == 0 ? std::string(run.language == 1 ? "全部数据" : "the whole data")
                                   : format_text(run.tr(texts::agro_sample_records).data(), r, (r - 1) * J + 1, r * J);
  fail_text(run.language, ac.three_part ? texts::agro_confounded : texts::agro_singular, run.design_path.c_str(),
            where.c_str(), ratio);
}

}  // namespace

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
    if (code == 1) set(3, 1.0f, ls ? Label{"Sex-Linkage ", "性连锁 "} : Label{"Cytoplasm ", " 细胞质"});
    set(3 + code, code == 1 && ls ? 4.0f : 2.0f, {"Maternal Additive", "母体加性"});
    set(4 + code, 1.0f, {"Maternal Dominance", "母体显性"});
    slots = {{1, 3 + code}, {2, 4 + code}};
    if (s.E > 1) {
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
    slots = {{1, code + 5}, {2, code + 6}, {3, code + 5}, {4, code + 6}};
    if (s.E > 1) {
      set(code + 7, 2.0f, {" AoE/AmE", "胚/母体加性×环境"});
      set(code + 8, 0.5f, {" DoE/DmE", "胚/母体显×环境性"});
      set(code + 9, 3.0f, {" AeE/AmE", "胚乳/母体加性×环境"});
      set(code + 10, 1.0f, {" DeE/DmE", "胚乳/母体显×环境性"});
      if (code == 1) set(12, 1.0f, {"Cytoplasm Dom.×Env.", "细胞质×环境"});
      set(2 * code + 11, 2.0f, {"Maternal Add.×Env.", "母体加性×环境"});
      set(2 * code + 12, 1.0f, {"Maternal Dom.×Env.", "母体显性×环境"});
      for (int i = 0; i < 4; ++i) slots.push_back({code + 7 + i, 2 * code + 11 + i % 2});
    }
  }
  if (s.B == 1) set(s.F, 0.0f, {"Block", "区组"});
  ac.c[static_cast<std::size_t>(ac.m)] = 1.0f;
  ac.label[static_cast<std::size_t>(ac.m)] = {" Residual", "机误"};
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

std::vector<std::pair<int, int>> agro_trait_pairs(int seed_traits, int traits) {
  std::vector<std::pair<int, int>> pairs;
  for (int a = 0; a < seed_traits; ++a)
    for (int b = seed_traits; b < traits; ++b) pairs.emplace_back(a, b);
  return pairs;
}

std::vector<float> estimate_seed_agro_covariances(MinqueEngine& eng, int slot, std::int64_t origin) {
  const SparseDesign& d = eng.design;
  const int R = d.R(), m = eng.m;
  std::vector<double> q(static_cast<std::size_t>(m) + 1, 0.0);
  for (int f = 1; f <= R; ++f) {
    if (d.L[static_cast<std::size_t>(f)] == 0) continue;
    position_row(eng, slot, origin, d.first_col(f));
    q[static_cast<std::size_t>(f)] = 2.0 * static_cast<double>(rhs_two_trait_factor(eng, d.first_col(f), d.last_col(f), slot));
  }
  // A seed effect's equation takes the cross products with its maternal partner, both orders.
  for (int k = 1; k <= eng.K(); ++k) {
    const int a = eng.pairs.a(k), b = eng.pairs.b(k);
    if (d.L[static_cast<std::size_t>(a)] == 0) continue;
    q[static_cast<std::size_t>(a)] =
        static_cast<double>(rhs_two_trait_covariance(eng, d.first_col(a), d.last_col(a), d.first_col(b), d.last_col(b), slot, origin)) +
        static_cast<double>(rhs_two_trait_covariance(eng, d.first_col(b), d.last_col(b), d.first_col(a), d.last_col(a), slot, origin));
  }
  q[static_cast<std::size_t>(m)] = 2.0 * static_cast<double>(rhs_two_trait_memory(eng, d.N));
  std::vector<float> est(static_cast<std::size_t>(m) + 1, 0.0f);
  for (int i = 1; i <= m; ++i) {
    double sum = 0.0;
    for (int j = 1; j <= m; ++j) sum += static_cast<double>(eng.ws.S[i][j] * static_cast<float>(q[static_cast<std::size_t>(j)]));
    est[static_cast<std::size_t>(i)] = static_cast<float>(sum);
  }
  return est;
}

AgroSums scale_vector(const AgroComponents& ac, const std::vector<float>& whole, int n) {
  AgroSums sums;
  const std::size_t m = static_cast<std::size_t>(ac.m);
  sums.W.assign(m + 1, 0.0);
  sums.S.assign(m + 3, analysis::PseudoSum{});
  for (std::size_t k = 1; k <= m; ++k) sums.W[k] = static_cast<double>(n) * whole[k] * ac.c[k];
  return sums;
}

void jackknife_accumulate_seed_agro(AgroSums& sums, const AgroComponents& ac, const std::vector<float>& sample, int df) {
  const std::size_t m = static_cast<std::size_t>(ac.m);
  double total = 0.0, residual = 0.0;
  for (std::size_t k = 1; k <= m; ++k) {
    const double v = sums.W[k] - static_cast<double>(df) * sample[k] * ac.c[k];
    sums.S[k].add(v);
    total += v;
    if (k == m) residual = v;
  }
  sums.S[m + 2].add(total);
  sums.S[m + 1].add(total - residual);
}

namespace {

// One line of a section: "<label>, estimate, S.E., p, mark", or not testable, or not available.
void estimate_line(SeedRun& run, const std::string& label, double value, const analysis::PseudoSum& sum, int n) {
  if (!std::isfinite(value)) {
    run.out("%s, , , , ", label.c_str());
    run.out_text(texts::agro_not_available);
    return;
  }
  const analysis::TTest test =
      seed_test(value, analysis::jackknife_variance(sum.sum, sum.sumsq, n), n - 1, analysis::Tail::two);
  if (test.testable)
    run.out("%s, %g, %g, %.3g, ", label.c_str(), value, test.se, test.p);
  else
    run.out("%s, %g, , , ", label.c_str(), value);
  run.line_mark(test);
}

}  // namespace

void write_seed_agro_report(SeedRun& run, const AgroComponents& ac, const AgroSums& sums, int a, int b, int n) {
  const std::size_t m = static_cast<std::size_t>(ac.m);
  run.out(std::string(run.tr(texts::agro_pair_heading)).c_str(), run.trait_names[static_cast<std::size_t>(a)].c_str(),
          run.trait_names[static_cast<std::size_t>(b)].c_str());
  run.out_text(texts::agro_cov_header);
  double total = 0.0, residual = 0.0;
  for (std::size_t k = 1; k <= m; ++k) {
    if (ac.c[k] == 0.0f) continue;
    const double mean = sums.S[k].sum / n;
    total += mean;
    if (k == m) residual = mean;
    estimate_line(run, ac.label[k].in(run.language) + " Cov", mean, sums.S[k], n);
  }
  run.out_text(texts::agro_total_header);
  for (int x = 2; x >= 1; --x) {
    const double value = x == 2 ? total : total - residual;
    estimate_line(run, "Cov " + std::to_string(x), value, sums.S[m + static_cast<std::size_t>(x)], n);
  }
}

int run_seed_agro_program(int argc, char** argv) {
  SeedRun run = start_seed_run("fit_cov_seed_agro", argc, argv);
  const AgroComponents ac = agro_components(run.comp, run.language, run.design_path);
  check_environment_blocks(run);
  const int s = run.params.seed_traits, T = run.T;
  if (s < 1 || s >= T)
    fail_text(run.language, texts::agro_no_pairs, run.params.path.c_str(), s, T, run.data_path.c_str(), T - 1);
  const int g = seed_cell_samples(run);
  const int N = run.comp.N, J = run.params.jackknife_number;
  const std::vector<std::pair<int, int>> pairs = agro_trait_pairs(s, T);
  const std::size_t P = pairs.size();

  MinqueEngine eng(*run.profile, run.whole, ac.slots);
  if (eng.m != ac.m) fail("internal error: the engine and the seed-agronomic model count different components");
  // Scratch only: a failing run removes them with its other partial output.
  for (int slot : {2, 3}) {
    const char* name = slot == 2 ? kWholeRows : kSampleRows;
    open_seed_slot(run, eng, slot, name, FloatRowFile::Mode::create);
    track_partial_output(name);
  }
  write_seed_header(run, g - 1);

  // The estimates of every pair, the whole data first (run 0), then sample l (run l).
  std::vector<std::vector<float>> est(static_cast<std::size_t>(g + 1) * P);
  for (int r = 0; r <= g; ++r) {
    if (r > 0) diallel::jackknife_progress(run.language, r, g);
    const analysis::Sample sample = analysis::drop_observations(
        run.whole, r == 0 ? std::vector<char>(static_cast<std::size_t>(N) + 1, 0) : analysis::cell_group(N, J, r));
    const int slot = r == 0 ? 2 : 3;
    eng.use_design(sample.design);
    eng.t.set_priors(1.0f);
    minque_setup_ucov(eng, slot, 0);
    check_separable(run, ac, eng, r, J);
    for (std::size_t p = 0; p < P; ++p) {
      const auto [a, b] = pairs[p];
      analysis::load_trait(eng.ws.y1, analysis::kept_values(run.traits[static_cast<std::size_t>(a)], sample.kept),
                           sample.design.N);
      analysis::load_trait(eng.ws.y2, analysis::kept_values(run.traits[static_cast<std::size_t>(b)], sample.kept),
                           sample.design.N);
      est[static_cast<std::size_t>(r) * P + p] = estimate_seed_agro_covariances(eng, slot, 0);
    }
  }
  eng.use_design(run.whole);
  say(run, texts::agro_jackknife_finished);

  for (std::size_t p = 0; p < P; ++p) {
    AgroSums sums = scale_vector(ac, est[p], g);
    for (int l = 1; l <= g; ++l) jackknife_accumulate_seed_agro(sums, ac, est[static_cast<std::size_t>(l) * P + p], g - 1);
    write_seed_agro_report(run, ac, sums, pairs[p].first, pairs[p].second, g);
    say(run, texts::agro_pair_done, pairs[p].first + 1, pairs[p].second + 1);
  }
  for (int slot : {2, 3}) {
    eng.files.close_and_remove(slot);
    forget_partial_output(slot == 2 ? kWholeRows : kSampleRows);
  }
  return finish_seed_run(run);
}

}  // namespace verdane::seed
