// The agronomy and animal groups: one design generator per genetic model, an optional conditional
// program, then the diallel variance, heterosis and covariance programs.
#include <sstream>

#include "frontend/core/groups.h"
#include "frontend/core/texts.h"
#include "platform/paths.h"

namespace verdane::frontend {
namespace {

// Index 5 is the A model with random environments; the AMC model (index 5 with fixed
// environments) needs gen_amc, which the suite does not deliver.
const char* const kAgronomyGenerators[] = {
    "gen_add",     "gen_add_dom",     "gen_add_dom_epi",     "gen_add_dom_mat",     "gen_add_dom_mat_pat",
    "gen_add_env", "gen_add_dom_env", "gen_add_dom_epi_env", "gen_add_dom_mat_env", "gen_add_dom_mat_pat_env"};
// Indexed by the model number; the model count in kAnimalProfile must equal the number of entries,
// as CheckOptions and Plan rely on it to stay inside the array.
const char* const kAnimalGenerators[] = {"gen_sexlinked", "gen_sexlinked_mat", "gen_sexlinked_env",
                                         "gen_sexlinked_mat_env"};

// The first two entries are indexed by the condition kind (0 Step, 1 Final). The third takes the
// place of the variance program in a contribution analysis.
const char* const kDiallelCondition[] = {"cdn_diallel_step", "cdn_diallel_final", "contrib_diallel"};
// Variance, heterosis and covariance, first for the jackknife over blocks (0 to 2), then for cells
// (3 to 5), so the cell program stands three places after its block counterpart.
const char* const kDiallelAnalysis[] = {"fit_var_diallel_raw",  "fit_het_diallel_raw",  "fit_cov_diallel_raw",
                                        "fit_var_diallel_cell", "fit_het_diallel_cell", "fit_cov_diallel_cell"};

}  // namespace

// The 5 leading integers match the five design columns listed at the end, and the 10 models match
// the entries of kAgronomyGenerators; each pair has to change together.
const DiallelProfile kAgronomyProfile{"agronomy", 5, 10, kAgronomyGenerators, true, true,
                                      texts::AgronomyModelSentence, texts::kContributionStepHead, 5, "gen_amc", false,
                                      {{"Env", DesignRole::environment},
                                       {"Female", DesignRole::female},
                                       {"Male", DesignRole::male},
                                       {"Generation", DesignRole::generation},
                                       {"Block", DesignRole::block}}};
// Sex is a sixth design column, hence 6 leading integers. The fixed-only model is -1, which no
// accepted model number equals, so the null generator beside it is never used.
const DiallelProfile kAnimalProfile{"animal", 6, 4, kAnimalGenerators, false, false, texts::AnimalModelSentence,
                                    texts::kAnimalContributionStepHead, -1, nullptr, true,
                                    {{"Env", DesignRole::environment},
                                     {"Dam", DesignRole::dam},
                                     {"Sire", DesignRole::sire},
                                     {"Generation", DesignRole::generation},
                                     {"Block", DesignRole::block},
                                     {"Sex", DesignRole::sex}}};

// Model 5 of the agronomy group gives gen_amc when the environment is 0 and gen_add_env otherwise.
// The model number is used as an index without a check here, so the caller must have tested its
// range, as Plan does.
template <class Selection, Selection CSelectionOptions::*S, CAgronomyCoefficients CCoefficientOptions::*C>
Invocation CDiallelMethod<Selection, S, C>::GeneratorCommand() const {
  const bool fixed_only = m_nModel == m_profile.fixed_only_model && m_selection.m_nEnvironment == 0;
  Invocation command =
      LanguageCommand(fixed_only ? m_profile.fixed_only_generator : m_profile.generators[m_nModel], m_selection.m_nLanguage);
  // The generator's block question is answered from the options.
  if (m_profile.block_answer_argument)
    command.args.push_back("--block-effect=" + std::to_string(m_coefficients.m_nBlockEffect));
  return command;
}

// A selection record without m_bHet counts as heterosis not ticked. The test is made at compile
// time, which lets one template body serve both kinds of record.
template <class Selection, Selection CSelectionOptions::*S, CAgronomyCoefficients CCoefficientOptions::*C>
int CDiallelMethod<Selection, S, C>::Het() const {
  if constexpr (requires { m_selection.m_bHet; })
    return m_selection.m_bHet;
  else
    return 0;
}

// The number of leading integers comes from the profile, so one body splits files of five design
// codes and of six.
template <class Selection, Selection CSelectionOptions::*S, CAgronomyCoefficients CCoefficientOptions::*C>
int CDiallelMethod<Selection, S, C>::SplitDataFile(const std::string& dataPath) {
  return SplitCounted(dataPath, GenericRule(m_profile.leading_integers));
}

// With "wheat.bak", condition 0 gives the copy itself, kind 0 gives "wheat.COS" and kind 1
// "wheat.COF". A contribution analysis is accepted only with kind 1 and so reads the .COF file.
std::string ConditionalAnalysisFile(const std::string& bakPath, int condition, int conditionKind) {
  if (condition == 0) return bakPath;
  return stem_of(bakPath) + (conditionKind == 0 ? ".COS" : ".COF");
}

std::vector<std::string> JackknifeCoefficientLines(int blockEffect, int jackknifeKind, int jackknifeNumber,
                                                   int prediction) {
  return {std::string(texts::kBlockEffectHead) + (blockEffect == 1 ? "Yes." : "No"),
          std::string(texts::kJackknifeKindHead) + (jackknifeKind == 1 ? "Cell." : "Block."),
          std::string(texts::kJackknifeNumberHead) + std::to_string(jackknifeNumber) + ".",
          std::string(texts::kPredictionHead) + (prediction == 1 ? "LUP." : "AUP.")};
}

std::vector<std::string> ConditionalSection(int condition, int conditionKind, const std::string& analysisFile, int step,
                                            std::string_view contributionStepHead) {
  if (condition == 0) return {std::string(texts::kNoConditional)};
  std::vector<std::string> lines = {std::string(texts::kConditionalFileName), "\t " + analysisFile + ".",
                                    std::string(texts::kConditionalKind)};
  // Condition 2 has to be tested before the kind: a contribution analysis also carries kind 1 and
  // would otherwise be reported as a plain Final one.
  if (condition == 2) {
    lines.push_back(std::string(texts::kKindContribution));
    lines.push_back(std::string(contributionStepHead) + std::to_string(step) + ".");
  } else {
    lines.push_back(std::string(conditionKind == 1 ? texts::kKindFinal : texts::kKindStep));
    lines.push_back(std::string(texts::kConditionalStepHead) + std::to_string(step) + ".");
  }
  return lines;
}

// Both the model file and the plan's outputs take the name from here, so the file the programs are
// told to use and the one reported to the user agree.
template <class Selection, Selection CSelectionOptions::*S, CAgronomyCoefficients CCoefficientOptions::*C>
std::string CDiallelMethod<Selection, S, C>::AnalysisFile() const {
  return ConditionalAnalysisFile(m_strDataPath, m_selection.m_nCondition, m_selection.m_nConditionKind);
}

template <class Selection, Selection CSelectionOptions::*S, CAgronomyCoefficients CCoefficientOptions::*C>
std::string CDiallelMethod<Selection, S, C>::WriteModelFile() const {
  const auto& c = m_coefficients;
  std::ostringstream out;
  WriteJackknifeHead(out, m_strDataPath, c);
  out << c.m_nStep << '\n'
      << AnalysisFile() << '\n';
  if (m_profile.eighth_line) out << "0\n";
  return out.str();
}

template <class Selection, Selection CSelectionOptions::*S, CAgronomyCoefficients CCoefficientOptions::*C>
std::string CDiallelMethod<Selection, S, C>::CheckOptions() const {
  const auto& s = m_selection;
  const auto& c = m_coefficients;
  if (!InRange(m_nModel, 0, m_profile.model_count - 1)) return "There is no model number " + std::to_string(m_nModel) + ".";
  if (!InRange(s.m_nLanguage, 0, 1)) return "The language must be Chinese or English.";
  // This also makes sure that both records hold the same jackknife kind. Plan picks the programs
  // by the selection's copy while the model file carries the coefficients' copy, so a difference
  // would run programs that do not fit their parameters.
  if (std::string why = CheckJackknifeOptions(s, c); !why.empty()) return why;
  if (std::string why = CheckConditionalOptions(s, c, Het() != 0); !why.empty()) return why;
  if (Het() && !(m_nModel == 1 || m_nModel == 2))
    return "The heterosis analysis is offered for the AD and AD+AA models with fixed environments only (--model AD or "
           "--model AD+AA, --environment fixed).";
  if (s.m_bCov && !s.m_bVar && !Het())
    return "The covariance program reads what the variance or heterosis program leaves: tick Var or Het too.";
  // The check above lets Het alone stand in for Var; over cells (kind 1) that is not enough, so
  // Het with Cov is refused here unless Var is ticked.
  if (s.m_bCov && s.m_nJackknifeKind == 1 && !s.m_bVar && Het())
    return "The covariance program on cell means needs the estimates of the variance program: tick Var too.";
  return "";
}

// The order of the chain matters: the generator comes first, then the conditional program, and
// covariance comes last because it reads what variance or heterosis leaves. Var and Cov over cells
// without a condition give the generator, fit_var_diallel_cell and fit_cov_diallel_cell.
template <class Selection, Selection CSelectionOptions::*S, CAgronomyCoefficients CCoefficientOptions::*C>
RunPlan CDiallelMethod<Selection, S, C>::Plan() const {
  const auto& s = m_selection;
  const auto& c = m_coefficients;
  const int lang = s.m_nLanguage;
  const bool block = s.m_nJackknifeKind == 0;
  const std::string stem = Stem();
  RunPlan plan;
  plan.parameter_files.push_back({"model1.txt", WriteModelFile()});

  // The range is tested again because GeneratorCommand indexes an array with the model number; a
  // number outside it yields a chain without a generator.
  if (m_nModel >= 0 && m_nModel < m_profile.model_count)
    plan.chain.push_back(GeneratorCommand());
  // Only kinds 0 and 1 may index the array here, since its third entry is the contribution
  // program, which is chosen below.
  if (s.m_nCondition != 0 && s.m_nConditionKind >= 0 && s.m_nConditionKind <= 1)
    plan.chain.push_back(LanguageCommand(kDiallelCondition[s.m_nConditionKind], lang));
  // Blocks can be tested before the contribution case because CheckConditionalOptions accepts a
  // contribution analysis only with the jackknife over cells.
  if (s.m_bVar == 1) {
    if (block)
      plan.chain.push_back(LanguageCommand(kDiallelAnalysis[0], lang));
    else if (s.m_nCondition == 2)
      plan.chain.push_back(LanguageCommand(kDiallelCondition[2], lang));
    else
      plan.chain.push_back(LanguageCommand(kDiallelAnalysis[3], lang));
  }
  if (Het() == 1) plan.chain.push_back(LanguageCommand(kDiallelAnalysis[block ? 1 : 4], lang));
  if (s.m_bCov == 1 && (s.m_bVar != 0 || Het() != 0))
    plan.chain.push_back(LanguageCommand(kDiallelAnalysis[block ? 2 : 5], lang));

  plan.delete_after = {stem + ".MAT", stem + ".DAT", m_strDataPath};
  plan.outputs = {stem + ".cgb"};
  // Listed only with a condition: without one, AnalysisFile returns the data copy, which
  // delete_after has just marked for removal.
  if (s.m_nCondition != 0) plan.outputs.push_back(AnalysisFile());

  // A contribution analysis has its own result name: the stem "wheat" gives "wheatC.VAR" instead
  // of "wheat.VAR".
  if (s.m_bVar == 1) plan.results.push_back({{s.m_nCondition == 2 ? stem + "C.VAR" : stem + ".VAR"}});
  if (Het() == 1) plan.results.push_back({{stem + ".PRE"}});
  if (s.m_bCov == 1) plan.results.push_back({{stem + ".COV"}});

  plan.write_summary = true;
  plan.summary_path = stem + ".VDN";
  plan.summary_head = SourceLines(SourceName(), s.m_nAccepted, s.m_nRejected);
  plan.summary_head.push_back(std::string(texts::kModelHead) + std::string(m_profile.model_sentence(m_nModel)));
  plan.summary_head.push_back("");
  plan.summary_head.push_back(std::string(texts::kResultFiles));
  auto& t = plan.summary_tail;
  t = {"", "", std::string(texts::kCoefficientsSetting)};
  for (auto& line : JackknifeCoefficientLines(c.m_nBlockEffect, c.m_nJackknifeKind, c.m_nJackknifeNumber, c.m_nPrediction))
    t.push_back(std::move(line));
  t.push_back("");
  for (auto& line : ConditionalSection(s.m_nCondition, s.m_nConditionKind, AnalysisFile(), c.m_nStep,
                                       m_profile.contribution_step_head))
    t.push_back(std::move(line));
  return plan;
}

// The member bodies stand in this source file, so other files can link only to the instantiations
// named here. Another selection record would need its own line.
template class CDiallelMethod<CAgronomySelection, &CSelectionOptions::agronomy, &CCoefficientOptions::agronomy>;
template class CDiallelMethod<CAnimalSelection, &CSelectionOptions::animal, &CCoefficientOptions::animal>;

std::string FloatText(double value) {
  std::ostringstream out;
  out << value;
  return out.str();
}

}  // namespace verdane::frontend
