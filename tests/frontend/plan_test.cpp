// The plans of the method groups: the chain of programs for every option combination the options
// dialogs describe, the parameter files and the run summaries.
#include <gtest/gtest.h>

#include <algorithm>
#include <map>
#include <memory>
#include <sstream>

#include "frontend/core/command_line.h"
#include "frontend/core/groups.h"
#include "helpers.h"

namespace verdane::frontend {
namespace {

// A group after "Run": the options as verdane-run reads them, the .bak path of /d/trial.txt, and
// the counts of a split with 12 accepted and 3 rejected lines.
struct Planned {
  // Empty means the run was planned. When it is set, plan is still default-constructed, and group
  // is null if the command line itself was refused, so the tests check error before they look at
  // the plan.
  std::string error;  // from the command line or the option check
  std::unique_ptr<CAnalysisMethod> group;
  RunPlan plan;
};

// Takes a command line from its words to its plan without starting a program. args is taken by
// value because the document path is appended to it, so the callers' tables stay unchanged and
// their rows list only the group and its options.
Planned PlanFor(std::vector<std::string> args) {
  Planned result;
  args.push_back("/d/trial.txt");
  RunCommand command;
  result.error = ParseRunCommand(args, command);
  // The return has to come before make(): the lines below dereference command.group and read the
  // records, which are only used once the command line was accepted.
  if (!result.error.empty()) return result;
  result.group = command.group->make();
  CAnalysisMethod& g = *result.group;
  // The model index and both records go in before CheckOptions and Plan, since both judge the
  // group by its own members and take no arguments.
  g.m_nModel = command.model_index;
  g.TakeSelection(command.records.GetSelection());
  g.TakeCoefficients(command.records.GetCoefficients());
  g.m_strSourcePath = "/d/trial.txt";
  // A group that works on a document gets the .bak path as its data file, the others read the .txt
  // itself. Either way the stem is /d/trial, which the golden files and the summary path rely on.
  g.SetDataFile(g.UsesDocument() ? "/d/trial.bak" : "/d/trial.txt");
  // The second place a run can be refused: single options and their ranges or combinations may
  // fail in the parser or here, and both messages end up in the same field, so the refusal table
  // need not say which stage spoke.
  result.error = g.CheckOptions();
  if (!result.error.empty()) return result;
  // The counts the split would have stored.
  if (auto* a = dynamic_cast<CAgronomyMethod*>(&g)) a->m_selection.m_nAccepted = 12, a->m_selection.m_nRejected = 3;
  // The comma operator keeps both assignments under the one if, so a failed cast skips the two
  // together. A group that matches none of these casts, such as the linkage map or the microarray,
  // is planned with whatever it was made with.
  if (auto* a = dynamic_cast<CAnimalMethod*>(&g)) a->m_selection.m_nAccepted = 12, a->m_selection.m_nRejected = 3;
  if (auto* s = dynamic_cast<CSeedMethod*>(&g)) s->m_selection.m_nAccepted = 12, s->m_selection.m_nRejected = 3;
  // This group holds two selection records, m_selection and m_selectionR. Both get the same
  // counts, so a summary shows 12 and 3 whichever of them the chosen model uses.
  if (auto* t = dynamic_cast<CTrialMethod*>(&g)) {
    t->m_selection.m_nAccepted = t->m_selectionR.m_nAccepted = 12;
    t->m_selection.m_nRejected = t->m_selectionR.m_nRejected = 3;
  }
  if (auto* q = dynamic_cast<CQtlMethod*>(&g)) q->m_selection.m_nAccepted = 12, q->m_selection.m_nRejected = 3;
  if (auto* c = dynamic_cast<CClusterMethod*>(&g)) c->m_selection.m_nAccepted = 12, c->m_selection.m_nRejected = 3;
  if (auto* c = dynamic_cast<CGermplasmMethod*>(&g)) c->m_selection.m_nAccepted = 12, c->m_selection.m_nRejected = 3;
  // Plan comes last because it works from the group's state at this moment; counts set afterwards
  // would be absent from a text built here.
  result.plan = g.Plan();
  return result;
}

// Flattens each step to one string, the program and its arguments joined by single blanks, in the
// order the programs run: program gen_amc with argument c becomes "gen_amc c". This lets a whole
// chain be compared as a plain list of strings.
std::vector<std::string> ChainOf(const RunPlan& plan) {
  std::vector<std::string> chain;
  for (const auto& step : plan.chain) {
    std::string line = step.program;
    for (const auto& arg : step.args) line += " " + arg;
    chain.push_back(line);
  }
  return chain;
}

// The first program of the chain the suite does not deliver, or "".
std::string UndeliveredIn(const RunPlan& plan) {
  // Stops at the first hit, so a chain with two undelivered programs reports only the earlier one.
  // Only the program name is looked up, never its arguments, which is why an expected "gen_amc"
  // has no " c" behind it.
  for (const auto& step : plan.chain)
    if (!IsDelivered(step.program)) return step.program;
  return "";
}

// One row of the chain table. undelivered defaults to "", so a row with two initializers also
// claims that the suite delivers each program of its chain.
struct ChainCase {
  std::vector<std::string> args;
  std::vector<std::string> chain;
  std::string undelivered = "";  // the program that makes the run refused
};

// Compares complete chains in order, so a program that is added, dropped or moved fails its row.
// The rows with nothing but a group name pin that group's defaults; changing a default shows up
// there first.
TEST(Chains, EveryOptionCombinationStartsItsPrograms) {
  // In the rows below a jackknife over blocks turns the _cell programs into _raw ones. A condition
  // puts a cdn_ program after the generator, and a contribution run ends in a contrib_ program in
  // place of the fits. Chinese adds the argument c, directly after the program name; English adds
  // none, except for core, which gets e. With --no-var and --no-het the AD model keeps only
  // gen_add_dom: the default covariances go too, while asking for them with --cov is refused.
  const std::vector<ChainCase> cases = {
      // agronomy
      {{"agronomy"}, {"gen_add_dom_mat", "fit_var_diallel_cell", "fit_cov_diallel_cell"}},
      {{"agronomy", "--model", "AD", "--block-effect", "yes", "--jackknife-kind", "block"},
       {"gen_add_dom", "fit_var_diallel_raw", "fit_het_diallel_raw", "fit_cov_diallel_raw"}},
      {{"agronomy", "--model", "AD+AA", "--condition", "yes", "--language", "english"},
       {"gen_add_dom_epi", "cdn_diallel_step", "fit_var_diallel_cell", "fit_het_diallel_cell", "fit_cov_diallel_cell"}},
      {{"agronomy", "--condition", "contribution"},
       {"gen_add_dom_mat", "cdn_diallel_final", "contrib_diallel"}},
      {{"agronomy", "--condition", "yes", "--condition-kind", "final"},
       {"gen_add_dom_mat", "cdn_diallel_final", "fit_var_diallel_cell", "fit_cov_diallel_cell"}},
      {{"agronomy", "--model", "AMC", "--language", "chinese"},
       {"gen_amc c", "fit_var_diallel_cell c", "fit_cov_diallel_cell c"}, "gen_amc"},
      {{"agronomy", "--model", "AMC"}, {"gen_amc", "fit_var_diallel_cell", "fit_cov_diallel_cell"}, "gen_amc"},
      {{"agronomy", "--model", "AD", "--no-var", "--no-het"}, {"gen_add_dom"}},
      {{"agronomy", "--model", "AD", "--no-var", "--block-effect", "yes", "--jackknife-kind", "block"},
       {"gen_add_dom", "fit_het_diallel_raw", "fit_cov_diallel_raw"}},
      {{"agronomy", "--model", "A"}, {"gen_add", "fit_var_diallel_cell", "fit_cov_diallel_cell"}},
      {{"agronomy", "--model", "A", "--environment", "random", "--language", "chinese"},
       {"gen_add_env c", "fit_var_diallel_cell c", "fit_cov_diallel_cell c"}},
      {{"agronomy", "--model", "ADMP", "--environment", "random"},
       {"gen_add_dom_mat_pat_env", "fit_var_diallel_cell", "fit_cov_diallel_cell"}},
      {{"agronomy", "--model", "AD+AA", "--environment", "random", "--no-het"},
       {"gen_add_dom_epi_env", "fit_var_diallel_cell", "fit_cov_diallel_cell"}},
      {{"agronomy", "--model", "E-AD"}, {"gen_add_dom_env", "fit_var_diallel_cell", "fit_cov_diallel_cell"}},
      // heterosis goes with the fixed-environment AD and AD+AA models only
      {{"agronomy", "--model", "AD", "--environment", "random"},
       {"gen_add_dom_env", "fit_var_diallel_cell", "fit_cov_diallel_cell"}},
      // animal
      // (the sex-linked generators are told the answer to their block question)
      {{"animal"}, {"gen_sexlinked --block-effect=0", "fit_var_diallel_cell", "fit_cov_diallel_cell"}},
      {{"animal", "--model", "SEXM", "--language", "chinese"},
       {"gen_sexlinked_mat c --block-effect=0", "fit_var_diallel_cell c", "fit_cov_diallel_cell c"},
       "gen_sexlinked_mat"},
      {{"animal", "--environment", "random"},
       {"gen_sexlinked_env --block-effect=0", "fit_var_diallel_cell", "fit_cov_diallel_cell"}},
      {{"animal", "--model", "SEXM", "--environment", "random"},
       {"gen_sexlinked_mat_env --block-effect=0", "fit_var_diallel_cell", "fit_cov_diallel_cell"}},
      {{"animal", "--block-effect", "yes", "--jackknife-kind", "block", "--condition", "yes"},
       {"gen_sexlinked --block-effect=1", "cdn_diallel_step", "fit_var_diallel_raw", "fit_cov_diallel_raw"}},
      {{"animal", "--no-var"}, {"gen_sexlinked --block-effect=0"}},
      // seed
      {{"seed"}, {"gen_seed_emb_end", "fit_var_seed_cell", "fit_cov_seed_cell"}},
      {{"seed", "--model", "GoCGm2n"},
       {"gen_seed_diploid_cyt_mat", "fit_var_seed_cell", "fit_het_seed_cell", "fit_cov_seed_cell"}},
      {{"seed", "--model", "GoCGm2n", "--no-var", "--block-effect", "yes", "--jackknife-kind", "block"},
       {"gen_seed_diploid_cyt_mat", "fit_het_seed_raw", "fit_cov_seed_raw"}},
      {{"seed", "--model", "GoCGm2n", "--no-var"},
       {"gen_seed_diploid_cyt_mat", "fit_het_seed_cell", "fit_cov_seed_cell"}},
      {{"seed", "--model", "GoCGm3n", "--seed-traits", "4", "--language", "chinese"},
       {"gen_seed_triploid_cyt_mat c", "fit_cov_seed_agro c"}},
      {{"seed", "--model", "GoCGm2n", "--condition", "contribution"},
       {"gen_seed_diploid_cyt_mat", "cdn_seed_final", "contrib_seed"}},
      {{"seed", "--model", "GoGeCGm", "--condition", "yes", "--condition-kind", "final"},
       {"gen_seed_emb_end_cyt_mat", "cdn_seed_final", "fit_var_seed_cell", "fit_cov_seed_cell"}},
      {{"seed", "--model", "GoGeGm", "--condition", "yes"},
       {"gen_seed_emb_end_mat", "cdn_seed_step", "fit_var_seed_cell", "fit_cov_seed_cell"}},
      {{"seed", "--model", "ADM3n", "--block-effect", "yes", "--jackknife-kind", "block"},
       {"gen_seed_triploid", "fit_var_diallel_raw", "fit_cov_diallel_raw"},
       "gen_seed_triploid"},
      {{"seed", "--model", "ADM3n", "--condition", "yes"},
       {"gen_seed_triploid", "cdn_diallel_step", "fit_var_diallel_cell", "fit_cov_diallel_cell"},
       "gen_seed_triploid"},
      // regional trial
      {{"trial"}, {"gen_trial_factorial", "trial_single", "trial_weighted"}},
      {{"trial", "--model", "Treat", "--no-multiple", "--language", "chinese"},
       {"gen_trial_factorial c", "trial_single c"}},
      {{"trial", "--model", "Treat", "--no-singular"}, {"gen_trial_factorial"}},
      {{"trial", "--model", "TreatR"}, {"gen_trial_factorial_rand", "trial_varcomp", "trial_covcomp"}},
      {{"trial", "--model", "TreatR", "--no-cov"}, {"gen_trial_factorial_rand", "trial_varcomp"}},
      {{"trial", "--model", "Test", "--no-singular"}, {"gen_trial_plain"}, "gen_trial_plain"},
      {{"trial", "--model", "TestR"},
       {"gen_trial_plain_rand", "trial_varcomp", "trial_covcomp"},
       "gen_trial_plain_rand"},
      // QTL data: never a language argument
      {{"qtl"}, {"gen_qtl", "qtl_ratios", "cdn_qtl_step", "cdn_qtl_final"}},
      {{"qtl", "--no-cond-step"}, {"gen_qtl", "qtl_ratios", "cdn_qtl_final"}},
      // cluster: English by default, like every other group on the command line
      {{"cluster"}, {"gen_popclass", "popclass_fit"}},
      {{"cluster", "--language", "chinese"}, {"gen_popclass c", "popclass_fit c"}},
      {{"cluster", "--intermediate"}, {"gen_popclass_out"}, "gen_popclass_out"},
      // germplasm, linkage map, microarray
      {{"germplasm"}, {"core e"}},
      {{"germplasm", "--language", "chinese"}, {"core c"}},
      {{"linkage"}, {"Tessary"}},
      {{"microarray"}, {"microarray"}},
      {{"microarray", "--method", "t-test"}, {"ttgene"}, "ttgene"},
  };
  // The words of the row are joined into args only for the failure messages, so a failure names
  // the command line that caused it.
  for (const auto& c : cases) {
    std::string args;
    for (const auto& a : c.args) args += a + " ";
    Planned p = PlanFor(c.args);
    // An ASSERT here because a refused row has an empty plan and the two comparisons would add
    // only noise. It ends the whole test, so later rows are not tried; a wrong chain, by contrast,
    // lets the loop go on.
    ASSERT_EQ(p.error, "") << args;
    EXPECT_EQ(ChainOf(p.plan), c.chain) << args;
    EXPECT_EQ(UndeliveredIn(p.plan), c.undelivered) << args;
  }
}

// Ties the help text to the plans: a program that a planned run needs and IsDelivered denies must
// be named in the help of its group. The models come from MethodGroups(), so a new model is
// covered without a change here.
TEST(Chains, TheHelpOfAGroupNamesEveryProgramItsRunsNeedThatTheSuiteLacks) {
  for (const auto& group : MethodGroups()) {
    std::vector<std::vector<std::string>> runs;
    for (const auto& model : group.models)
      for (const char* environment : {"fixed", "random"}) {
        std::vector<std::string> args = {group.name, "--model", model.name};
        // Only these two groups are given the option. For the others both passes of the
        // environment loop plan the same command line, which does not alter the outcome.
        if (group.name == "agronomy" || group.name == "animal") args.insert(args.end(), {"--environment", environment});
        runs.push_back(args);
      }
    // This chain and the t-test below hang on an option other than the model, so the loop over the
    // models does not reach them. Any further chain of that sort has to be added by hand to be
    // compared with the help.
    if (group.name == "cluster") runs.push_back({"cluster", "--intermediate"});
    if (group.name == "microarray") runs.push_back({"microarray", "--method", "t-test"});
    const std::string help = RunHelpText(group.name);
    for (const auto& args : runs) {
      Planned p = PlanFor(args);
      // The AMC model with a random environment is one of these: it has no chain to look at, and
      // the refusal table below checks its message.
      if (!p.error.empty()) continue;  // a combination the options refuse
      const std::string missing = UndeliveredIn(p.plan);
      if (!missing.empty()) EXPECT_NE(help.find(missing), std::string::npos) << group.name << ": " << missing;
    }
  }
}

// message_part is a piece of the expected message, not the whole of it, so the wording around it
// can change without touching the table.
struct RefusalCase {
  std::vector<std::string> args;
  std::string message_part;
};

// Counterpart of the chain table: these command lines must end in an error. Small differences
// matter. Agronomy AD with only --no-var is refused, yet with a block effect and a jackknife over
// blocks the same --no-var is accepted and runs fit_het_diallel_raw and fit_cov_diallel_raw.
TEST(Chains, CombinationsWhoseChainCannotWorkAreRefused) {
  // The range rows sit just outside their limits: 10 and 0 for 1 to 9, 0.04 and 0.96 for 0.05 to
  // 0.95, 101 for 1 to 100. A limit that is moved by one step therefore shows. Rows with a longer
  // text also check that the message names the options that would settle the matter.
  const std::vector<RefusalCase> cases = {
      {{"agronomy", "--model", "AD", "--no-var"}, "tick Var"},
      {{"agronomy", "--model", "ADM", "--het"},
       "AD and AD+AA models with fixed environments only (--model AD or --model AD+AA, --environment fixed)."},
      {{"agronomy", "--model", "AD", "--environment", "random", "--het"},
       "(--model AD or --model AD+AA, --environment fixed)"},
      {{"agronomy", "--jackknife-kind", "block"},
       "A jackknife over blocks needs data with a block effect (--block-effect yes;"},
      {{"agronomy", "--jackknife-kind", "block"}, "jackknife over cells (--jackknife-kind cell)."},
      {{"seed", "--jackknife-kind", "block"}, "(--block-effect yes;"},
      {{"agronomy", "--no-var", "--cov"}, "tick Var or Het"},
      {{"animal", "--no-var", "--cov"}, "tick Var or Het"},
      {{"seed", "--no-var", "--cov"}, "tick Var or Het"},
      {{"seed", "--model", "GoCGm3n", "--seed-traits", "4", "--block-effect", "yes", "--jackknife-kind", "block"},
       "jackknife kind Cell"},
      {{"seed", "--model", "GoCGm3n", "--seed-traits", "4", "--maternal-cov", "yes"}, "maternal"},
      {{"agronomy", "--condition", "contribution", "--cov"}, "contribution"},
      {{"agronomy", "--condition", "contribution", "--condition-kind", "step"}, "Final"},
      {{"agronomy", "--model", "AMC", "--environment", "random"}, "random environment"},
      {{"agronomy", "--jackknife-number", "10"}, "1 to 9"},
      {{"agronomy", "--step", "0"}, "1 to 9"},
      {{"agronomy", "--model", "XYZ"}, "no model"},
      {{"agronomy", "--colour", "red"}, "no option --colour"},
      {{"animal", "--het"}, "no option --het"},
      {{"seed", "--model", "GoGe", "--seed-traits", "2"}, "does not belong"},
      {{"seed", "--model", "GoGe", "--het"}, "offered for the GoCGm models only (--model GoCGm2n or --model GoCGm3n)."},
      {{"seed", "--model", "GoCGm2n", "--condition", "contribution", "--het"}, "contribution"},
      {{"trial", "--model", "Treat", "--no-singular", "--multiple"}, "Singular traits"},
      {{"trial", "--model", "TreatR", "--no-var", "--cov"}, "tick Var"},
      {{"trial", "--model", "Treat", "--var"}, "does not belong"},
      {{"qtl", "--no-cond-step", "--step", "3"}, "cond-step"},
      {{"cluster", "--data-status", "balanced", "--cluster-kind", "not-fast"}, "fast cluster"},
      {{"germplasm", "--proportion", "0.04"}, "0.05 to 0.95"},
      {{"germplasm", "--proportion", "0.96"}, "0.05 to 0.95"},
      {{"germplasm", "--beta", "-0.5"}, "wpgma"},
      {{"linkage", "--distance", "1.5"}, "0 to 1"},
      {{"microarray", "--replication", "no", "--jackknife-kind", "replication"}, "replicated"},
      {{"microarray", "--jackknife-number", "101"}, "1 to 100"},
  };
  for (const auto& c : cases) {
    std::string args;
    for (const auto& a : c.args) args += a + " ";
    Planned p = PlanFor(c.args);
    // An accepted combination fails here as well: its error is "", and a non-empty message_part is
    // never found in an empty string.
    EXPECT_NE(p.error.find(c.message_part), std::string::npos) << args << "gave: \"" << p.error << "\"";
  }
}

// Reads an expected text from the test data directory. An empty text is reported under its file
// name, so it is not mistaken for a difference in layout.
std::string Golden(const std::string& name) {
  std::string text = testing::ReadFile(std::string(VERDANE_FRONTEND_DATA) + "/" + name);
  EXPECT_FALSE(text.empty()) << name;
  // The golden files write @STEM@ where the path of the data file without its extension stands; 6
  // is the length of that marker. The search starts again from the front each time and ends
  // because /d/trial does not contain the marker.
  for (auto pos = text.find("@STEM@"); pos != std::string::npos; pos = text.find("@STEM@"))
    text.replace(pos, 6, "/d/trial");
  return text;
}

// The summary as it reads when every result the options call for was written.
std::string SummaryWithAllResults(const RunPlan& plan) {
  // Stands in for the results on disk: for each entry that belongs in the summary the first
  // candidate name counts as the one found. Entries with in_summary unset are left out, as
  // RenderSummary is to be given only results the summary lists.
  std::vector<std::string> found;
  for (const auto& entry : plan.results)
    if (entry.in_summary) found.push_back(entry.candidates.front());
  return RenderSummary(plan, found);
}

struct GoldenCase {
  std::vector<std::string> args;
  std::string parameter_file;  // "model1.txt" or "model2.txt"
  std::string golden_parameters;
  std::string golden_summary;  // "" when the run writes none
};

// Holds the files to their exact text, blanks and line ends included, because the comparison is of
// whole strings. A deliberate change of layout needs the golden file changed with it.
TEST(ParameterFilesAndSummaries, MatchTheLayoutsOfEachGroup) {
  const std::vector<GoldenCase> cases = {
      {{"agronomy"}, "model1.txt", "agronomy_adm_default.model1", "agronomy_adm_default.vdn"},
      {{"agronomy", "--model", "AD", "--block-effect", "yes", "--jackknife-kind", "block"},
       "model1.txt", "agronomy_ad_het_block.model1", ""},
      {{"agronomy", "--model", "AD+AA", "--condition", "yes"}, "model1.txt", "agronomy_adaa_step.model1",
       "agronomy_adaa_step.vdn"},
      {{"animal"}, "model1.txt", "animal_sex_default.model1", "animal_sex_default.vdn"},
      {{"seed", "--model", "GoCGm3n", "--seed-traits", "4", "--language", "chinese"}, "model1.txt",
       "seed_gocgm3n_correlation.model1", "seed_gocgm3n_correlation.vdn"},
      {{"seed", "--model", "GoGeGm"}, "model1.txt", "seed_gogegm_default.model1", "seed_gogegm_default.vdn"},
      {{"trial", "--model", "Treat"}, "model1.txt", "trial_treat_default.model1", "trial_treat_default.vdn"},
      {{"trial", "--model", "TreatR"}, "model1.txt", "trial_treatr_default.model1", "trial_treatr_default.vdn"},
      {{"qtl"}, "model1.txt", "qtl_default.model1", "qtl_default.vdn"},
      {{"cluster", "--group", "location"}, "model1.txt", "cluster_location.model1", "cluster_location.vdn"},
      {{"germplasm", "--linkage-rule", "flexible-beta", "--beta", "-0.5"}, "model1.txt", "germplasm_flexbeta.model1",
       "germplasm_flexbeta.vdn"},
      {{"linkage"}, "model1.txt", "linkage_default.model1", ""},
      {{"linkage", "--population", "RI", "--crossover", "none-heterogametic", "--criterion", "probability",
        "--p-value", "0.01"},
       "model1.txt", "linkage_ri_probability.model1", ""},
      // Without --jackknife-kind the run settles the kind from the data (tests/frontend/run_test.cpp).
      {{"microarray", "--jackknife-kind", "replication"}, "model1.txt", "microarray_mixed.model1",
       "microarray_mixed.vdn"},
      {{"microarray", "--method", "t-test", "--single-level", "0.00005"}, "model2.txt", "microarray_ttest.model2", ""},
  };
  for (const auto& c : cases) {
    std::string args;
    for (const auto& a : c.args) args += a + " ";
    Planned p = PlanFor(c.args);
    ASSERT_EQ(p.error, "") << args;
    // The lookup gives a null pointer when the plan has no file of that name, so the check below
    // must stay ahead of file->text.
    const ParameterFile* file = p.plan.FindParameterFile(c.parameter_file);
    ASSERT_NE(file, nullptr) << args;
    EXPECT_EQ(file->text, Golden(c.golden_parameters)) << args;
    if (!c.golden_summary.empty()) {
      EXPECT_TRUE(p.plan.write_summary) << args;
      // The summary takes the stem of the data file and the extension .VDN in capitals, also when
      // the data file is the .bak.
      EXPECT_EQ(p.plan.summary_path, "/d/trial.VDN") << args;
      EXPECT_EQ(SummaryWithAllResults(p.plan), Golden(c.golden_summary)) << args;
    }
  }
}

// Follows one option into both outputs. A model that offers it writes -1, 0 or 1 and the summary
// turns -1 and 1 into Yes; GoCGm2n, given no such option, writes 0 and says No.
TEST(ParameterFilesAndSummaries, TheSeedModelsWithEndospermAndMaternalEffectsCanLeaveOutTheirCovariances) {
  // Line 6 of the parameter file: the dialog's state (-1, neither button, which the programs read as
  // yes) unless --maternal-cov is given.
  struct Case {
    std::vector<std::string> args;
    std::string line_6, summary_line;
  };
  // Both ways of saying no are tried, "--maternal-cov no" and "--no-maternal-cov", and both must
  // give 0. The option without a value must give 1, which differs from the -1 of leaving it out.
  const std::vector<Case> cases = {
      {{"seed", "--model", "GoGeCGm"}, "-1", "<5>With covariance with mathernal effect :Yes."},
      {{"seed", "--model", "GoGeCGm", "--maternal-cov", "no"}, "0", "<5>With covariance with mathernal effect :No."},
      {{"seed", "--model", "GoGeGm", "--no-maternal-cov"}, "0", "<5>With covariance with mathernal effect :No."},
      {{"seed", "--model", "GoGeGm", "--maternal-cov"}, "1", "<5>With covariance with mathernal effect :Yes."},
      {{"seed", "--model", "GoCGm2n"}, "0", "<5>With covariance with mathernal effect :No."},
  };
  for (const auto& c : cases) {
    Planned p = PlanFor(c.args);
    ASSERT_EQ(p.error, "") << c.args.back();
    const auto lines = testing::SplitLines(p.plan.parameter_files[0].text);
    // The programs read the parameter file by position, so the number of lines is fixed along with
    // the sixth. The check also keeps lines[5] within the vector.
    ASSERT_EQ(lines.size(), 10u);
    EXPECT_EQ(lines[5], c.line_6) << c.args.back();
    EXPECT_NE(SummaryWithAllResults(p.plan).find(c.summary_line), std::string::npos) << c.args.back();
  }
  // For a model without this choice the option is refused even with the answer no, rather than
  // quietly ignored.
  EXPECT_NE(PlanFor({"seed", "--model", "GoGe", "--maternal-cov", "no"}).error.find("does not belong"),
            std::string::npos);
}

// In this parameter file yes is written as 1 and no as 2, unlike the 1 and 0 of the seed
// covariances. In the second row "--array-effect" gives 1, "--dye-swap no" gives 2 and
// "--replication" gives 1, after the 2 for the two factors.
TEST(ParameterFilesAndSummaries, YesNoOptionsTakeTheirNoFormWhicheverAnswerTheDialogListsFirst) {
  struct Case {
    std::vector<std::string> args;
    std::vector<std::string> lines_2_to_5;  // factors, array effect, dye swap, replication
  };
  const std::vector<Case> cases = {
      {{"microarray", "--no-array-effect", "--no-dye-swap", "--no-replication"}, {"1", "2", "2", "2"}},
      {{"microarray", "--array-effect", "--dye-swap", "no", "--replication", "--factors", "2"}, {"2", "1", "2", "1"}},
  };
  for (const auto& c : cases) {
    Planned p = PlanFor(c.args);
    ASSERT_EQ(p.error, "") << c.args[1];
    auto lines = testing::SplitLines(p.plan.parameter_files[0].text);
    ASSERT_EQ(lines.size(), 9u);
    EXPECT_EQ(std::vector<std::string>(lines.begin() + 1, lines.begin() + 5), c.lines_2_to_5) << c.args[1];
  }
}

// The extension of the conditional data follows the kind of run: .COF for the contribution run,
// .COS for the stepwise one. Its place differs by group, the eighth line for seed and the seventh
// for animal.
TEST(ParameterFilesAndSummaries, ConditionalRunsNameTheirFilesAndStepNumbers) {
  Planned seed = PlanFor({"seed", "--model", "GoCGm2n", "--condition", "contribution", "--step", "3"});
  ASSERT_EQ(seed.error, "");
  EXPECT_EQ(testing::SplitLines(seed.plan.parameter_files[0].text)[7], "/d/trial.COF");
  std::string summary = SummaryWithAllResults(seed.plan);
  // The two adjacent literals join to /d/trialC.VAR, so a conditional run's result has a C
  // directly behind the stem.
  EXPECT_NE(summary.find("\t/d/trial" "C.VAR.\n"), std::string::npos);
  EXPECT_NE(summary.find("\t Contribution.\nContribution Step Number : 3.\n"), std::string::npos);

  // The same --step option is worded by the kind of run: "Conditional Step Number" here,
  // "Contribution Step Number" in the seed run above.
  Planned animal = PlanFor({"animal", "--condition", "yes", "--step", "2"});
  ASSERT_EQ(animal.error, "");
  EXPECT_EQ(testing::SplitLines(animal.plan.parameter_files[0].text)[6], "/d/trial.COS");
  EXPECT_NE(SummaryWithAllResults(animal.plan).find("\t Step.\nConditional Step Number : 2.\n"), std::string::npos);

  // The animal group's contribution line keeps its own spelling.
  CAnimalMethod group;
  // The members are set directly, so neither the command line nor CheckOptions has a say here.
  // Condition 2 selects the contribution wording, and the covariances are switched off because
  // they do not go with a contribution run.
  group.m_selection.m_nCondition = 2;
  group.m_selection.m_nConditionKind = 1;
  group.m_selection.m_bCov = 0;
  group.m_coefficients.m_nStep = 4;
  group.SetDataFile("/d/trial.bak");
  EXPECT_NE(SummaryWithAllResults(group.Plan()).find("Contributioo Step Number : 4.\n"), std::string::npos);
}

// Without --contribution-contrast the seed contribution program is answered one 0 per parent of the
// data (the design numbers the parents present), however large their codes.
TEST(ParameterFilesAndSummaries, TheDefaultContributionContrastHasOneCoefficientPerParentInTheData) {
  struct Case {
    std::vector<std::string> parents;
  };
  // The codes are chosen so that their size and their number differ widely. For {"5",
  // "2000000000"} the answer must be two zeros, not one per possible code up to the largest, and
  // the single parent "3" must give exactly one.
  const Case cases[] = {{{"1", "2", "3"}}, {{"1", "2000000"}}, {{"4", "9", "40"}}, {{"5", "2000000000"}}, {{"3"}}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.parents.back());
    // This test needs a real file, because the number of parents comes from the data. PlanFor
    // works on a fixed path and has no data check, so its steps are repeated here with
    // CheckDataFile added.
    testing::TempDir dir;
    std::string text = "Year Female Male Cross Block Y\n";
    // Crosses each parent with each, giving n * n lines: {"1", "2000000"} yields four. The Cross
    // column is 0 where female and male are the same and 1 otherwise.
    for (const std::string& f : c.parents)
      for (const std::string& m : c.parents) text += "1 " + f + " " + m + (f == m ? " 0" : " 1") + " 1 2.5\n";
    testing::WriteFile(dir / "seed.txt", text);
    RunCommand command;
    ASSERT_EQ(ParseRunCommand({"seed", "--model", "GoCGm2n", "--condition", "contribution", dir / "seed.txt"}, command),
              "");
    std::unique_ptr<CAnalysisMethod> group = command.group->make();
    group->m_nModel = command.model_index;
    group->TakeSelection(command.records.GetSelection());
    group->TakeCoefficients(command.records.GetCoefficients());
    group->SetDataFile(dir / "seed.txt");
    ASSERT_EQ(group->CheckOptions(), "");
    // The data check stays before Plan, so that the plan is made for a group that has seen its
    // data.
    ASSERT_EQ(group->CheckDataFile(), "");
    const RunPlan plan = group->Plan();
    // The answers are kept by program name. at() throws if the plan holds none for contrib_seed,
    // so a missing entry fails the test and does not pass as an empty answer.
    ASSERT_EQ(testing::SplitLines(plan.answers.at("contrib_seed")),
              std::vector<std::string>(c.parents.size(), "0"));
  }
}

TEST(ParameterFilesAndSummaries, OnlyTheLastDotOfTheFileNameCutsTheStem) {
  CSeedMethod group;
  group.m_nModel = 1;
  // Condition 1 with kind 0 is the stepwise run, which makes the eighth line of the parameter file
  // a .COS path built from the same stem.
  group.m_selection.m_nCondition = 1;
  group.m_selection.m_nConditionKind = 0;
  group.SetDataFile(BakPathFor("/d/x.y/trial.txt"));
  RunPlan plan = group.Plan();
  auto lines = testing::SplitLines(plan.parameter_files[0].text);
  EXPECT_EQ(lines[0], "/d/x.y/trial.bak");
  EXPECT_EQ(lines[7], "/d/x.y/trial.COS");
  // With no dot in the file name nothing is cut: .bak is appended, and the dot in the directory is
  // left alone.
  EXPECT_EQ(BakPathFor("/d/x.y/trial"), "/d/x.y/trial.bak");
}

// The help of --het states the default of every model: the heterosis program runs by default
// exactly where the help says so.
TEST(Chains, TheHeterosisProgramRunsByDefaultWhereTheHelpSaysSo) {
  struct Case {
    std::string group, model;
    bool heterosis;
  };
  // No environment is given, so the agronomy rows use the default. That matters for AD, which with
  // a random environment runs no heterosis program, as the chain table shows.
  const Case cases[] = {{"agronomy", "A", false},     {"agronomy", "AD", true},       {"agronomy", "AD+AA", true},
                        {"agronomy", "ADM", false},   {"agronomy", "ADMP", false},    {"agronomy", "E-AD", false},
                        {"seed", "GoGe", false},      {"seed", "GoCGm2n", true},      {"seed", "GoCGm3n", true},
                        {"seed", "GoGeGm", false},    {"seed", "GoGeCGm", false}};
  for (const Case& c : cases) {
    Planned p = PlanFor({c.group, "--model", c.model});
    ASSERT_EQ(p.error, "") << c.model;
    const auto chain = ChainOf(p.plan);
    // rfind with position 0 can match only at the start, so this is a prefix test. It accepts the
    // diallel and the seed program, in the _cell and the _raw form.
    const bool runs = std::any_of(chain.begin(), chain.end(), [](const std::string& s) { return s.rfind("fit_het_", 0) == 0; });
    EXPECT_EQ(runs, c.heterosis) << c.model;
  }
  // The sentence users read is compared word for word with its line breaks. A change of a model's
  // default must therefore alter the table above and these texts together.
  EXPECT_NE(RunHelpText("agronomy", "").find(
                "  --het no|yes\n      heterosis (offered for the AD and AD+AA models with fixed environments); default "
                "yes with --model AD or AD+AA (fixed environments), no with the other models\n"),
            std::string::npos);
  EXPECT_NE(RunHelpText("seed", "").find("  --het no|yes\n      heterosis (offered for the GoCGm models); default yes with "
                                         "--model GoCGm2n or GoCGm3n, no with the other models\n"),
            std::string::npos);
}

// The language letters e and c are dropped from the line, while other arguments stay: c and
// --block-effect=1 after gen_sexlinked leave only --block-effect=1.
TEST(Chains, AProgressLineNamesTheProgramAndItsArgumentsButTheLanguage) {
  struct Case {
    Invocation step;
    std::string line;
  };
  const Case cases[] = {
      {{"core", {"e"}}, "Running core"},
      {{"core", {"c"}}, "Running core"},
      {{"fit_var_diallel_cell", {}}, "Running fit_var_diallel_cell"},
      {{"gen_sexlinked", {"c", "--block-effect=1"}}, "Running gen_sexlinked --block-effect=1"},
  };
  for (const Case& c : cases) EXPECT_EQ(ProgressLine(c.step), c.line);
  // Repeats the check on a step made by a real plan, where core is started with e, so the rule
  // does not rest on steps written by hand alone.
  Planned germplasm = PlanFor({"germplasm", "--language", "english"});
  ASSERT_EQ(germplasm.error, "");
  ASSERT_EQ(germplasm.plan.chain.size(), 1u);
  EXPECT_EQ(ProgressLine(germplasm.plan.chain.front()), "Running core");
}

// The summary states what the programs read at their questions, read as they read it.
TEST(ParameterFilesAndSummaries, TheSummaryStatesTheNumbersEachProgramReadAtItsQuestions) {
  // The numbers after the program are how many weights it asks for, how many contrasts, and how
  // many varieties each contrast covers. trial_weighted with 2, 1, 4 thus reads 2 + 1 * 4 = 6
  // numbers: 0.7 and 0.3, then 1, 1, -1, -1.
  const std::vector<AnsweredNumbers> both = {{"trial_single", 0, 1, 4}, {"trial_weighted", 2, 1, 4}};
  const std::string weights = "\t <3>Weights of the traits : 0.7, 0.3.";
  const std::string contrast = "\t <4>Contrast coefficients of the varieties : ";
  struct Case {
    std::string what;
    std::vector<AnsweredNumbers> answered;
    // What each program was given at its questions, by program name. A program without an entry is
    // one whose input is not known, and it adds no lines.
    std::map<std::string, std::string> read;
    std::vector<std::string> lines;
  };
  // Numbers are separated by any blanks, tabs or line breaks. One contrast shared by both programs
  // is printed once without a name; contrasts that differ are printed one by one with the
  // program's name. A surplus number, the 0.5 after two weights, is ignored, but two numbers where
  // three were asked for drop the line altogether, so no half-read answer is stated.
  const std::vector<Case> cases = {
      {"the same contrast read by both programs", both,
       {{"trial_single", "1\n1\n-1\n-1\n"}, {"trial_weighted", "0.7\n0.3\n1\n1\n-1\n-1\n"}},
       {weights, contrast, "\t\t1, 1, -1, -1."}},
      {"answers typed on one line, blanks around them", both,
       {{"trial_single", "  1 1 -1 -1\n"}, {"trial_weighted", "0.7 0.3\n 1 1\t-1 -1 \n"}},
       {weights, contrast, "\t\t1, 1, -1, -1."}},
      {"another contrast typed for the second program", both,
       {{"trial_single", "1\n1\n-1\n-1\n"}, {"trial_weighted", "0.7\n0.3\n1\n-1\n0\n0\n"}},
       {weights, "\t <4>Contrast coefficients of the varieties (trial_single) : ", "\t\t1, 1, -1, -1.",
        "\t <4>Contrast coefficients of the varieties (trial_weighted) : ", "\t\t1, -1, 0, 0."}},
      {"more typed than asked", {{"trial_weighted", 2, 0, 4}}, {{"trial_weighted", "0.7\n0.3\n0.5\n"}}, {weights}},
      {"less typed than asked", {{"trial_weighted", 3, 0, 4}}, {{"trial_weighted", "0.7\n0.3\n"}}, {}},
      {"nothing known of what a program read", both, {}, {}},
      {"a program that reads no question", {{"trial_single", 0, 0, 4}}, {{"trial_single", ""}}, {}},
  };
  for (const Case& c : cases) EXPECT_EQ(AnsweredLines(c.answered, c.read), c.lines) << c.what;
}

TEST(DocumentPath, BlanksAndTabsAreAcceptedALineBreakIsRefusedByName) {
  // Blanks count inside a directory or file name, directly after the slash and at the very end;
  // the path is not trimmed before it is judged.
  for (std::string good : {"/d/trial.txt", "/My Data/trial 1.txt", "/d/tri\tal.txt", "/d/ trial.txt "})
    EXPECT_EQ(CheckDocumentPath(good), "") << good;
  // Line feed and carriage return are refused alike, in a directory name as well as in the file
  // name.
  for (std::string bad : {"/d/a\nb.txt", "/d\r/b.txt"}) {
    std::string message = CheckDocumentPath(bad);
    // Position 0 ties the comparison to the start of the message, which must quote the path
    // unchanged, its line break included. The reason may follow anywhere after that.
    EXPECT_EQ(message.rfind("The direction of the file is not accepted: " + bad + "\n", 0), 0u) << message;
    EXPECT_NE(message.find("line break"), std::string::npos) << message;
  }
}

}  // namespace
}  // namespace verdane::frontend
