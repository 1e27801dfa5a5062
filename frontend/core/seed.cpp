// The seed group: a seed-model generator, then the seed (or, for ADM(3n), the diallel) programs,
// or the correlation of seed traits with agronomic traits.
#include <algorithm>
#include <sstream>

#include "frontend/core/groups.h"
#include "frontend/core/texts.h"
#include "platform/paths.h"

namespace verdane::frontend {
namespace {

// Indexed by m_nModel, 0 to 5, so the order of the names is part of the model numbering.
const char* const kSeedGenerators[] = {"gen_seed_triploid",         "gen_seed_emb_end",
                                       "gen_seed_diploid_cyt_mat",  "gen_seed_triploid_cyt_mat",
                                       "gen_seed_emb_end_mat",      "gen_seed_emb_end_cyt_mat"};
// Slots 0 and 1 are picked by m_nConditionKind, slot 2 is the contribution program. The diallel
// table below keeps the same order, so Plan can switch tables with one pointer.
const char* const kSeedCondition[] = {"cdn_seed_step", "cdn_seed_final", "contrib_seed"};
const char* const kDiallelCondition[] = {"cdn_diallel_step", "cdn_diallel_final", "contrib_diallel"};
// Slots 0 to 2 serve the block jackknife and 3 to 5 the cell jackknife, each run in the order
// variance, heterosis, covariance. The covariance of the cell kind is therefore slot 5.
const char* const kSeedAnalysis[] = {"fit_var_seed_raw",  "fit_het_seed_raw",  "fit_cov_seed_raw",
                                     "fit_var_seed_cell", "fit_het_seed_cell", "fit_cov_seed_cell"};
// This table shares the slot numbers of kSeedAnalysis. Through the shared pointer Plan reads slots
// 0, 2, 3 and 5; the heterosis program it takes from kSeedAnalysis directly.
const char* const kDiallelAnalysis[] = {"fit_var_diallel_raw",  "",  "fit_cov_diallel_raw",
                                        "fit_var_diallel_cell", "", "fit_cov_diallel_cell"};
constexpr const char* kCorrelation = "fit_cov_seed_agro";

bool offers_het(int model) { return model == 2 || model == 3; }

}  // namespace

int CSeedMethod::SplitDataFile(const std::string& dataPath) {
  // Five whole-number fields, matching the five design columns of DataLayout; the traits after
  // them may carry a sign, and no closing field is expected.
  return SplitCounted(dataPath, GenericRule(5));
}

HeaderLayout CSeedMethod::DataLayout() const {
  return {Name(),
          "",
          {{"Year", DesignRole::environment},
           {"Female", DesignRole::female},
           {"Male", DesignRole::male},
           {"Cross", DesignRole::generation},
           {"Block", DesignRole::block}},
          false};
}

// The contribution analysis of the seed models asks one contrast coefficient per parent.
std::string CSeedMethod::CheckDataFile() {
  // Cleared before the early return, so a count from an earlier data file or selection cannot
  // survive into Plan.
  m_parents = {};
  // These are the conditions under which Plan writes answers for contrib_seed: condition 2, a
  // model other than the diallel, and no correlation. Keep the two tests in step, since Plan
  // relies on the count made here.
  if (m_selection.m_nCondition != 2 || m_nModel == 0 || m_selection.m_nSeedTraits != 0) return "";
  const auto rows = ReadFieldRows(m_strDataPath);
  // Without a record the contrast has no parents to fit: the file is refused for what it lacks.
  if (rows.size() < 2) return texts::NoRecord(SourceName());
  // Columns 1 and 2, counted from 0, are Female and Male in DataLayout.
  m_parents = CountCodes(rows, {1, 2});
  const auto& contrast = m_coefficients.m_contributionContrast;
  // An empty contrast passes, because Plan fills it with zeros. A given one must match exactly: 6
  // coefficients for 7 parents are refused.
  if (!contrast.empty() && static_cast<int>(contrast.size()) != m_parents.distinct)
    return "--contribution-contrast gives " + std::to_string(contrast.size()) +
           " coefficients, but the data hold " + std::to_string(m_parents.distinct) +
           " parents: give one coefficient per parent, in the order of the parent codes.";
  return "";
}

void CSeedMethod::TakeCoefficients(const CCoefficientOptions& o) {
  m_coefficients = o.seed;
  // The reset happens while the options are taken over, so CheckOptions, the model file and the
  // summary agree on 0. It reads m_nModel, which must be set before this call.
  if (m_nModel == 0 || m_nModel == 1) m_coefficients.m_nMaternalCov = 0;
}

std::string CSeedMethod::AnalysisFile() const {
  return ConditionalAnalysisFile(m_strDataPath, m_selection.m_nCondition, m_selection.m_nConditionKind);
}

std::string CSeedMethod::WriteModelFile() const {
  const auto& c = m_coefficients;
  std::ostringstream out;
  // The shared jackknife lines come first, then this group's own. The programs get bare values in
  // a fixed order, so a line added or moved here shifts the meaning of those after it.
  WriteJackknifeHead(out, m_strDataPath, c);
  out << c.m_nMaternalCov << '\n'
      << c.m_nStep << '\n'
      << AnalysisFile() << '\n'
      << c.m_nSeedTraits << '\n'
      << "1\n";
  return out.str();
}

std::string CSeedMethod::CheckOptions() const {
  const auto& s = m_selection;
  const auto& c = m_coefficients;
  // Checked first, because the later tests and messages take the model number as valid.
  if (!InRange(m_nModel, 0, 5)) return "There is no seed model number " + std::to_string(m_nModel) + ".";
  if (!InRange(s.m_nLanguage, 0, 1)) return "The language must be Chinese or English.";
  if (!InRange(c.m_nMaternalCov, -1, 1)) return "An option holds a value outside its choices.";
  if (std::string why = CheckJackknifeOptions(s, c); !why.empty()) return why;
  // The count is held twice: Plan branches on the one in the selection, while the model file and
  // the summary print the one in the coefficients. They must agree, or a run could be planned as a
  // correlation and described to its program as something else.
  if (!InRange(s.m_nSeedTraits, 0, 100) || s.m_nSeedTraits != c.m_nSeedTraits)
    return "The number of seed traits must lie in 0 to 100.";
  // A correlation is judged entirely in this branch and returns from it, so the conditional and
  // heterosis tests below do not apply to it.
  if (s.m_nSeedTraits != 0) {
    if (!offers_het(m_nModel)) return "The correlation with agronomic traits is offered for the GoCGm models only (--model GoCGm2n or --model "
             "GoCGm3n).";
    if (s.m_nCondition != 0) return "The correlation with agronomic traits runs without a conditional analysis.";
    if (s.m_nJackknifeKind != 1) return "The correlation with agronomic traits runs with the jackknife kind Cell.";
    if (c.m_nMaternalCov != 0)
      return "The correlation with agronomic traits does not estimate the covariance between seed and maternal effects.";
    return "";
  }
  if (std::string why = CheckConditionalOptions(s, c, s.m_bHet != 0); !why.empty()) return why;
  if (s.m_bHet && !offers_het(m_nModel)) return "The heterosis analysis is offered for the GoCGm models only (--model GoCGm2n or --model GoCGm3n).";
  // Plan puts the covariance program after the variance and heterosis programs for the same
  // reason, and leaves it out of the chain when neither is ticked.
  if (s.m_bCov && !s.m_bVar && !s.m_bHet)
    return "The covariance program reads what the variance or heterosis program leaves: tick Var or Het too.";
  return "";
}

RunPlan CSeedMethod::Plan() const {
  const auto& s = m_selection;
  const auto& c = m_coefficients;
  const int lang = s.m_nLanguage;
  const int m = m_nModel;
  // Jackknife kind 0 selects the first half of the analysis tables, another kind the second half.
  const bool block = s.m_nJackknifeKind == 0;
  const bool diallel = m == 0;
  const std::string stem = Stem();
  RunPlan plan;
  plan.parameter_files.push_back({"model1.txt", WriteModelFile()});
  // The generator comes before the analyses. The range test guards the table index for a Plan made
  // without CheckOptions.
  if (m >= 0 && m <= 5) plan.chain.push_back(LanguageCommand(kSeedGenerators[m], lang));
  const bool correlation = s.m_nSeedTraits != 0;
  if (correlation) {
    plan.chain.push_back(LanguageCommand(kCorrelation, lang));
    // fit_cov_seed_agro writes "<stem>.COV". The correlation summary names no result file; the
    // caller still learns of the report.
    plan.results.push_back({{stem + ".COV"}, false});
  } else {
    const char* const* analysis = diallel ? kDiallelAnalysis : kSeedAnalysis;
    const char* const* condition = diallel ? kDiallelCondition : kSeedCondition;
    // The conditional step runs ahead of the analyses. The kind is range-checked here because it
    // indexes the table, where slot 2 holds the contribution program.
    if (s.m_nCondition != 0 && s.m_nConditionKind >= 0 && s.m_nConditionKind <= 1)
      plan.chain.push_back(LanguageCommand(condition[s.m_nConditionKind], lang));
    // With the cell jackknife, condition 2 puts the contribution program in the place of the
    // variance program. For a diallel model the same branch yields contrib_diallel through the
    // table pointer.
    if (s.m_bVar) {
      if (block)
        plan.chain.push_back(LanguageCommand(analysis[0], lang));
      else if (s.m_nCondition == 2)
        plan.chain.push_back(LanguageCommand(condition[2], lang));
      else
        plan.chain.push_back(LanguageCommand(analysis[3], lang));
    }
    if (s.m_bHet) plan.chain.push_back(LanguageCommand(kSeedAnalysis[block ? 1 : 4], lang));
    // Slot 2 or 5 by jackknife kind: a cell run with Var and Cov ticked and no condition chains
    // slot 3, then slot 5.
    if (s.m_bCov && (s.m_bVar || s.m_bHet)) plan.chain.push_back(LanguageCommand(analysis[block ? 2 : 5], lang));
    if (s.m_bVar) plan.results.push_back({{s.m_nCondition == 2 ? stem + "C.VAR" : stem + ".VAR"}});
    if (s.m_bHet) plan.results.push_back({{stem + ".PRE"}});
    if (s.m_bCov) plan.results.push_back({{stem + ".COV"}});
  }
  plan.delete_after = {stem + ".MAT", stem + ".DAT", m_strDataPath};
  plan.outputs = {stem + ".cgb"};
  // The conditional analysis file is listed as an output only when a conditional analysis runs,
  // which a correlation never has.
  if (!correlation && s.m_nCondition != 0) plan.outputs.push_back(AnalysisFile());
  if (!correlation && !diallel && s.m_nCondition == 2) {
    // No contrast given: every coefficient 0, one for each parent in the data (the design numbers
    // the parents present, whatever their codes).
    std::vector<double> contrast = c.m_contributionContrast;
    // The count comes from CheckDataFile, which must have run before Plan. With 7 parents in the
    // data the vector becomes seven 0.0 values.
    if (contrast.empty()) contrast.assign(static_cast<std::size_t>(m_parents.distinct), 0.0);
    // Answers are keyed by program name, so the key is taken from the same table slot that the
    // chain uses.
    plan.answers[kSeedCondition[2]] = AnswerLines(contrast);
  }

  plan.write_summary = true;
  plan.summary_path = stem + ".VDN";
  plan.summary_head = SourceLines(SourceName(), s.m_nAccepted, s.m_nRejected);
  plan.summary_head.push_back(std::string(texts::kModelHead) + std::string(texts::SeedModelSentence(m)));
  plan.summary_head.push_back("");
  plan.summary_head.push_back(std::string(texts::kResultFiles));
  auto& t = plan.summary_tail;
  if (correlation) {
    // A correlation has its own short summary tail; the jackknife and covariance lines of the
    // other branch do not appear in it.
    t = {std::string(texts::kMaternalEstimated), std::to_string(c.m_nSeedTraits) + std::string(texts::kSeedTraitsTail),
         ""};
  } else {
    t = {"", "", std::string(texts::kCoefficientsSetting)};
    for (auto& line :
         JackknifeCoefficientLines(c.m_nBlockEffect, c.m_nJackknifeKind, c.m_nJackknifeNumber, c.m_nPrediction))
      t.push_back(std::move(line));
    // The covariance option may be -1, 0 or 1; both non-zero values are reported as Yes.
    t.insert(t.end(), {std::string(texts::kMaternalCovHead) + (c.m_nMaternalCov != 0 ? "Yes." : "No."), "",
                       std::string(texts::kMaternalNotEstimated), ""});
  }
  // For a correlation the condition is passed as 0, whatever the selection holds.
  for (auto& line : ConditionalSection(correlation ? 0 : s.m_nCondition, s.m_nConditionKind, AnalysisFile(), c.m_nStep,
                                       texts::kContributionStepHead))
    t.push_back(std::move(line));
  return plan;
}

}  // namespace verdane::frontend
