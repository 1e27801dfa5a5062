// The linkage-map group: an unchanged copy of the data file for Tessary; no summary.
#include <sstream>

#include "frontend/core/groups.h"
#include "frontend/core/texts.h"
#include "platform/paths.h"

namespace verdane::frontend {

// The copy keeps every line in place, so m_keptLines stays empty and program messages keep their
// line numbers.
int CLinkageMapMethod::SplitDataFile(const std::string& dataPath) {
  CopyDataFile(dataPath, m_strDataPath);
  return 1;
}

HeaderLayout CLinkageMapMethod::DataLayout() const {
  return {Name(), "", {{"Id", DesignRole::individual}, {"Sex", DesignRole::sex}}, false, "Marker1 Marker2 ...", "marker"};
}

// The last line pairs the criterion with the one value it uses: criterion 1 with index 3 gives "1
// 3", while criterion 2 is followed by the distance.
std::string CLinkageMapMethod::WriteModelFile() const {
  const auto& c = m_coefficients;
  std::ostringstream out;
  out << m_strDataPath << '\n' << c.m_nPopulation << '\n' << c.m_nCrossover << '\n' << c.m_nCriterion << "  ";
  if (c.m_nCriterion == 1)
    out << c.m_nPValueIndex;
  else
    out << FloatText(c.m_fDistance);
  out << '\n';
  return out.str();
}

std::string CLinkageMapMethod::CheckOptions() const {
  const auto& c = m_coefficients;
  if (!InRange(c.m_nPopulation, 1, 4) || !InRange(c.m_nCrossover, 1, 2) || !InRange(c.m_nCriterion, 1, 2) ||
      !InRange(c.m_nPValueIndex, 1, 4))
    return "An option holds a value outside its choices.";
  // Written as a negated range so that NaN, which fails both comparisons, is refused too.
  if (!(c.m_fDistance >= 0.0f && c.m_fDistance <= 1.0f)) return "The Morgan distance must lie in 0 to 1.";
  return "";
}

// RunAnalysis calls this for both the shown and the private data path, so it must stay free of
// side effects.
RunPlan CLinkageMapMethod::Plan() const {
  const std::string stem = Stem();
  RunPlan plan;
  plan.parameter_files.push_back({"model1.txt", WriteModelFile()});
  plan.chain.push_back({"Tessary", {}});
  // Two entries, not two candidates of one, since Execute stops at the first candidate found.
  plan.results = {{{stem + ".map"}}, {{stem + ".new"}}};
  // Listed so that CheckNameCollisions refuses an input with the copy's name.
  plan.delete_after = {m_strDataPath};
  return plan;
}

}  // namespace verdane::frontend
