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

void check_raw_handover(const DiallelRun& run, const BlockPlan& plan, MinqueEngine& eng) {
  const std::vector<long long> sizes = raw_handover_sizes(run, plan);
  for (int i = 0; i < 5; ++i) {
    FloatRowFile* file = eng.files.file(i + 2);
    const long long actual = file->size_in_bytes();
    if (actual != sizes[static_cast<std::size_t>(i)])
      fail_text(run.language, texts::handover_mismatch, raw_handover_names[i], run.design_path.c_str(), actual,
                sizes[static_cast<std::size_t>(i)]);
  }
}

void make_block_setups(const DiallelRun& run, MinqueEngine& eng, const BlockPlan& plan, const Text& jac_line) {
  eng.use_design(run.whole);
  eng.t.set_priors(1.0f);
  minque_setup(eng, 2, 4, 0, 0);
  for (const analysis::BlockSample& s : plan.samples) {
    if (!s.new_setup) continue;
    std::cerr << format_text(std::string(run.tr(jac_line)).c_str(), s.environment, s.block) << std::flush;
    eng.use_design(s.sample.design);
    eng.t.set_priors(1.0f);
    minque_setup(eng, 3, 5, plan.layout.row_origin(s.setup), plan.layout.block_origin(s.setup));
  }
  eng.use_design(run.whole);
}

analysis::SetupPlace whole_place() { return {2, 0, 4, 0}; }

analysis::SetupPlace sample_place(const BlockPlan& plan, const analysis::BlockSample& sample) {
  return {3, plan.layout.row_origin(sample.setup), 5, plan.layout.block_origin(sample.setup)};
}

void open_slot(const DiallelRun& run, MinqueEngine& eng, int slot, const std::string& path, FloatRowFile::Mode mode,
               const Text* second_line, bool to_stdout) {
  if (eng.files.open(slot, path, mode)) return;
  std::string message(run.tr(texts::cannot_open_matrix));
  message += " (" + path + ")";
  if (second_line) message += "\n" + std::string(run.tr(*second_line));
  if (to_stdout) {
    std::cout << message << std::endl;
    exit_failure();
  }
  fail(message);
}

}  // namespace verdane::diallel
