// The regional-trial group: Test and Treat (single-trait and weighted multi-trait programs),
// TestR and TreatR (variance- and covariance-component programs).
#include <algorithm>
#include <sstream>

#include "frontend/core/groups.h"
#include "frontend/core/texts.h"
#include "platform/paths.h"

namespace verdane::frontend {
namespace {

// Indexed by m_nModel, so the order has to match the model numbers in DataLayout: 0 Test, 1 Treat,
// 2 TestR, 3 TreatR.
const char* const kTrialGenerators[] = {"gen_trial_plain", "gen_trial_factorial", "gen_trial_plain_rand",
                                        "gen_trial_factorial_rand"};

}  // namespace

// Splits the records of dataPath and keeps the counts that Plan later prints. SetDataFile has to
// run first, because m_strDataPath and its .cgb sibling are handed on as they stand. The result is
// 1 even if no record was accepted; m_strNoRecordReason tells that case apart.
int CTrialMethod::SplitDataFile(const std::string& dataPath) {
  // Var, Year, Loca and Blk lead each record; models 1 and 3 add Trt, hence five.
  int leading = (m_nModel == 0 || m_nModel == 2) ? 4 : 5;
  SplitCounts counts = SplitDataLines(dataPath, m_strDataPath, sibling(m_strDataPath, ".cgb"), GenericRule(leading));
  m_keptLines = std::move(counts.kept_lines);
  // Cleared once a record is accepted, so the reason of an earlier split does not linger.
  m_strNoRecordReason = counts.accepted == 0 ? counts.first_rejection : "";
  if (Random()) {
    m_selectionR.m_nAccepted = counts.accepted;
    m_selectionR.m_nRejected = counts.rejected;
  } else {
    m_selection.m_nAccepted = counts.accepted;
    m_selection.m_nRejected = counts.rejected;
  }
  return 1;
}

// The design list is built in order, so Trt has to be pushed before Blk. A model outside 0 to 3
// gets an empty name instead of an index past the array, and counts as having no treatment.
HeaderLayout CTrialMethod::DataLayout() const {
  const char* const models[] = {"Test", "Treat", "TestR", "TreatR"};
  HeaderLayout layout{Name(), InRange(m_nModel, 0, 3) ? models[m_nModel] : "", {}, false};
  layout.design = {{"Var", DesignRole::variety}, {"Year", DesignRole::year}, {"Loca", DesignRole::location}};
  if (m_nModel == 1 || m_nModel == 3)
    layout.design.push_back({"Trt", DesignRole::treatment});
  else
    layout.absent.push_back(DesignRole::treatment);
  layout.design.push_back({"Blk", DesignRole::block});
  return layout;
}

// The weighted analysis asks one weight per trait, both fixed-variety programs one coefficient per
// variety for each contrast: the answers given must fit the data.
std::string CTrialMethod::CheckDataFile() {
  // Reset before the early return, because Plan takes a trait count of 0 to mean that no default
  // weights can be made.
  m_nTraitCount = m_nVarietyCount = 0;
  if (Random()) return "";
  const auto rows = ReadFieldRows(m_strDataPath);
  const int leading = m_nModel == 0 ? 4 : 5;
  // The width is cast to int before the subtraction, as an unsigned size would wrap on a short
  // row. In model 0 a first row of 7 fields gives 7 - 4 = 3 traits, and one of 3 fields gives 0.
  m_nTraitCount = rows.empty() ? 0 : std::max(0, static_cast<int>(rows.front().size()) - leading);
  m_nVarietyCount = CountCodes(rows, {0}).distinct;
  const auto& c = m_coefficients;
  // Without a record the contrasts have no varieties to fit: the file is refused for what it lacks.
  if (rows.size() < 2) return texts::NoRecord(SourceName());
  if (m_selection.m_bMultiple && !c.m_weights.empty() && static_cast<int>(c.m_weights.size()) != m_nTraitCount)
    return "--weights gives " + std::to_string(c.m_weights.size()) + " weights, but the data hold " +
           std::to_string(m_nTraitCount) + " traits: give one weight per trait, in the order of the columns.";
  // Each given row is checked, also those past m_nContrasts. With 5 varieties, a second row of 4
  // coefficients is reported as contrast 2, since k counts from 0.
  for (std::size_t k = 0; k < c.m_contrastRows.size(); ++k)
    if (static_cast<int>(c.m_contrastRows[k].size()) != m_nVarietyCount)
      return "Contrast " + std::to_string(k + 1) + " (--contrast or --contrast-file) gives " +
             std::to_string(c.m_contrastRows[k].size()) + " coefficients, but the data hold " +
             std::to_string(m_nVarietyCount) + " varieties: give one coefficient per variety, in the order of the variety codes.";
  return "";
}

std::vector<CAnalysisMethod::NamedInput> CTrialMethod::OptionFiles() const {
  std::vector<NamedInput> files;
  if (!Random())
    for (const auto& path : m_coefficients.m_contrastFiles) files.push_back({"--contrast-file", path});
  return files;
}

// Replaces the whole set for the current kind of model, m_strDataFile included, so it belongs
// before SetDataFile.
void CTrialMethod::TakeCoefficients(const CCoefficientOptions& o) {
  if (Random())
    m_coefficientsR = o.trialR;
  else
    m_coefficients = o.trial;
}

// The accepted and rejected counts live in the same struct, so this has to come before
// SplitDataFile or the counts are lost.
void CTrialMethod::TakeSelection(const CSelectionOptions& o) {
  if (Random())
    m_selectionR = o.trialR;
  else
    m_selection = o.trial;
}

void CTrialMethod::SetDataFile(const std::string& bakPath) {
  m_strDataPath = bakPath;
  if (Random())
    m_coefficientsR.m_strDataFile = bakPath;
  else
    m_coefficients.m_strDataFile = bakPath;
}

// One value per line with the data path first. A fixed-variety model with the transform on and 3
// contrasts gives the path, 1 and 3.
std::string CTrialMethod::WriteModelFile() const {
  std::ostringstream out;
  out << m_strDataPath << '\n';
  if (Random())
    out << m_coefficientsR.m_nGenotype << '\n' << m_coefficientsR.m_nJackknifeNumber << '\n' << m_coefficientsR.m_nPrediction << '\n';
  else
    out << m_coefficients.m_nCkTransform << '\n' << m_coefficients.m_nContrasts << '\n';
  return out.str();
}

// Returns the message of the first rule broken, or an empty string if the options pass.
std::string CTrialMethod::CheckOptions() const {
  if (!InRange(m_nModel, 0, 3)) return "There is no trial model number " + std::to_string(m_nModel) + ".";
  if (Random()) {
    const auto& s = m_selectionR;
    const auto& c = m_coefficientsR;
    if (!InRange(s.m_nLanguage, 0, 1)) return "The language must be Chinese or English.";
    if (!InRange(c.m_nGenotype, 0, 1) || !InRange(c.m_nPrediction, 0, 1)) return "An option holds a value outside its choices.";
    if (!InRange(c.m_nJackknifeNumber, 1, 9)) return "The jackknife number must lie in 1 to 9.";
    // Plan lists the covariance report on m_bCov alone but chains its program only with both
    // flags; this rule keeps the two in step, as the one on m_bMultiple does for the weighted
    // analysis.
    if (s.m_bCov && !s.m_bVar) return "The covariance components need the variance components: tick Var too.";
  } else {
    const auto& s = m_selection;
    const auto& c = m_coefficients;
    if (!InRange(s.m_nLanguage, 0, 1)) return "The language must be Chinese or English.";
    if (!InRange(c.m_nCkTransform, 0, 1)) return "An option holds a value outside its choices.";
    if (!InRange(c.m_nContrasts, 0, 9)) return "The contrast test number must lie in 0 to 9.";
    if (s.m_bMultiple && !s.m_bSingular)
      return "The weighted multi-trait analysis needs the single-trait analysis: tick Singular traits too.";
  }
  return "";
}

// Puts together the parameter file, program chain, prepared answers and summary without running
// anything. It relies on counts stored by SplitDataFile and CheckDataFile, so both come first.
RunPlan CTrialMethod::Plan() const {
  const std::string stem = Stem();
  const int m = m_nModel;
  RunPlan plan;
  plan.parameter_files.push_back({"model1.txt", WriteModelFile()});
  const int lang = Random() ? m_selectionR.m_nLanguage : m_selection.m_nLanguage;
  if (m >= 0 && m <= 3) plan.chain.push_back(LanguageCommand(kTrialGenerators[m], lang));
  int accepted, rejected;
  std::vector<std::string> coefficient_lines;
  if (Random()) {
    const auto& s = m_selectionR;
    const auto& c = m_coefficientsR;
    if (s.m_bVar) plan.chain.push_back(LanguageCommand("trial_varcomp", lang));
    if (s.m_bVar && s.m_bCov) plan.chain.push_back(LanguageCommand("trial_covcomp", lang));
    // The variance program names its report by the fixed-effect levels it finds.
    const bool test = m == 2;
    // One result with three candidate names, not three results: the order differs by model, .VRR
    // first for TestR and .VAR first for TreatR.
    if (s.m_bVar)
      plan.results.push_back({test ? std::vector<std::string>{stem + ".VRR", stem + ".VFR", stem + ".VAR"}
                                   : std::vector<std::string>{stem + ".VAR", stem + ".VRR", stem + ".VFR"}});
    if (s.m_bCov)
      plan.results.push_back({test ? std::vector<std::string>{stem + ".CRR", stem + ".CFR", stem + ".COV"}
                                   : std::vector<std::string>{stem + ".COV", stem + ".CRR", stem + ".CFR"}});
    accepted = s.m_nAccepted;
    rejected = s.m_nRejected;
    coefficient_lines = {std::string(texts::kGenotypeHead) + (c.m_nGenotype == 1 ? "Fixed." : "Random."),
                         std::string(texts::kTrialJackknifeHead) + std::to_string(c.m_nJackknifeNumber) + ".",
                         std::string(texts::kTrialPredictionHead) + (c.m_nPrediction == 1 ? "LUP." : "AUP."), ""};
  } else {
    const auto& s = m_selection;
    const auto& c = m_coefficients;
    if (s.m_bSingular) plan.chain.push_back(LanguageCommand("trial_single", lang));
    if (s.m_bMultiple && s.m_bSingular) plan.chain.push_back(LanguageCommand("trial_weighted", lang));
    if (s.m_bSingular) plan.results.push_back({{stem + ".VAR"}});
    if (s.m_bMultiple) plan.results.push_back({{stem + ".COV"}});
    // The answers at the programs' questions: the contrasts (both programs), the weights before
    // them (the weighted program; equal weights summing to 1 unless given).
    std::string contrasts;
    // Stops at the smaller of the two: with m_nContrasts 3 and one row given, just one row is
    // answered ahead of time.
    for (int k = 0; k < c.m_nContrasts && k < static_cast<int>(c.m_contrastRows.size()); ++k)
      contrasts += AnswerLines(c.m_contrastRows[static_cast<std::size_t>(k)]);
    std::vector<double> weights = c.m_weights;
    // Four traits get 0.25 each. With a count of 0 the list stays empty, which also avoids
    // dividing by zero.
    if (weights.empty() && m_nTraitCount > 0)
      weights.assign(static_cast<std::size_t>(m_nTraitCount), 1.0 / m_nTraitCount);
    // The summary states the numbers the programs read at these questions (see RenderSummary):
    // the planned answers where they are fed, what the user typed where the window asks.
    const int per_contrast = m_nVarietyCount > 0 || c.m_contrastRows.empty()
                                 ? m_nVarietyCount
                                 : static_cast<int>(c.m_contrastRows.front().size());
    if (s.m_bSingular) {
      plan.answers["trial_single"] = contrasts;
      plan.answered.push_back({"trial_single", 0, c.m_nContrasts, per_contrast});
    }
    // Weights have to precede the contrasts, in the order the program asks. With 4 traits, 2
    // contrasts and 5 varieties the entry records 4, 2 and 5.
    if (s.m_bMultiple && s.m_bSingular) {
      plan.answers["trial_weighted"] = AnswerLines(weights) + contrasts;
      plan.answered.push_back({"trial_weighted", static_cast<int>(weights.size()), c.m_nContrasts, per_contrast});
    }
    accepted = s.m_nAccepted;
    rejected = s.m_nRejected;
    coefficient_lines = {std::string(texts::kCkTransformHead) + (c.m_nCkTransform == 1 ? "Yes." : "No"),
                         std::string(texts::kContrastsHead) + std::to_string(c.m_nContrasts) + "."};
  }
  // m_strDataPath is the path set by SetDataFile, not the dataPath that SplitDataFile read from.
  plan.delete_after = {stem + ".MAT", stem + ".DAT", m_strDataPath};
  plan.outputs = {stem + ".cgb"};
  plan.write_summary = true;
  plan.summary_path = stem + ".VDN";
  plan.summary_head = SourceLines(SourceName(), accepted, rejected);
  plan.summary_head.push_back(std::string(texts::TrialModelLine(m)));
  plan.summary_head.push_back("");
  plan.summary_head.push_back(std::string(texts::kResultFiles));
  plan.summary_tail = {"", "", std::string(texts::kCoefficientsSetting)};
  plan.summary_tail.insert(plan.summary_tail.end(), coefficient_lines.begin(), coefficient_lines.end());
  return plan;
}

}  // namespace verdane::frontend
