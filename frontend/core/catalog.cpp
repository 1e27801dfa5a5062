/*
 * Builds the table of analysis groups that the command line offers, each with its models, layout
 * text, flags and callbacks, all of them working on one OptionRecords. A flag carries accessors
 * into those records: Apply checks the user's text and writes through them, and Current reads the
 * value back for display. A group's defaults callback resets its records, so it has to run before
 * any flag is applied, and settle has to run afterwards, because it adjusts what the flags left.
 * The set of flag names passed to settle and fit_header is what separates a value the user chose
 * from a default that may still be changed. FitDataHeader lets a group take settings from the data
 * file's header, and MethodGroups builds the table once and shares it.
 */
#include "frontend/core/catalog.h"

#include <cmath>
#include <cstdlib>

#include "frontend/core/answers.h"
#include "frontend/core/groups.h"
#include "frontend/core/textfile.h"
#include "frontend/core/texts.h"
#include "platform/lines.h"

namespace verdane::frontend {
namespace {

// What the diallel and seed layouts say of the breeder's environment codes.
constexpr const char* kGroupedEnvironments =
    "  Environment codes are your own: any positive whole numbers, gaps allowed (2019 and 2020, or 3, 7\n"
    "  and 12); the reports name the environments by them. The records of one environment stand\n"
    "  together, the environments in ascending order of their codes.\n";

using Field = std::function<int&(OptionRecords&)>;
using Given = std::set<std::string>;

// The two lists run in parallel: Apply stores values[i] for choices[i], so they must have the same
// length and order. The value goes into each accessor in fields, which keeps several records in
// step. The numbers in only_models are those of the group's models list, such as {2, 3} for TestR
// and TreatR in the trial group.
OptionFlag Choice(std::string name, std::string help, std::vector<std::string> choices, std::vector<int> values,
                  std::vector<Field> fields, std::vector<int> only_models = {}) {
  OptionFlag flag;
  flag.name = std::move(name);
  flag.help = std::move(help);
  flag.choices = std::move(choices);
  flag.values = std::move(values);
  flag.fields = std::move(fields);
  flag.only_models = std::move(only_models);
  return flag;
}

OptionFlag YesNo(std::string name, std::string help, std::vector<Field> fields, std::vector<int> only_models = {}) {
  return Choice(std::move(name), std::move(help), {"no", "yes"}, {0, 1}, std::move(fields), std::move(only_models));
}

// Both bounds are inclusive. Unlike Real, this leaves the flag's integer setting untouched, and
// Apply uses that setting to refuse fractions and to word its message.
OptionFlag Integer(std::string name, std::string help, int low, int high, std::vector<Field> fields,
                   std::vector<int> only_models = {}) {
  OptionFlag flag;
  flag.name = std::move(name);
  flag.help = std::move(help);
  flag.low = low;
  flag.high = high;
  flag.fields = std::move(fields);
  flag.only_models = std::move(only_models);
  return flag;
}

// Float and double members cannot be reached through the int accessors, so a setter and a getter
// stand in for them. Both must address the same member, and since fields stays empty, a flag built
// without a getter would make Current call front() on an empty list.
OptionFlag Real(std::string name, std::string help, double low, double high,
                std::function<void(OptionRecords&, double)> set, std::function<double(const OptionRecords&)> get) {
  OptionFlag flag;
  flag.name = std::move(name);
  flag.help = std::move(help);
  flag.low = low;
  flag.high = high;
  flag.integer = false;
  flag.set_real = std::move(set);
  flag.get_real = std::move(get);
  return flag;
}

// The setter does its own parsing and returns an empty string or the message for the user. There
// is no getter, so default_text is what Current shows, even after a value has been set.
OptionFlag TextFlag(std::string name, std::string help, std::string value_help, std::string default_text,
                std::function<std::string(OptionRecords&, const std::string&)> set, std::vector<int> only_models = {}) {
  OptionFlag flag;
  flag.name = std::move(name);
  flag.help = std::move(help);
  flag.value_help = std::move(value_help);
  flag.default_text = std::move(default_text);
  flag.set_text = std::move(set);
  flag.only_models = std::move(only_models);
  return flag;
}

// A list of numbers for a flag: "" or the message naming the flag.
std::string number_list(const std::string& flag, const std::string& text, std::vector<double>& numbers) {
  // The parser's reason has no flag name and no full stop; both are added here. For the flag
  // weights and the text 0.5,x the message reads: --weights takes numbers separated by commas: "x"
  // is not a number.
  if (std::string error = ParseNumberList(text, numbers); !error.empty())
    return "--" + flag + " takes numbers separated by commas: " + error + ".";
  return "";
}

// Chinese is stored as 0 and english as 1; cluster_entry relies on this numbering when it presets
// the language.
OptionFlag Language(std::vector<Field> fields, std::vector<int> only_models = {}) {
  return Choice("language", "texts of the programs (chinese passes \"c\")", {"chinese", "english"}, {0, 1},
                std::move(fields), std::move(only_models));
}

bool given(const Given& g, const char* name) { return g.count(name) > 0; }

// The condition rules shared by the agronomy, animal and seed dialogs.
template <class Sel>
void settle_condition(Sel& s, const Given& g, int* het, int* cov) {
  // Without the option the kind follows the condition: no analysis stores -1, yes stores 0 (step)
  // and contribution stores 1 (final). The value -1 belongs to neither choice, so Current shows it
  // as "(none)".
  if (!given(g, "condition-kind")) {
    if (s.m_nCondition == 0) s.m_nConditionKind = -1;
    if (s.m_nCondition == 1) s.m_nConditionKind = 0;
    if (s.m_nCondition == 2) s.m_nConditionKind = 1;
  }
  // The contribution analysis runs without heterosis and covariances unless the user asked for
  // them by name. A caller whose selection has no such member passes a null pointer, as
  // animal_entry does for het.
  if (s.m_nCondition == 2) {
    if (het && !given(g, "het")) *het = 0;
    if (cov && !given(g, "cov")) *cov = 0;
  }
}

// ---- agronomy and animal ----

template <class Sel>
std::vector<OptionFlag> diallel_flags(Sel& (*sel)(OptionRecords&), CAgronomyCoefficients& (*coef)(OptionRecords&),
                                      bool with_het) {
  // The lambdas below copy the function pointers sel and coef, so the flags stay usable after this
  // function returns. No record is bound here: the accessors pick the member out of whichever
  // OptionRecords they are handed later.
  std::vector<OptionFlag> flags;
  flags.push_back(YesNo("var", "variance components", {[sel](OptionRecords& r) -> int& { return sel(r).m_bVar; }}));
  if constexpr (requires(Sel s) { s.m_bHet; })
    if (with_het) {
      // The requires test above drops this block at compile time for a selection type without
      // m_bHet; with_het then decides at run time for a type that has it.
      flags.push_back(YesNo("het", "heterosis (offered for the AD and AD+AA models with fixed environments)",
                            {[sel](OptionRecords& r) -> int& { return sel(r).m_bHet; }}));
      // The default depends on the model, which a single stored value cannot show, so this text
      // replaces the value in Current. It has to agree with the defaults and settle callbacks of
      // agronomy_entry.
      flags.back().default_text = "yes with --model AD or AD+AA (fixed environments), no with the other models";
    }
  flags.push_back(YesNo("cov", "covariances and correlations",
                        {[sel](OptionRecords& r) -> int& { return sel(r).m_bCov; }}));
  flags.push_back(Language({[sel](OptionRecords& r) -> int& { return sel(r).m_nLanguage; }}));
  flags.push_back(Choice("condition", "conditional analysis", {"no", "yes", "contribution"}, {0, 1, 2},
                         {[sel](OptionRecords& r) -> int& { return sel(r).m_nCondition; }}));
  flags.push_back(Choice("condition-kind", "kind of conditional data", {"step", "final"}, {0, 1},
                         {[sel](OptionRecords& r) -> int& { return sel(r).m_nConditionKind; }}));
  // The kind is held in both the selection and the coefficients. Writing both through one flag
  // keeps them from disagreeing.
  flags.push_back(Choice("jackknife-kind", "jackknife over blocks or cells", {"block", "cell"}, {0, 1},
                         {[sel](OptionRecords& r) -> int& { return sel(r).m_nJackknifeKind; },
                          [coef](OptionRecords& r) -> int& { return coef(r).m_nJackknifeKind; }}));
  flags.push_back(Integer("jackknife-number",
                          "jackknife number: the cells (cell means) left out together in each sample of the cell jackknife (1: one at a time); the block jackknife leaves out one block at a time",
                          1, 9,
                          {[coef](OptionRecords& r) -> int& { return coef(r).m_nJackknifeNumber; }}));
  flags.push_back(YesNo("block-effect", "the data have a block effect",
                        {[coef](OptionRecords& r) -> int& { return coef(r).m_nBlockEffect; }}));
  flags.push_back(Choice("prediction", "random effects predict method", {"AUP", "LUP"}, {0, 1},
                         {[coef](OptionRecords& r) -> int& { return coef(r).m_nPrediction; }}));
  flags.push_back(Integer("step", "step number of the conditional analysis", 1, 9,
                          {[coef](OptionRecords& r) -> int& { return coef(r).m_nStep; }}));
  flags.push_back(Choice("environment", "environment effect", {"fixed", "random"}, {0, 1},
                         {[sel](OptionRecords& r) -> int& { return sel(r).m_nEnvironment; }}));
  return flags;
}

// These accessors are named functions, not lambdas, because diallel_flags deduces Sel from a
// function pointer, and deduction does not convert a lambda to one. The animal group uses the
// agronomy type for its coefficients, so animal_coef returns that type as well.
CAgronomySelection& agro_sel(OptionRecords& r) { return r.selection.agronomy; }
CAgronomyCoefficients& agro_coef(OptionRecords& r) { return r.coefficients.agronomy; }
CAnimalSelection& animal_sel(OptionRecords& r) { return r.selection.animal; }
CAgronomyCoefficients& animal_coef(OptionRecords& r) { return r.coefficients.animal; }

GroupEntry agronomy_entry() {
  GroupEntry g;
  g.name = "agronomy";
  g.title = "Agronomy: diallel analyses of agronomic traits";
  g.models = {{"A", 0}, {"AD", 1}, {"AD+AA", 2}, {"ADM", 3}, {"ADMP", 4}, {"AMC", 5}, {"E-AD", 6}};
  // This is a number from the models list above, so 3 selects ADM. The defaults and model_index
  // callbacks below test the same numbers and must be changed together with the list.
  g.default_model = 3;
  g.model_note = "not in this suite: AMC (its generator gen_amc)";
  g.make = [] { return std::make_unique<CAgronomyMethod>(); };
  g.layout =
      "  Env Female Male Generation Block Trait1 Trait2 ...\n"
      "  Five whole-number codes: environment, female parent, male parent, generation (0 for the parents,\n"
      "  1 for F1 crosses, 2 for F2 ...) and block, then one column per trait (a sign and a decimal point\n"
      "  allowed).\n" +
      std::string(kGroupedEnvironments) + "  Example: examples/diallel.txt.\n";
  // Whole records are replaced, so nothing from an earlier model or option survives. Heterosis
  // starts switched on for AD (1) and AD+AA (2) and off for the rest.
  g.defaults = [](OptionRecords& r, int model) {
    r.selection.agronomy = {};
    r.coefficients.agronomy = {};
    r.selection.agronomy.m_bHet = (model == 1 || model == 2) ? 1 : 0;
  };
  g.flags = diallel_flags(agro_sel, agro_coef, true);
  // The order of the steps matters, since the last one looks at what the earlier ones left. With
  // model AD, --environment random and --var no, heterosis first drops from 1 to 0; variance
  // components and heterosis are then both off, so the covariances go off too. A flag named by the
  // user keeps its value throughout.
  g.settle = [](OptionRecords& r, int, const Given& giv) -> std::string {
    auto& s = r.selection.agronomy;
    // Heterosis belongs to the AD and AD+AA models with fixed environments (indices 1 and 2).
    if (s.m_nEnvironment != 0 && !given(giv, "het")) s.m_bHet = 0;
    settle_condition(s, giv, &s.m_bHet, &s.m_bCov);
    if (!s.m_bVar && !s.m_bHet && !given(giv, "cov")) s.m_bCov = 0;
    return "";
  };
  // The environment setting (0 fixed, 1 random) is part of the index. Random environments add 5,
  // so ADM is 3 when fixed and 8 when random. The result -1 stands for a pair that has no index:
  // E-AD or AMC with random environments. Callers have to test for it before using the number.
  g.model_index = [](const OptionRecords& r, int model) {
    if (model == 6) return r.selection.agronomy.m_nEnvironment == 0 ? 6 : -1;
    if (model == 5 && r.selection.agronomy.m_nEnvironment == 1) return -1;
    return model + 5 * r.selection.agronomy.m_nEnvironment;
  };
  return g;
}

GroupEntry animal_entry() {
  GroupEntry g;
  g.name = "animal";
  g.title = "Animal: diallel analyses of animal traits (sex-linked models)";
  g.models = {{"SEX", 0}, {"SEXM", 1}};
  g.model_note = "not in this suite: SEXM with fixed environments (its generator gen_sexlinked_mat); SEXM runs with "
                 "--environment random";
  g.make = [] { return std::make_unique<CAnimalMethod>(); };
  g.layout =
      "  Env Dam Sire Generation Block Sex Trait1 Trait2 ...\n"
      "  Six whole-number codes: environment, dam, sire, generation (0 for the parents), block and sex,\n"
      "  then one column per trait.\n" +
      std::string(kGroupedEnvironments) + "  Example: examples/animal.txt.\n";
  g.defaults = [](OptionRecords& r, int) {
    r.selection.animal = {};
    r.coefficients.animal = {};
  };
  // No heterosis flag is asked for here, so the group's settle has no m_bHet to look after.
  g.flags = diallel_flags(animal_sel, animal_coef, false);
  g.settle = [](OptionRecords& r, int, const Given& giv) -> std::string {
    auto& s = r.selection.animal;
    settle_condition(s, giv, nullptr, &s.m_bCov);
    // With no heterosis in this group, the covariances depend on the variance components alone.
    if (!s.m_bVar && !given(giv, "cov")) s.m_bCov = 0;
    return "";
  };
  // There are two models per kind of environment, so random ones add 2: SEXM is 1 with fixed
  // environments and 3 with random ones.
  g.model_index = [](const OptionRecords& r, int model) { return model + 2 * r.selection.animal.m_nEnvironment; };
  return g;
}

// ---- seed ----

GroupEntry seed_entry() {
  GroupEntry g;
  g.name = "seed";
  g.title = "Seed: analyses of seed traits";
  g.models = {{"ADM3n", 0}, {"GoGe", 1}, {"GoCGm2n", 2}, {"GoCGm3n", 3}, {"GoGeGm", 4}, {"GoGeCGm", 5}};
  g.default_model = 1;  // the generator of ADM(3n) is not delivered
  g.model_note = "not in this suite: ADM3n (its generator gen_seed_triploid)";
  g.make = [] { return std::make_unique<CSeedMethod>(); };
  g.layout =
      "  Year Female Male Cross Block Trait1 Trait2 ...\n"
      "  Five whole-number codes: environment, female parent, male parent, kind of seed (0 parents, 1 F1\n"
      "  seeds, 2 F2 seeds, 3 and 4 backcrosses on F1 plants, 5 and 6 on the parents) and block, then one\n"
      "  column per trait; with --seed-traits N the first N traits are seed traits and the others\n"
      "  agronomic traits of the mother plants.\n" +
      std::string(kGroupedEnvironments) + "  Examples: examples/seed.txt, examples/seedagro.txt.\n";
  // The model decides two starting values: GoCGm2n (2) and GoCGm3n (3) begin with heterosis on and
  // maternal covariances off, while the others begin without heterosis.
  g.defaults = [](OptionRecords& r, int model) {
    r.selection.seed = {};
    r.coefficients.seed = {};
    bool gocgm = model == 2 || model == 3;
    r.selection.seed.m_bHet = gocgm ? 1 : 0;
    // The value -1 is neither of the two that the maternal-cov flag can store, so it marks a
    // choice that has not been made. The flag's default_text describes the outcome for the user,
    // since Current would otherwise find no matching choice.
    r.coefficients.seed.m_nMaternalCov = gocgm ? 0 : -1;
  };
  // These two lambdas capture nothing and are copied into the accessors below, so the flags do not
  // depend on this function's local variables.
  auto sel = [](OptionRecords& r) -> CSeedSelection& { return r.selection.seed; };
  auto coef = [](OptionRecords& r) -> CSeedCoefficients& { return r.coefficients.seed; };
  g.flags = {
      YesNo("var", "variance components", {[sel](OptionRecords& r) -> int& { return sel(r).m_bVar; }}),
      YesNo("het", "heterosis (offered for the GoCGm models)", {[sel](OptionRecords& r) -> int& { return sel(r).m_bHet; }}),
      YesNo("cov", "covariances and correlations", {[sel](OptionRecords& r) -> int& { return sel(r).m_bCov; }}),
      Language({[sel](OptionRecords& r) -> int& { return sel(r).m_nLanguage; }}),
      Choice("condition", "conditional analysis", {"no", "yes", "contribution"}, {0, 1, 2},
             {[sel](OptionRecords& r) -> int& { return sel(r).m_nCondition; }}),
      Choice("condition-kind", "kind of conditional data", {"step", "final"}, {0, 1},
             {[sel](OptionRecords& r) -> int& { return sel(r).m_nConditionKind; }}),
      Choice("jackknife-kind", "jackknife over blocks or cells", {"block", "cell"}, {0, 1},
             {[sel](OptionRecords& r) -> int& { return sel(r).m_nJackknifeKind; },
              [coef](OptionRecords& r) -> int& { return coef(r).m_nJackknifeKind; }}),
      Integer("jackknife-number",
                          "jackknife number: the cells (cell means) left out together in each sample of the cell jackknife (1: one at a time); the block jackknife leaves out one block at a time",
                          1, 9,
              {[coef](OptionRecords& r) -> int& { return coef(r).m_nJackknifeNumber; }}),
      YesNo("block-effect", "the data have a block effect",
            {[coef](OptionRecords& r) -> int& { return coef(r).m_nBlockEffect; }}),
      Choice("prediction", "random effects predict method", {"AUP", "LUP"}, {0, 1},
             {[coef](OptionRecords& r) -> int& { return coef(r).m_nPrediction; }}),
      Integer("step", "step number of the conditional analysis", 1, 9,
              {[coef](OptionRecords& r) -> int& { return coef(r).m_nStep; }}),
      Choice("maternal-cov",
             "covariance components between seed and maternal effects (GoCGm, GoGeGm and GoGeCGm models); in "
             "GoGeGm and GoGeCGm with them the embryo, endosperm and maternal components cannot be told apart "
             "(the report names them confounded): give --maternal-cov no for separate estimates",
             {"no", "yes"}, {0, 1}, {[coef](OptionRecords& r) -> int& { return coef(r).m_nMaternalCov; }},
             {2, 3, 4, 5}),
      Integer("seed-traits", "number of seed traits; above 0 correlates them with agronomic traits (GoCGm models)",
              0, 100,
              {[sel](OptionRecords& r) -> int& { return sel(r).m_nSeedTraits; },
               [coef](OptionRecords& r) -> int& { return coef(r).m_nSeedTraits; }},
              {2, 3}),
      TextFlag("contribution-contrast",
               "the contrast of the contribution analysis (--condition contribution): one coefficient per parent in "
               "the order of the parent codes, 1 for the first group, -1 for the second, 0 for the others",
               "C1,C2,...", "every coefficient 0",
               [](OptionRecords& r, const std::string& text) {
                 // ParseNumberList clears the vector before filling it, so applying this flag
                 // again replaces the contrast instead of extending it.
                 return number_list("contribution-contrast", text, r.coefficients.seed.m_contributionContrast);
               },
               {1, 2, 3, 4, 5}),
  };
  // These defaults vary with the model, so they are given as text once the list is complete. They
  // must stay in line with the defaults callback above: changing the preset for a model there
  // means changing the wording here.
  for (auto& flag : g.flags)
    if (flag.name == "maternal-cov") flag.default_text = "no (GoCGm models), yes (GoGeGm, GoGeCGm)";
    else if (flag.name == "het") flag.default_text = "yes with --model GoCGm2n or GoCGm3n, no with the other models";
  g.settle = [](OptionRecords& r, int, const Given& giv) -> std::string {
    auto& s = r.selection.seed;
    // Checked before anything is adjusted: a contrast without the contribution analysis is
    // refused, not silently dropped. The condition is compared with 2, the stored value of
    // "contribution".
    if (given(giv, "contribution-contrast") && s.m_nCondition != 2)
      return "--contribution-contrast goes with --condition contribution.";
    settle_condition(s, giv, &s.m_bHet, &s.m_bCov);
    // This comes after settle_condition because that call may have switched heterosis off. The
    // covariances stay on while either variance components or heterosis is still wanted: with
    // GoCGm2n, --var no alone leaves them on, and adding --het no turns them off.
    if (!s.m_bVar && !s.m_bHet && !given(giv, "cov")) s.m_bCov = 0;
    return "";
  };
  g.model_index = [](const OptionRecords&, int model) { return model; };
  return g;
}

// ---- regional trial ----

GroupEntry trial_entry() {
  GroupEntry g;
  g.name = "trial";
  g.title = "Regional Trial: crop-variety trials";
  // The numbers split the group in two. Flags for 0 and 1 write to the trial records and flags for
  // 2 and 3 to the trialR records, so a new model needs its number added to the only_models lists
  // below.
  g.models = {{"Test", 0}, {"Treat", 1}, {"TestR", 2}, {"TreatR", 3}};
  g.default_model = 1;  // the generators of Test and TestR are not delivered
  g.model_note = "not in this suite: Test and TestR (their generators gen_trial_plain, gen_trial_plain_rand)";
  g.make = [] { return std::make_unique<CTrialMethod>(); };
  g.layout =
      "  Var Year Loca Trt Blk Trait1 Trait2 ...   (models Treat and TreatR)\n"
      "  Var Year Loca Blk Trait1 Trait2 ...       (models Test and TestR)\n"
      "  Whole-number codes of the variety, year, location, treatment and block, then one column per\n"
      "  trait. The codes are your own: any positive whole numbers, gaps allowed (years 2019 and\n"
      "  2020). Example: examples/trial.txt.\n";
  // Both pairs of records are reset whatever the model, because settle reads trial and trialR
  // alike without asking which model was picked.
  g.defaults = [](OptionRecords& r, int) {
    r.selection.trial = {};
    r.selection.trialR = {};
    r.coefficients.trial = {};
    r.coefficients.trialR = {};
  };
  // The language goes into both selections, so it holds for whichever pair of models runs. The
  // other flags each write to one side and name their models in the last argument.
  g.flags = {
      Language({[](OptionRecords& r) -> int& { return r.selection.trial.m_nLanguage; },
                [](OptionRecords& r) -> int& { return r.selection.trialR.m_nLanguage; }}),
      YesNo("singular", "single-trait analyses (Test, Treat)",
            {[](OptionRecords& r) -> int& { return r.selection.trial.m_bSingular; }}, {0, 1}),
      YesNo("multiple",
            "weighted multi-trait analysis (Test, Treat): every trait as a percentage of the mean of the check "
            "variety, the variety with the highest code, weighted and added",
            {[](OptionRecords& r) -> int& { return r.selection.trial.m_bMultiple; }}, {0, 1}),
      YesNo("ck-transform",
            "CK transformation (Test, Treat): every trait as a percentage of the mean of the check variety, the "
            "variety with the highest code",
            {[](OptionRecords& r) -> int& { return r.coefficients.trial.m_nCkTransform; }}, {0, 1}),
      Integer("contrasts", "contrast test number (Test, Treat); taken from the contrasts given", 0, 9,
              {[](OptionRecords& r) -> int& { return r.coefficients.trial.m_nContrasts; }}, {0, 1}),
      TextFlag("weights",
               "weights of the traits in the weighted multi-trait analysis (Test, Treat), in column order, adding up to 1",
               "W1,W2,...", "equal weights summing to 1",
               [](OptionRecords& r, const std::string& text) {
                 // A second list of weights replaces the first, unlike --contrast, which adds a
                 // row each time.
                 return number_list("weights", text, r.coefficients.trial.m_weights);
               },
               {0, 1}),
      TextFlag("contrast",
               "one contrast between varieties (Test, Treat), one coefficient per variety in the order of the variety "
               "codes: 1 for the first group, -1 for the second, 0 for the others; give it once per contrast",
               "C1,C2,...", "no contrast",
               [](OptionRecords& r, const std::string& text) {
                 // Parsed into a local row first, so a list with an error leaves the contrasts
                 // collected so far as they were.
                 std::vector<double> row;
                 if (std::string error = number_list("contrast", text, row); !error.empty()) return error;
                 r.coefficients.trial.m_contrastRows.push_back(std::move(row));
                 // Both returns of this lambda must have the same type for its return type to be
                 // deduced; a plain "" here would not compile beside the std::string returned
                 // above.
                 return std::string();
               },
               {0, 1}),
      TextFlag("contrast-file", "the contrasts (Test, Treat) from a file: one contrast per line, as for --contrast",
               "FILE", "none",
               [](OptionRecords& r, const std::string& path) {
                 std::vector<std::vector<double>> rows;
                 // No row is stored unless the whole file has been read without error. The message
                 // gets a full stop only when it does not end in one already; calling back() is
                 // fine here because error is not empty in this branch.
                 if (std::string error = ReadNumberRows(path, rows); !error.empty())
                   return "--contrast-file: " + error + (error.back() == '.' ? "" : ".");
                 // Rows from the file join those from --contrast in one list, in the order the
                 // options are applied, so the limit and the count in settle cover both sources.
                 for (auto& row : rows) r.coefficients.trial.m_contrastRows.push_back(std::move(row));
                 r.coefficients.trial.m_contrastFiles.push_back(path);
                 return std::string();
               },
               {0, 1}),
      YesNo("var", "variance components (TestR, TreatR)",
            {[](OptionRecords& r) -> int& { return r.selection.trialR.m_bVar; }}, {2, 3}),
      YesNo("cov", "covariance components (TestR, TreatR)",
            {[](OptionRecords& r) -> int& { return r.selection.trialR.m_bCov; }}, {2, 3}),
      Choice("genotype", "genotype effects (TestR, TreatR)", {"random", "fixed"}, {0, 1},
             {[](OptionRecords& r) -> int& { return r.coefficients.trialR.m_nGenotype; }}, {2, 3}),
      Integer("jackknife-number",
              "jackknife number (TestR, TreatR): the records left out together in each jackknife sample (1: one at a time)",
              1, 9,
              {[](OptionRecords& r) -> int& { return r.coefficients.trialR.m_nJackknifeNumber; }}, {2, 3}),
      Choice("prediction", "random effects predict method (TestR, TreatR)", {"AUP", "LUP"}, {0, 1},
             {[](OptionRecords& r) -> int& { return r.coefficients.trialR.m_nPrediction; }}, {2, 3}),
  };
  g.settle = [](OptionRecords& r, int, const Given& giv) -> std::string {
    // The weighted analysis follows the single-trait one: with --singular no it is switched off
    // too, unless --multiple was given. This has to come before the check of the weights, which
    // reads the result.
    if (!r.selection.trial.m_bSingular && !given(giv, "multiple")) r.selection.trial.m_bMultiple = 0;
    if (!r.selection.trialR.m_bVar && !given(giv, "cov")) r.selection.trialR.m_bCov = 0;
    // The programs ask their questions at the console; the runner answers them from the options.
    auto& c = r.coefficients.trial;
    const int rows = static_cast<int>(c.m_contrastRows.size());
    // The limit equals the upper bound of the contrasts flag, so a count derived from the rows
    // stays in the range a typed one could have.
    if (rows > 9) return "At most 9 contrasts may be given; --contrast and --contrast-file give " + std::to_string(rows) + ".";
    // Without --contrasts the number is simply the rows collected, 0 when there are none. From
    // here on the number and the rows can differ only if the user typed the number.
    if (!given(giv, "contrasts")) c.m_nContrasts = rows;
    // For example, --contrasts 2 with a single --contrast is refused as a mismatch, and
    // --contrasts 2 with none gets the message explaining how to supply the coefficients.
    if (c.m_nContrasts != rows) {
      if (rows == 0)
        return "--contrasts " + std::to_string(c.m_nContrasts) +
               " asks for contrasts between varieties: give the coefficients of each with --contrast C1,C2,... "
               "(one per variety) or --contrast-file FILE.";
      return "--contrasts " + std::to_string(c.m_nContrasts) + " does not match the " + std::to_string(rows) +
             " contrasts given with --contrast and --contrast-file.";
    }
    // Both analyses must be on for weights to be accepted. With --singular no and no --multiple,
    // the step at the top has already cleared the weighted analysis, so weights are refused here.
    if (!c.m_weights.empty() && !(r.selection.trial.m_bMultiple && r.selection.trial.m_bSingular))
      return "--weights belongs to the weighted multi-trait analysis (--multiple yes).";
    // The weighted trait is the weighted sum of the traits' percentages of the check: the program
    // takes the weights as typed, so a sum other than 1 would change its scale unnoticed.
    double sum = 0;
    // The weights are rebuilt as text next to their sum, so the refusal can show what was
    // understood and not just the total.
    std::string given_weights;
    for (double w : c.m_weights) {
      sum += w;
      given_weights += (given_weights.empty() ? "" : ",") + FloatText(w);
    }
    // The tolerance admits rounded thirds: 0.3333 three times adds up to 0.9999 and passes, while
    // 0.33 three times gives 0.99 and is refused. An empty list skips the test, because its sum of
    // 0 would fail it.
    if (!c.m_weights.empty() && std::fabs(sum - 1.0) > 1e-3)
      return "--weights " + given_weights + " add up to " + FloatText(sum) +
             ": the weights of the traits must add up to 1.";
    return "";
  };
  g.model_index = [](const OptionRecords&, int model) { return model; };
  return g;
}

// ---- QTL data ----

GroupEntry qtl_entry() {
  GroupEntry g;
  g.name = "qtl";
  g.title = "QTL Data: variance ratios and conditional data of QTL data";
  g.make = [] { return std::make_unique<CQtlMethod>(); };
  // The role names are inserted from RoleNamesText, the same source the messages of fit_header
  // use, so the help cannot drift from those messages when the names change.
  g.layout =
      "  [Env] [Blk] Geno Trait1 Trait2 ... ;\n"
      "  Whole-number codes of the environment and the block (each column only when the data have it), then the\n"
      "  genotype; one column per trait; when the header ends with the closing field \";\", so does every\n"
      "  record. A value may be \".\", NA or \"-\" (missing): its record is set aside. Conditional data (--cond-step,\n"
      "  --cond-final) need two traits or more; with one trait only the variance ratios are computed.\n"
      "  Environment codes are your own: any positive whole numbers, gaps allowed (2019 and 2020), the\n"
      "  records in any order; the reports name the environments by them.\n"
      "  --environment-effect and --block-effect say which of the two columns the data have. An option not\n"
      "  given is taken from the header only where its first columns are named as design columns (any case,\n"
      "  singular or plural): the environment " + RoleNamesText(DesignRole::environment) + ";\n"
      "  the block " + RoleNamesText(DesignRole::block) + ";\n"
      "  the genotype " + RoleNamesText(DesignRole::genotype) + ".\n"
      "  Other names (Trial Plot RIL_no, E B G) do not tell the layout: the run is refused until the two\n"
      "  options are given. Where the header told it, the summary and the last lines say so. A column named\n"
      "  as an environment or a block after the genotype column, where the layout has none, is refused: the\n"
      "  columns are out of order.\n"
      "  Example: examples/qtl.txt (Env Blk Geno Yield Height ;).\n";
  g.defaults = [](OptionRecords& r, int) {
    r.selection.qtl = {};
    r.coefficients.qtl = {};
  };
  g.flags = {
      YesNo("environment-effect", "the data have an environment column (the first)",
            {[](OptionRecords& r) -> int& { return r.coefficients.qtl.m_nEnvEffect; }}),
      YesNo("block-effect", "the data have a block column (after the environment column)",
            {[](OptionRecords& r) -> int& { return r.coefficients.qtl.m_nBlockEffect; }}),
      YesNo("ge-var", "variance ratios and predicted G and GE effects",
            {[](OptionRecords& r) -> int& { return r.selection.qtl.m_bGeVar; }}),
      YesNo("cond-step", "conditional data of the step kind",
            {[](OptionRecords& r) -> int& { return r.selection.qtl.m_bCondStep; }}),
      YesNo("cond-final", "conditional data of the final kind",
            {[](OptionRecords& r) -> int& { return r.selection.qtl.m_bCondFinal; }}),
      Integer("step", "step number (with cond-step)", 1, 9,
              {[](OptionRecords& r) -> int& { return r.coefficients.qtl.m_nStep; }}),
  };
  // The values of these two flags may come from the data file, which is not known when the help is
  // printed. The texts therefore describe the rule that fit_header applies and must follow any
  // change to it.
  for (auto& flag : g.flags) {
    if (flag.name == "environment-effect")
      flag.default_text = "from the header: yes when column 1 is named as an environment (" +
                          RoleNamesText(DesignRole::environment) + "), no when it is named as a block or a genotype";
    if (flag.name == "block-effect")
      flag.default_text = "from the header: yes when the column after the environment is named as a block (" +
                          RoleNamesText(DesignRole::block) + "), no when it is named as a genotype (" +
                          RoleNamesText(DesignRole::genotype) + "); names in any case, singular or plural";
  }
  // Works from left to right, since the place of each column depends on the one before. Where Env
  // and Geno are recognised names, the header "Env Geno Yield ;" without options gives environment
  // 1, looks for the block in column 2, finds the genotype there and so sets block 0. In the
  // returned pair the first text is a refusal and the second a note on what the header settled; a
  // refusal may come after some settings have already been written.
  g.fit_header = [](OptionRecords& r, const std::vector<std::string>& header, const Given& giv) -> HeaderFit {
    // [environment] [block] genotype: the header settles what the options leave open only where its
    // leading columns are named as such; a layout is never guessed from other names.
    auto& c = r.coefficients.qtl;
    // An index past the end of the header matches no role, so a header that is too short is
    // treated like one with unknown names and is never read out of bounds.
    auto is = [&](std::size_t i, DesignRole role) { return i < header.size() && NamesRole(header[i], role); };
    auto kind = [&](std::size_t i) {
      if (is(i, DesignRole::environment)) return DesignRole::environment;
      if (is(i, DesignRole::block)) return DesignRole::block;
      if (is(i, DesignRole::genotype)) return DesignRole::genotype;
      return DesignRole::factor;  // a name of the user's own
    };
    // Columns are counted from 0 in the code and from 1 in messages; a missing column is shown as
    // "none".
    auto column = [&](std::size_t i) {
      return "column " + std::to_string(i + 1) + " (" + (i < header.size() ? header[i] : std::string("none")) + ")";
    };
    const bool env_given = given(giv, "environment-effect");
    const bool block_given = given(giv, "block-effect");
    // Describes up to the first three columns, as far as environment, block and genotype can
    // reach, and asks just for the options still open. If --environment-effect was given, the text
    // requests --block-effect alone.
    auto not_told = [&]() -> HeaderFit {
      std::string columns;
      for (std::size_t i = 0; i < 3 && i < header.size(); ++i) {
        const DesignRole k = kind(i);
        columns += (columns.empty() ? "" : ", ") + column(i) +
                   (k == DesignRole::factor ? std::string(" names no design column")
                                            : " is named as the " + std::string(RoleText(k)));
      }
      std::string options;
      if (!env_given) options = "--environment-effect yes or no";
      if (!block_given) options += (options.empty() ? "" : " and ") + std::string("--block-effect yes or no");
      return {texts::QtlLayoutNotTold(columns, options, RoleNamesText(DesignRole::environment),
                                      RoleNamesText(DesignRole::block), RoleNamesText(DesignRole::genotype)),
              ""};
    };
    const std::string layout =
        " The QTL layout is [environment] [block] genotype, the traits, then \";\"; see verdane-run qtl --help.";
    if (!env_given) {
      // An unknown first name ends the attempt. A block or genotype name in this place is enough
      // to conclude that there is no environment column.
      if (kind(0) == DesignRole::factor) return not_told();
      c.m_nEnvEffect = kind(0) == DesignRole::environment ? 1 : 0;
    }
    // These two checks can fail only for an option the user gave, because a value just taken from
    // the header agrees with it. A name of no known role passes: there the user's word decides.
    if (c.m_nEnvEffect == 1 && (kind(0) == DesignRole::block || kind(0) == DesignRole::genotype))
      return {"--environment-effect yes, but " + column(0) + " is not an environment column: give --environment-effect no." +
              layout, ""};
    if (c.m_nEnvEffect == 0 && kind(0) == DesignRole::environment)
      return {"--environment-effect no, but " + column(0) + " is an environment column: give --environment-effect yes." +
              layout, ""};
    // The setting doubles as an offset. It is 0 or 1 by now, from the flag or the header, so the
    // block is looked for in column 1 or 2.
    const std::size_t b = static_cast<std::size_t>(c.m_nEnvEffect);
    if (!block_given) {
      // An environment name is no answer here either. It can turn up only after an environment
      // column has been accepted, and a second one does not say whether a block follows.
      if (kind(b) == DesignRole::factor || kind(b) == DesignRole::environment) return not_told();
      c.m_nBlockEffect = kind(b) == DesignRole::block ? 1 : 0;
    }
    if (c.m_nBlockEffect == 1 && (kind(b) == DesignRole::environment || kind(b) == DesignRole::genotype))
      return {"--block-effect yes, but " + column(b) + " is not a block column: give --block-effect no." + layout, ""};
    if (c.m_nBlockEffect == 0 && kind(b) == DesignRole::block)
      return {"--block-effect no, but " + column(b) + " is a block column: give --block-effect yes." + layout, ""};
    // The genotype comes after whichever design columns exist, so its index is 0, 1 or 2. With
    // both columns present it is 1 + 1 = 2, the third column.
    const std::size_t genotype = b + static_cast<std::size_t>(c.m_nBlockEffect);
    // Catches what the checks on single columns let through, such as a header starting with two
    // block columns when both options say yes for an environment and a block.
    if (kind(genotype) == DesignRole::environment || kind(genotype) == DesignRole::block)
      return {column(genotype) + " should hold the genotypes: check --environment-effect and --block-effect." + layout,
              ""};
    std::string columns = c.m_nEnvEffect == 1 ? "environment in " + column(0) + ", " : "no environment column, ";
    columns += c.m_nBlockEffect == 1 ? "block in " + column(b) + ", " : "no block column, ";
    columns += "genotype in " + column(genotype);
    const std::string env_option = std::string("--environment-effect ") + (c.m_nEnvEffect == 1 ? "yes" : "no");
    const std::string block_option = std::string("--block-effect ") + (c.m_nBlockEffect == 1 ? "yes" : "no");
    // A design column the layout lacks, named as such after the genotype: the columns are out of
    // order (where the design columns bear their own names, such a name is a trait's).
    bool named_design = kind(genotype) == DesignRole::genotype;
    if (c.m_nEnvEffect == 1) named_design = named_design && kind(0) == DesignRole::environment;
    if (c.m_nBlockEffect == 1) named_design = named_design && kind(b) == DesignRole::block;
    // A last field starting with ";" closes the header and is not a trait. In "Env Blk Geno Yield
    // Height ;" it reduces 6 fields to 5.
    const bool closed = !header.empty() && header.back().rfind(';', 0) == 0;
    const std::size_t fields = header.size() - (closed ? 1 : 0);
    // Take "Geno Env Yield ;" with no options: the first column is the genotype, so both settings
    // become 0, and the environment found in column 2 is refused. Without this search it would be
    // counted as a trait.
    for (std::size_t i = genotype + 1; named_design && i < fields; ++i) {
      const DesignRole k = kind(i);
      const bool lacked = (k == DesignRole::environment && c.m_nEnvEffect == 0) ||
                          (k == DesignRole::block && c.m_nBlockEffect == 0);
      if (!lacked) continue;
      // The opening words say where the layout came from: the header alone, the options alone, or
      // one option with the header supplying the other. The user can then see which of them to
      // correct.
      std::string options;
      if (!env_given && !block_given)
        options = "--environment-effect and --block-effect were not given, so the header told the layout: ";
      else if (env_given && block_given)
        options = "As " + env_option + " " + block_option + " give it, the layout is ";
      else
        options = "As " + (env_given ? env_option : block_option) + " gives it and the header tells " +
                  (env_given ? "--block-effect" : "--environment-effect") + ", which was not given, the layout is ";
      return {texts::QtlColumnAfterGenotype(column(i), std::string(RoleText(k)), column(genotype), options + columns), ""};
    }
    HeaderFit fit;
    // The note is left empty when both options were given, since the header then decided nothing.
    if (!env_given || !block_given) fit.settled = texts::QtlLayoutFromHeader(columns, env_option + " " + block_option);
    // Conditional data need two traits: with one, they are left out unless asked for.
    const int traits = fields > genotype + 1 ? static_cast<int>(fields - genotype - 1) : 0;
    if (traits < 2) {
      auto& s = r.selection.qtl;
      // An option counts as asked for when it was given and says yes; --cond-step no is harmless
      // with one trait. A step number counts whatever its value, as it has no use without
      // conditional data.
      const bool asked[] = {given(giv, "cond-step") && s.m_bCondStep != 0,
                            given(giv, "cond-final") && s.m_bCondFinal != 0, given(giv, "step")};
      const char* const names[] = {"cond-step", "cond-final", "step"};
      for (int i = 0; i < 3; ++i)
        if (asked[i])
          return {std::string("--") + names[i] +
                      " goes with conditional data, which need two traits or more; the header names " +
                      std::to_string(traits) + " trait column" + (traits == 1 ? "" : "s") +
                      " after the genotype column." + layout,
                  ""};
      // Reached when nothing conditional was requested, so switching it off overrides defaults and
      // not a wish of the user.
      if (traits == 1) {
        s.m_bCondStep = 0;
        s.m_bCondFinal = 0;
        c.m_nStep = 0;
      }
    }
    return fit;
  };
  g.settle = [](OptionRecords& r, int, const Given& giv) -> std::string {
    // A step number without step data is refused if typed and otherwise set to 0, which lies
    // outside the 1 to 9 the flag accepts and so cannot be mistaken for a choice.
    if (!r.selection.qtl.m_bCondStep) {
      if (given(giv, "step")) return "The step number goes with cond-step.";
      r.coefficients.qtl.m_nStep = 0;
    }
    return "";
  };
  // The group has no choice of models, so the index is constant.
  g.model_index = [](const OptionRecords&, int) { return 0; };
  return g;
}

// ---- cluster ----

GroupEntry cluster_entry() {
  GroupEntry g;
  g.name = "cluster";
  g.title = "Cluster: clustering of a regional trial by mixed linear models";
  g.make = [] { return std::make_unique<CClusterMethod>(); };
  g.layout =
      "  Var Year Loca Blk Trait1 Trait2 ...\n"
      "  Four whole-number codes: variety, year, location and block, then one column per trait (values\n"
      "  without a sign). The codes are your own: any positive whole numbers, gaps allowed (years 2019\n"
      "  and 2020). A first trait of 0 in the first block of a year and location marks that variety's\n"
      "  cell there missing: its records are set aside in DATA-STEM.cgb. A cell that lacks a block is\n"
      "  analysed with the records it has. Example: examples/cluster.txt.\n";
  g.defaults = [](OptionRecords& r, int) {
    r.selection.cluster = {};
    r.coefficients.cluster = {};
    // The window's dialog opens with Chinese; on the command line every group speaks English
    // unless --language chinese is given.
    r.selection.cluster.m_nLanguage = 1;
  };
  // The group codes start at 1, unlike most choices here. The intermediate setting is held in the
  // selection as well as the coefficients, so its flag carries two accessors and both must remain
  // listed.
  g.flags = {
      Choice("group", "what is clustered", {"variety", "year", "location"}, {1, 2, 3},
             {[](OptionRecords& r) -> int& { return r.coefficients.cluster.m_nGroup; }}),
      Language({[](OptionRecords& r) -> int& { return r.selection.cluster.m_nLanguage; }}),
      YesNo("intermediate", "build an intermediate for the cluster project (needs gen_popclass_out, not in this suite)",
            {[](OptionRecords& r) -> int& { return r.selection.cluster.m_bIntermediate; },
             [](OptionRecords& r) -> int& { return r.coefficients.cluster.m_bIntermediate; }}),
      Choice("data-status", "balance of the data", {"unbalanced", "balanced"}, {0, 1},
             {[](OptionRecords& r) -> int& { return r.coefficients.cluster.m_nDataStatus; }}),
      Choice("cluster-kind", "cluster type", {"not-fast", "fast"}, {0, 1},
             {[](OptionRecords& r) -> int& { return r.coefficients.cluster.m_nClusterKind; }}),
  };
  g.settle = [](OptionRecords& r, int, const Given& giv) -> std::string {
    // Balanced data (1) bring the fast cluster type (1) with them unless the user chose a type.
    // Unbalanced data leave the type as it stands.
    if (r.coefficients.cluster.m_nDataStatus == 1 && !given(giv, "cluster-kind")) r.coefficients.cluster.m_nClusterKind = 1;
    return "";
  };
  g.model_index = [](const OptionRecords&, int) { return 0; };
  return g;
}

// ---- germplasm ----

GroupEntry germplasm_entry() {
  GroupEntry g;
  g.name = "germplasm";
  g.title = "Germplasm: core collections";
  g.make = [] { return std::make_unique<CGermplasmMethod>(); };
  g.layout =
      "  Entry Trait1 Trait2 ...\n"
      "  One whole-number code per accession, then one column per trait. Example: examples/germplasm.txt.\n";
  g.defaults = [](OptionRecords& r, int) {
    r.selection.germplasm = {};
    r.coefficients.germplasm = {};
  };
  // The two real options are stored as float, so their setters narrow the parsed double and their
  // getters widen it again. Range checks take place in Apply on the double, before it is narrowed.
  g.flags = {
      Choice("distance", "genetic distance", {"euclidean", "mahalanobis"}, {0, 1},
             {[](OptionRecords& r) -> int& { return r.coefficients.germplasm.m_nDistance; }}),
      Language({[](OptionRecords& r) -> int& { return r.selection.germplasm.m_nLanguage; }}),
      Real("proportion", "sampling proportion", 0.05, 0.95,
           [](OptionRecords& r, double v) { r.coefficients.germplasm.m_fProportion = static_cast<float>(v); },
           [](const OptionRecords& r) { return static_cast<double>(r.coefficients.germplasm.m_fProportion); }),
      Choice("sampling", "sampling method", {"random", "preferred", "deviation"}, {0, 1, 2},
             {[](OptionRecords& r) -> int& { return r.coefficients.germplasm.m_nSamplingMethod; }}),
      Choice("linkage-rule", "linkage rule",
             {"single", "complete", "median", "centroid", "upgma", "wpgma", "flexible-beta", "ward"},
             {0, 1, 2, 3, 4, 5, 6, 7},
             {[](OptionRecords& r) -> int& { return r.coefficients.germplasm.m_nLinkageRule; }}),
      Real("beta", "beta (linkage rules wpgma and flexible-beta)", -1.0, 0.0,
           [](OptionRecords& r, double v) { r.coefficients.germplasm.m_fBeta = static_cast<float>(v); },
           [](const OptionRecords& r) { return static_cast<double>(r.coefficients.germplasm.m_fBeta); }),
  };
  g.settle = [](OptionRecords& r, int, const Given& giv) -> std::string {
    int rule = r.coefficients.germplasm.m_nLinkageRule;
    // Rules 5 and 6 are wpgma and flexible-beta in the list above. The numbers are positions in
    // that list, so inserting a rule before them would move this test to the wrong ones.
    if (rule != 5 && rule != 6) {
      if (given(giv, "beta")) return "Beta goes with the linkage rules wpgma and flexible-beta only.";
      // For the other rules beta goes back to a fixed value, so the stored coefficients do not
      // depend on what was there before.
      r.coefficients.germplasm.m_fBeta = -0.25f;
    }
    return "";
  };
  g.model_index = [](const OptionRecords&, int) { return 0; };
  return g;
}

// ---- linkage map ----

GroupEntry linkage_entry() {
  GroupEntry g;
  g.name = "linkage";
  g.title = "Linkage Map: genetic linkage maps from marker data";
  g.make = [] { return std::make_unique<CLinkageMapMethod>(); };
  g.layout =
      "  Id Sex Marker1 Marker2 ...\n"
      "  One individual per line: its number (the first record's is 1), a sex code (0 throughout for\n"
      "  autosomal markers; above 0 in the first record for a run with sex-linked markers), then one\n"
      "  genotype per marker: A or B homozygous, H heterozygous, C not homozygous A, D not homozygous B,\n"
      "  . missing (or the numbers 1 A, 2 B, 3 H, 4 D, 5 C). Example: examples/linkage.txt.\n";
  g.defaults = [](OptionRecords& r, int) {
    r.selection.linkage = {};
    r.coefficients.linkage = {};
  };
  // The codes of these choices start at 1. For p-value the stored number is the place in the list
  // and not the probability: "0.01" stores 3. The text must match an entry apart from case, so
  // "0.010" is refused although it is the same number.
  g.flags = {
      Choice("population", "population type", {"F2", "BC", "DH", "RI"}, {1, 2, 3, 4},
             {[](OptionRecords& r) -> int& { return r.coefficients.linkage.m_nPopulation; }}),
      Choice("crossover", "crossover type", {"both", "none-heterogametic"}, {1, 2},
             {[](OptionRecords& r) -> int& { return r.coefficients.linkage.m_nCrossover; }}),
      Choice("criterion", "grouping criterion", {"probability", "distance"}, {1, 2},
             {[](OptionRecords& r) -> int& { return r.coefficients.linkage.m_nCriterion; }}),
      Choice("p-value", "probability level (criterion probability)", {"0.05", "0.025", "0.01", "0.005"},
             {1, 2, 3, 4}, {[](OptionRecords& r) -> int& { return r.coefficients.linkage.m_nPValueIndex; }}),
      Real("distance", "grouping distance in Morgans (criterion distance)", 0.0, 1.0,
           [](OptionRecords& r, double v) { r.coefficients.linkage.m_fDistance = static_cast<float>(v); },
           [](const OptionRecords& r) { return static_cast<double>(r.coefficients.linkage.m_fDistance); }),
  };
  // No option here depends on another, so there is nothing to adjust or refuse.
  g.settle = [](OptionRecords&, int, const Given&) -> std::string { return ""; };
  g.model_index = [](const OptionRecords&, int) { return 0; };
  return g;
}

// ---- microarray ----

// The texts of the dialog's two level lists.
const std::vector<std::string> kSingleLevels = {"0.01", "0.005", "0.001", "0.0005", "0.0001", "0.00005"};
// Both level lists are filled during start-up. Calling MethodGroups from a static initialiser in
// another source file could copy them while they are still empty, which would turn the level flags
// into plain numbers from 0 to 1.
const std::vector<std::string> kInteractionLevels = {"0.05", "0.01", "0.005", "0.001"};

// Combines a real setter with a list of choices. Apply matches the text against the list and
// stores the number it spells, so "0.005" stores 0.005; values can stay empty because the setter
// takes precedence. The bounds 0 and 1 passed to Real are not consulted while the list has
// entries.
OptionFlag Level(std::string name, std::string help, const std::vector<std::string>& levels,
                 double CMicroarrayCoefficients::*member) {
  OptionFlag flag = Real(
      std::move(name), std::move(help), 0, 1,
      [member](OptionRecords& r, double v) { r.coefficients.microarray.*member = v; },
      [member](const OptionRecords& r) { return r.coefficients.microarray.*member; });
  flag.choices = levels;
  return flag;
}

GroupEntry microarray_entry() {
  GroupEntry g;
  g.name = "microarray";
  g.title = "Microarray: gene-expression experiments";
  g.make = [] { return std::make_unique<CMicroarrayMethod>(); };
  g.layout =
      "  Gene Array Factor1 Factor2 Dye Rep Value\n"
      "  One expression value per line: the gene, the array, the level of the first and of the second\n"
      "  factor (1 throughout with --factors 1), the dye, the replication, then the value; the codes may\n"
      "  be names. Example: examples/microarray.txt.\n";
  g.defaults = [](OptionRecords& r, int) {
    r.selection.microarray = {};
    r.coefficients.microarray = {};
  };
  auto c = [](OptionRecords& r) -> CMicroarrayCoefficients& { return r.coefficients.microarray; };
  // Yes is stored as 1 and no as 2 in this group, which is why these flags are spelled out with
  // Choice; YesNo would store 1 and 0.
  g.flags = {
      Choice("method", "mixed model approach or t-test (the t-test needs ttgene, not in this suite)", {"mixed", "t-test"}, {0, 1},
             {[](OptionRecords& r) -> int& { return r.selection.microarray.m_nMethod; }}),
      Choice("array-effect", "array effects in the model", {"yes", "no"}, {1, 2},
             {[c](OptionRecords& r) -> int& { return c(r).m_nArrayEffect; }}),
      Choice("replication", "the experiment has replications", {"yes", "no"}, {1, 2},
             {[c](OptionRecords& r) -> int& { return c(r).m_nReplication; }}),
      Choice("factors", "experimental factors", {"1", "2"}, {1, 2},
             {[c](OptionRecords& r) -> int& { return c(r).m_nFactors; }}),
      Choice("dye-swap", "dye-swapped design", {"yes", "no"}, {1, 2},
             {[c](OptionRecords& r) -> int& { return c(r).m_nDyeSwap; }}),
      [c] {
        // Built in a lambda that is called on the spot, so that default_text can be set while the
        // list is still being initialised.
        OptionFlag kind = Choice("jackknife-kind", "jackknife over arrays or replications", {"array", "replication"},
                                 {1, 2}, {[c](OptionRecords& r) -> int& { return c(r).m_nJackknifeKind; }});
        kind.default_text = "array, or replication where the data hold more replications than arrays";
        return kind;
      }(),
      Integer("jackknife-number",
              "jackknife number: the arrays (or replications) left out together in each jackknife sample (1: one at a time)",
              1, 100,
              {[c](OptionRecords& r) -> int& { return c(r).m_nJackknifeNumber; }}),
      Level("single-level", "significance level for the single gene model", kSingleLevels,
            &CMicroarrayCoefficients::m_dSingleGeneLevel),
      Level("interaction-level", "significance level of the GT effect for clustering", kInteractionLevels,
            &CMicroarrayCoefficients::m_dInteractionLevel),
  };
  g.settle = [](OptionRecords& r, int, const Given& giv) -> std::string {
    auto& m = r.coefficients.microarray;
    // The t-test starts from the level 0.01 unless the user named one; this replaces whatever the
    // defaults had set.
    if (r.selection.microarray.m_nMethod == 1 && !given(giv, "single-level")) m.m_dSingleGeneLevel = 0.01;
    // Without the option the data decide (MicroarrayJackknifeKind).
    if (!given(giv, "jackknife-kind")) m.m_nJackknifeKind = 0;
    return "";
  };
  g.model_index = [](const OptionRecords&, int) { return 0; };
  return g;
}

}  // namespace

// The three ways of reading a value are tried in a fixed order: a text setter, then a list of
// choices, then a plain number. Choices come before numbers so that a flag having both, as Level
// builds, accepts its listed values and nothing between them. When a choice or number is refused,
// the records are left unchanged.
std::string OptionFlag::Apply(OptionRecords& records, const std::string& text) const {
  if (set_text) return set_text(records, text);
  if (!choices.empty()) {
    for (std::size_t i = 0; i < choices.size(); ++i) {
      // Case is ignored on both sides, so "ad" style spellings work, while messages and Current
      // keep the spelling of the list.
      if (lower_ascii(choices[i]) != lower_ascii(text)) continue;
      if (set_real) {
        set_real(records, std::strtod(choices[i].c_str(), nullptr));
      } else {
        for (const auto& field : fields) field(records) = values[i];
      }
      return "";
    }
    std::string list;
    for (const auto& c : choices) list += (list.empty() ? "" : ", ") + c;
    return "--" + name + " takes one of: " + list + ".";
  }
  char* end = nullptr;
  double value = std::strtod(text.c_str(), &end);
  // The test for empty text is needed because strtod on "" stops at once, right at the terminator,
  // and would look like a complete number with the value 0. Text left over, as in "5x", fails the
  // end test.
  bool number = !text.empty() && end && *end == '\0' && std::isfinite(value);
  // Judged by value, not by spelling: "3.0" is accepted as 3 and "2.5" is refused.
  if (integer && number && value != std::floor(value)) number = false;
  // This range test also protects the cast to int below, since converting a double that does not
  // fit in an int is undefined.
  if (!number || value < low || value > high) {
    std::string range = integer ? std::to_string(static_cast<int>(low)) + " to " + std::to_string(static_cast<int>(high))
                                : FloatText(low) + " to " + FloatText(high);
    return "--" + name + " takes a " + (integer ? "whole number" : "number") + " from " + range + ".";
  }
  if (set_real) {
    set_real(records, value);
  } else {
    for (const auto& field : fields) field(records) = static_cast<int>(value);
  }
  return "";
}

std::string OptionFlag::Current(const OptionRecords& records) const {
  // A fixed text wins over the stored value. That suits flags whose default depends on the model
  // or the data, but it also means that Current does not reflect a value set through such a flag.
  if (set_text || !default_text.empty()) return default_text;
  // The accessors take a non-const reference because Apply writes through them. Nothing is written
  // here, so the const promise to the caller holds.
  auto& r = const_cast<OptionRecords&>(records);
  if (get_real) {
    double v = get_real(records);
    // Compared as numbers with a tiny tolerance, so the level is shown in the spelling of the
    // list; "0.00005" would not necessarily come back that way from a formatted double.
    if (!choices.empty())
      for (const auto& c : choices)
        if (std::fabs(std::strtod(c.c_str(), nullptr) - v) < 1e-12) return c;
    return FloatText(static_cast<float>(v));
  }
  // Reading the first accessor is enough, as Apply stores the same value through all of them. A
  // flag without a getter or a text must therefore have at least one.
  int v = fields.front()(r);
  if (!choices.empty()) {
    for (std::size_t i = 0; i < values.size(); ++i)
      if (values[i] == v) return choices[i];
    // Reached for a stored value outside the list, such as the -1 that settle_condition uses for
    // no kind of conditional data.
    return "(none)";
  }
  return std::to_string(v);
}

HeaderFit FitDataHeader(const GroupEntry& group, OptionRecords& records, const std::string& data_file,
                        const std::set<std::string>& given) {
  // Groups that set no fit_header accept the file as it is; in this table qtl_entry is the one
  // that sets it. An empty result means neither a refusal nor a note.
  if (!group.fit_header) return {};
  // A file that cannot be read is refused by the run itself, with its own message.
  // So is a file that is not plain text: its header names no columns.
  std::vector<std::vector<std::string>> rows;
  try {
    if (file_non_text_kind(data_file).empty()) rows = ReadFieldRows(data_file);
  } catch (const RunError&) {
  }
  if (rows.empty()) return {};
  // A first row made up of numbers is a record and not a header. It is refused before the group
  // sees it, because its fields would only be reported as unknown column names.
  if (holds_numbers_only(rows.front())) {
    // The header is the first line that holds a field: name it as the run does.
    LineReader in;
    in.accept_nul_bytes();
    std::string line;
    // The loop has an empty body on purpose: it reads on until a line holds a field, which leaves
    // the reader at the line that where() is to report.
    if (in.open(data_file))
      while (in.next(line) && split_whitespace(line).empty()) {
      }
    return {std::string(kHeaderMissing) + " (" + in.where() + ").", ""};
  }
  HeaderFit fit = group.fit_header(records, rows.front(), given);
  // The group's callback does not know the file, so its name is put in front here. The settled
  // note is passed on without it.
  if (!fit.refusal.empty()) fit.refusal = data_file + ": " + fit.refusal;
  return fit;
}

// Built on the first call and kept until the program ends, so references and the pointers from
// FindGroup stay valid. The entries are shared by all callers and are const; what changes from run
// to run belongs in OptionRecords.
const std::vector<GroupEntry>& MethodGroups() {
  static const std::vector<GroupEntry> groups = {agronomy_entry(), animal_entry(),    seed_entry(),
                                                 trial_entry(),    qtl_entry(),       cluster_entry(),
                                                 germplasm_entry(), linkage_entry(), microarray_entry()};
  return groups;
}

// Only the name looked for is lowered, so the names in the table must be written in lower case.
// The result is null for an unknown group.
const GroupEntry* FindGroup(const std::string& name) {
  for (const auto& g : MethodGroups())
    if (g.name == lower_ascii(name)) return &g;
  return nullptr;
}

// Returns the number stored with the model, not its position; "ad+aa" gives 2 in the agronomy
// group. The result is -1 for an unknown name and for a group whose list is empty.
int FindModel(const GroupEntry& group, const std::string& name) {
  for (const auto& m : group.models)
    if (lower_ascii(m.name) == lower_ascii(name)) return m.index;
  return -1;
}

}  // namespace verdane::frontend
