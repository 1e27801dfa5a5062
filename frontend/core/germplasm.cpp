// The germplasm group: the core-collection program "core" with "c" or "e".
#include <sstream>

#include "frontend/core/groups.h"
#include "frontend/core/texts.h"
#include "platform/paths.h"

namespace verdane::frontend {

// The one leading integer is the Entry code, the single design column that DataLayout names; the
// two must stay in step.
int CGermplasmMethod::SplitDataFile(const std::string& dataPath) {
  return SplitCounted(dataPath, GenericRule(1));
}

HeaderLayout CGermplasmMethod::DataLayout() const { return {Name(), "", {{"Entry", DesignRole::entry}}, false}; }

// Six unlabelled lines, told apart by their order alone. Beta is written whatever the linkage
// rule, so the number of lines stays the same, although the summary mentions it for two rules
// only.
std::string CGermplasmMethod::WriteModelFile() const {
  const auto& c = m_coefficients;
  std::ostringstream out;
  out << m_strDataPath << '\n'
      << FloatText(c.m_fProportion) << '\n'
      << c.m_nSamplingMethod << '\n'
      << c.m_nDistance << '\n'
      << c.m_nLinkageRule << '\n'
      << FloatText(c.m_fBeta) << '\n';
  return out.str();
}

std::string CGermplasmMethod::CheckOptions() const {
  const auto& c = m_coefficients;
  if (!InRange(m_selection.m_nLanguage, 0, 1)) return "The language must be Chinese or English.";
  if (!InRange(c.m_nSamplingMethod, 0, 2) || !InRange(c.m_nDistance, 0, 1) || !InRange(c.m_nLinkageRule, 0, 7))
    return "An option holds a value outside its choices.";
  // Both limits are allowed. Writing the test as a negated "inside" also refuses a NaN, for which
  // every comparison is false; the plain "below or above" form would let it through. The check of
  // beta works the same way.
  if (!(c.m_fProportion >= 0.05f && c.m_fProportion <= 0.95f)) return "The sampling proportion must lie in 0.05 to 0.95.";
  if (!(c.m_fBeta >= -1.0f && c.m_fBeta <= 0.0f)) return "Beta must lie in -1 to 0.";
  return "";
}

RunPlan CGermplasmMethod::Plan() const {
  const auto& s = m_selection;
  const auto& c = m_coefficients;
  const std::string stem = Stem();
  RunPlan plan;
  plan.parameter_files.push_back({"model1.txt", WriteModelFile()});
  // The language goes to this program as a bare letter, "c" for 0 and "e" for 1, so the command is
  // put together here and not by LanguageCommand as in the other groups' plans above.
  plan.chain.push_back({"core", {s.m_nLanguage == 0 ? "c" : "e"}});
  plan.outputs = {stem + ".cgb"};
  plan.results = {{{stem + ".cid"}}, {{stem + ".cor"}}};
  // Only the data copy is removed; unlike the cluster and diallel plans, this one names no .MAT or
  // .DAT files.
  plan.delete_after = {m_strDataPath};
  plan.write_summary = true;
  plan.summary_path = stem + ".VDN";
  plan.summary_head = SourceLines(SourceName(), s.m_nAccepted, s.m_nRejected);
  plan.summary_head.push_back("");
  plan.summary_head.push_back(std::string(texts::kResultFiles));
  plan.summary_tail = {
      "", "", std::string(texts::kCoefficientsSetting),
      std::string(texts::kDistanceHead) + (c.m_nDistance == 1 ? "Mahalanobis distance." : "Eulidean distance."),
      std::string(texts::kProportionHead) + FloatText(c.m_fProportion) + ".",
      std::string(texts::kSamplingHead) + std::string(texts::SamplingText(c.m_nSamplingMethod)),
      std::string(texts::kLinkageRuleHead) + std::string(texts::LinkageRuleText(c.m_nLinkageRule))};
  // Beta is reported only for linkage rules 5 and 6. With rule 3, for example, the summary ends at
  // the linkage rule, even though the model file still holds a beta.
  if (c.m_nLinkageRule == 5 || c.m_nLinkageRule == 6)
    plan.summary_tail.push_back(std::string(texts::kBetaHead) + FloatText(c.m_fBeta) + ".");
  return plan;
}

}  // namespace verdane::frontend
