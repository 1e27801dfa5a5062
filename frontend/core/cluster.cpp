// The cluster group: gen_popclass and popclass_fit (the intermediate alone is not delivered).
#include <sstream>

#include "frontend/core/groups.h"
#include "frontend/core/texts.h"
#include "platform/paths.h"

namespace verdane::frontend {

// Needs SetDataFile to have run first, because SplitCounted writes the copy to m_strDataPath and
// the rejected lines beside it. The counts it keeps are the ones Plan later puts in the summary
// head.
int CClusterMethod::SplitDataFile(const std::string& dataPath) {
  return SplitCounted(dataPath, ClusterRule(), ClusterMissingCells);
}

HeaderLayout CClusterMethod::DataLayout() const {
  return {Name(),
          "",
          {{"Var", DesignRole::variety}, {"Year", DesignRole::year}, {"Loca", DesignRole::location}, {"Blk", DesignRole::block}},
          false};
}

// The values stand one to a line without labels, so their order is all that tells them apart. The
// language comes from the selection record and the other options from the coefficients.
std::string CClusterMethod::WriteModelFile() const {
  const auto& c = m_coefficients;
  std::ostringstream out;
  out << m_strDataPath << '\n'
      << c.m_nGroup << '\n'
      << c.m_nDataStatus << '\n'
      << c.m_nClusterKind << '\n'
      << m_selection.m_nLanguage << '\n';
  return out.str();
}

std::string CClusterMethod::CheckOptions() const {
  const auto& c = m_coefficients;
  if (!InRange(m_selection.m_nLanguage, 0, 1)) return "The language must be Chinese or English.";
  if (!InRange(c.m_nGroup, 1, 3) || !InRange(c.m_nDataStatus, 0, 1) || !InRange(c.m_nClusterKind, 0, 1))
    return "An option holds a value outside its choices.";
  // The ranges are checked above, so only real choices are compared here: status 1 with kind 0 is
  // refused, while status 0 goes with either kind.
  if (c.m_nDataStatus == 1 && c.m_nClusterKind != 1) return "Balanced data are clustered by the fast cluster only.";
  return "";
}

RunPlan CClusterMethod::Plan() const {
  const auto& s = m_selection;
  const auto& c = m_coefficients;
  const std::string stem = Stem();
  const int lang = s.m_nLanguage;
  RunPlan plan;
  plan.parameter_files.push_back({"model1.txt", WriteModelFile()});
  plan.outputs = {stem + ".cgb"};
  // The early return leaves the plan without results or a summary. Only the data copy is marked
  // for deletion here, so .MAT and .DAT are not removed as they are after the full chain.
  if (s.m_bIntermediate) {
    plan.chain.push_back(LanguageCommand("gen_popclass_out", lang));
    plan.delete_after = {m_strDataPath};
    return plan;
  }
  plan.chain.push_back(LanguageCommand("gen_popclass", lang));
  plan.chain.push_back(LanguageCommand("popclass_fit", lang));
  plan.results.push_back({{stem + ".CLU"}});
  // m_strDataPath is the copy that SplitDataFile made, not the user's own file, whose name the
  // summary takes from SourceName.
  plan.delete_after = {stem + ".MAT", stem + ".DAT", m_strDataPath};
  plan.write_summary = true;
  plan.summary_path = stem + ".VDN";
  plan.summary_head = SourceLines(SourceName(), s.m_nAccepted, s.m_nRejected);
  plan.summary_head.push_back("");
  plan.summary_head.push_back(std::string(texts::kResultFiles));
  plan.summary_tail = {"", "", std::string(texts::kCoefficientsSetting),
                       std::string(texts::kClusterGroupHead) + std::string(texts::ClusterGroupText(c.m_nGroup)),
                       std::string(texts::kClusterStatusHead) + (c.m_nDataStatus == 1 ? "Balance data." : "Unbalance data."),
                       std::string(texts::kClusterTypeHead) + (c.m_nClusterKind == 1 ? "Fast cluster." : "Not fast cluster.")};
  return plan;
}

}  // namespace verdane::frontend
