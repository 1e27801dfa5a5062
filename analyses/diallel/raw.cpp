#include "analyses/diallel/raw.h"

#include <iostream>

#include "analyses/diallel/texts.h"
#include "mixedmodel/minque.h"

namespace verdane::diallel {

BlockPlan plan_block_jackknife(const DiallelRun& run) {
  const Layout& l = run.layout;
  if (l.B != 1 || l.R < 1) fail_text(run.language, texts::no_block_component, run.design_path.c_str());
  BlockPlan plan;
  plan.samples = analysis::block_samples(run.whole, plan.balanced);
  plan.n = static_cast<int>(plan.samples.size());
  plan.record_width = l.m + 1;
  for (const analysis::BlockSample& s : plan.samples)
    if (s.new_setup) plan.layout.add({s.sample.design.N, s.sample.design.C(), l.m});
  return plan;
}

std::vector<long long> raw_handover_sizes(const DiallelRun& run, const BlockPlan& plan) {
  const Layout& l = run.layout;
  const long long N = l.N, C = l.C, m = l.m;
  return {4 * C * (N + 1), 4 * static_cast<long long>(plan.layout.row_origin(plan.layout.count())),
          4 * static_cast<long long>(block_elements(l.N, l.m)),
          4 * static_cast<long long>(plan.layout.block_origin(plan.layout.count())),
          4LL * run.T * (plan.n + 1) * (m + 1)};
}

namespace {

// The set-ups do not depend on the traits; the variance records do.
analysis::HandoverIdentity raw_identity(const DiallelRun& run, const BlockPlan& plan, int file) {
  const bool variances = file == 4;
  return run_identity(run, variances ? "variance components of the jackknife over blocks" : "MINQUE set-ups",
                      "blocks " + std::to_string(plan.n), variances);
}

}  // namespace

void check_raw_handover(const DiallelRun& run, const BlockPlan& plan, MinqueEngine& eng) {
  const std::vector<long long> sizes = raw_handover_sizes(run, plan);
  for (int i = 0; i < 5; ++i) {
    FloatRowFile* file = eng.files.file(i + 2);
    const long long actual = file->size_in_bytes();
    if (actual != sizes[static_cast<std::size_t>(i)])
      fail_text(run.language, texts::handover_mismatch, raw_handover_names[i], run.design_path.c_str(), actual,
                sizes[static_cast<std::size_t>(i)]);
  }
  for (int i = 0; i < 5; ++i)
    check_handover(run, raw_handover_names[i], *eng.files.file(i + 2), raw_identity(run, plan, i));
}


void certify_raw_handover(const DiallelRun& run, const BlockPlan& plan) {
  for (int i = 0; i < 5; ++i) analysis::write_identity(raw_handover_names[i], raw_identity(run, plan, i));
}

analysis::HandoverIdentity run_identity(const DiallelRun& run, const std::string& content, const std::string& jackknife,
                                        bool traits) {
  analysis::HandoverIdentity id;
  id.content = content;
  id.design = analysis::design_fingerprint(run.file);
  id.jackknife = jackknife;
  if (traits)
    for (const std::vector<float>& y : run.traits) id.traits.push_back(analysis::values_fingerprint(y));
  return id;
}

analysis::HandoverIdentity cell_variance_identity(const DiallelRun& run) {
  return run_identity(run, "variance components of the jackknife over cells",
                      "groups of " + std::to_string(run.params.jackknife_number) + " cells", true);
}

void check_handover(const DiallelRun& run, const std::string& name, FloatRowFile& file,
                    const analysis::HandoverIdentity& expected) {
  if (const std::string why = analysis::identity_mismatch(name, expected); !why.empty())
    fail_text(run.language, texts::handover_foreign, name.c_str(), why.c_str());
  check_handover_values(run.language, name, file);
}

void for_each_block_run(const DiallelRun& run, MinqueEngine& eng, const BlockPlan& plan, analysis::SetupSource source,
                        const Text* jac_line, LatentLog* latent,
                        const std::function<void(int r, MinqueEngine& eng, const analysis::SetupPlace& place)>& body) {
  // Job 0 is the whole data, job 1 + s the sample set-up s; each serves its runs in order.
  std::vector<analysis::SetupJob> jobs{{&run.whole, whole_place(), {}}};
  std::vector<std::vector<int>> runs_of{{0}};
  for (int i = 0; i < plan.n; ++i) {
    const analysis::BlockSample& s = plan.samples[static_cast<std::size_t>(i)];
    if (s.new_setup) {
      std::string announce;
      if (jac_line) announce = format_text(std::string(run.tr(*jac_line)).c_str(), s.environment, s.block);
      jobs.push_back({&s.sample.design, sample_place(plan, s), std::move(announce)});
      runs_of.emplace_back();
    }
    runs_of[static_cast<std::size_t>(s.setup) + 1].push_back(i + 1);
  }
  eng.use_design(run.whole);
  analysis::run_setup_jobs(eng, jobs, source, latent,
                           [&](int job, MinqueEngine& e, const analysis::SetupPlace& place) {
                             for (int r : runs_of[static_cast<std::size_t>(job)]) {
                               e.use_design(r == 0 ? run.whole
                                                   : plan.samples[static_cast<std::size_t>(r) - 1].sample.design);
                               body(r, e, place);
                             }
                           });
}

std::vector<std::vector<RunEstimate>> estimate_block_runs(const DiallelRun& run, MinqueEngine& eng,
                                                          const BlockPlan& plan, analysis::SetupSource source,
                                                          const Text* jac_line, LatentLog* latent,
                                                          const analysis::EstimationRule& rule,
                                                          const std::vector<char>& analysed) {
  std::vector<std::vector<RunEstimate>> result(static_cast<std::size_t>(plan.n) + 1,
                                               std::vector<RunEstimate>(static_cast<std::size_t>(run.T)));
  for_each_block_run(run, eng, plan, source, jac_line, latent,
                     [&](int r, MinqueEngine& e, const analysis::SetupPlace& place) {
                       const std::vector<int>* kept =
                           r == 0 ? nullptr : &plan.samples[static_cast<std::size_t>(r) - 1].sample.kept;
                       for (int t = 0; t < run.T; ++t) {
                         if (!analysed[static_cast<std::size_t>(t)]) continue;
                         const std::vector<float>& y = run.traits[static_cast<std::size_t>(t)];
                         analysis::load_trait(e.ws.y, kept ? analysis::kept_values(y, *kept) : y, e.N());
                         analysis::estimate_and_predict(e, place, rule);
                         RunEstimate& out = result[static_cast<std::size_t>(r)][static_cast<std::size_t>(t)];
                         out.t.assign(static_cast<std::size_t>(e.m) + 1, 0.0f);
                         for (int i = 1; i <= e.m; ++i) out.t[static_cast<std::size_t>(i)] = e.t[i];
                         out.p.assign(e.p.data(), e.p.data() + e.p.size());
                         out.C = e.C();
                       }
                     });
  return result;
}

analysis::SetupPlace whole_place() { return {2, 0, 4, 0}; }

analysis::SetupPlace sample_place(const BlockPlan& plan, const analysis::BlockSample& sample) {
  return {3, plan.layout.row_origin(sample.setup), 5, plan.layout.block_origin(sample.setup)};
}

void open_slot(const DiallelRun& run, MinqueEngine& eng, int slot, const std::string& path, FloatRowFile::Mode mode,
               const Text* second_line, bool to_stdout) {
  // A file made anew no longer holds what its identification says, should one be left over.
  if (mode == FloatRowFile::Mode::create) analysis::forget_identity(path);
  if (eng.files.open(slot, path, mode)) return;
  std::string message(run.tr(texts::cannot_open_matrix));
  message.append(" (").append(path).append(")");
  if (second_line) message.append("\n").append(run.tr(*second_line));
  if (to_stdout) {
    std::cout << message << std::endl;
    exit_failure();
  }
  fail(message);
}

}  // namespace verdane::diallel
