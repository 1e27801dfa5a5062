// The QTL-data group: gen_qtl, then the ticked programs among qtl_ratios, cdn_qtl_step and
// cdn_qtl_final, always with their English texts.
#include <sstream>

#include "frontend/core/groups.h"
#include "frontend/core/texts.h"
#include "platform/paths.h"

namespace verdane::frontend {

int CQtlMethod::SplitDataFile(const std::string& dataPath) {
  // One column for the genotype plus one for each effect switched on: with both options at 1 the
  // rule demands whole numbers in the first 3 fields, with both at 0 in the first field alone. For
  // options of 0 or 1 this equals the number of design columns that DataLayout lists.
  int leading = 1 + m_coefficients.m_nEnvEffect + m_coefficients.m_nBlockEffect;
  return SplitCounted(dataPath, QtlRule(leading));
}

HeaderLayout CQtlMethod::DataLayout() const {
  HeaderLayout layout{Name(), "", {}, true, "Trait1 Trait2 ... ;"};
  if (m_coefficients.m_nEnvEffect == 1)
    layout.design.push_back({"Env", DesignRole::environment});
  else
    layout.absent.push_back(DesignRole::environment);
  // The order of the pushes is the column order: environment, block, genotype. An effect switched
  // off goes into absent instead, so the header check can tell a user whose file still has that
  // column.
  if (m_coefficients.m_nBlockEffect == 1)
    layout.design.push_back({"Blk", DesignRole::block});
  else
    layout.absent.push_back(DesignRole::block);
  layout.design.push_back({"Geno", DesignRole::genotype});
  return layout;
}

std::string CQtlMethod::WriteModelFile() const {
  std::ostringstream out;
  // The values go out by position, one a line: data path, environment, block, step. The names are
  // not written, so the order carries the meaning.
  out << m_strDataPath << '\n'
      << m_coefficients.m_nEnvEffect << '\n'
      << m_coefficients.m_nBlockEffect << '\n'
      << m_coefficients.m_nStep << '\n';
  return out.str();
}

std::string CQtlMethod::CheckOptions() const {
  const auto& c = m_coefficients;
  const auto& s = m_selection;
  if (!s.m_bGeVar && !s.m_bCondStep && !s.m_bCondFinal)
    return "No analysis is ticked: tick Ge Var, Condition Step or Condition Final.";
  if (!InRange(c.m_nEnvEffect, 0, 1) || !InRange(c.m_nBlockEffect, 0, 1)) return "An option holds a value outside its choices.";
  // The step number is tied to its tick both ways: a 4 left over without Condition Step is refused
  // just as a 0 with it is.
  if (m_selection.m_bCondStep ? !InRange(c.m_nStep, 1, 9) : c.m_nStep != 0)
    return "The step number must lie in 1 to 9 with Condition Step, and be 0 without it.";
  return "";
}

RunPlan CQtlMethod::Plan() const {
  const auto& s = m_selection;
  const auto& c = m_coefficients;
  const std::string stem = Stem();
  RunPlan plan;
  plan.parameter_files.push_back({"model1.txt", WriteModelFile()});
  plan.outputs = {stem + ".cgb"};
  // CheckOptions refuses this state, but Plan still answers it: the chain stays empty and no
  // summary is asked for.
  if (!s.m_bGeVar && !s.m_bCondStep && !s.m_bCondFinal) {
    plan.delete_after = {m_strDataPath};  // nothing to run: only the split's copy goes
    return plan;
  }
  // The generator stands first in the chain whichever analyses are ticked.
  plan.chain.push_back({"gen_qtl", {}});
  if (s.m_bGeVar) plan.chain.push_back({"qtl_ratios", {}});
  if (s.m_bCondStep) plan.chain.push_back({"cdn_qtl_step", {}});
  if (s.m_bCondFinal) plan.chain.push_back({"cdn_qtl_final", {}});
  plan.outputs.push_back(stem + ".QTL");
  if (s.m_bGeVar) plan.results.push_back({{stem + ".Pre"}});
  if (s.m_bCondStep) plan.results.push_back({{stem + ".COS"}});
  if (s.m_bCondFinal) plan.results.push_back({{stem + ".COF"}});
  plan.delete_after = {stem + ".MAT", stem + ".DAT", m_strDataPath};
  plan.write_summary = true;
  plan.summary_path = stem + ".VDN";
  plan.summary_head = SourceLines(SourceName(), s.m_nAccepted, s.m_nRejected);
  plan.summary_head.push_back("");
  plan.summary_head.push_back(std::string(texts::kResultFiles));
  plan.summary_tail = {"", "", std::string(texts::kCoefficientsSetting),
                       std::string(texts::kQtlEnvironmentHead) + (c.m_nEnvEffect == 1 ? "Yes." : "No."),
                       std::string(texts::kQtlBlockHead) + (c.m_nBlockEffect == 1 ? "Yes." : "No.")};
  // Without Condition Step the step number is 0 and the summary leaves it out.
  if (s.m_bCondStep) plan.summary_tail.push_back(std::string(texts::kQtlStepHead) + std::to_string(c.m_nStep));
  return plan;
}

}  // namespace verdane::frontend
