/*
 * Holds the fixed tables behind the window's commands and option labels, with the lookups over
 * them. The tables are constant and live as long as the program, so the spans, pointers and
 * references handed out stay valid and need no lock. Lookups are linear and compare names exactly,
 * case included. They differ on a miss: option_label gives null and model_captions an empty span,
 * which callers can handle, while action_text ends the program.
 */
#include "frontend/gui/texts.h"

#include <cstdio>
#include <cstdlib>
#include <string>

namespace verdane::gui {

namespace {
// The commands' texts and prompts; the Method commands take theirs from kMethodCommands.
constexpr ActionText kActionTexts[] = {
    {"file.new", "&New", "Create a new document"},
    {"file.open", "&Open...", "Open an existing document"},
    {"file.close", "&Close", "Close the active document"},
    {"file.save", "&Save", "Save the active document"},
    {"file.saveAs", "Save &As...", "Save the active document with a new name"},
    {"file.print", "&Print...", "Print the active document"},
    {"file.printPreview", "Print Pre&view", "Display full pages"},
    {"file.printSetup", "P&rint Setup...", "Change the printer and printing options"},
    {"file.exit", "E&xit", "Quit the application"},
    {"edit.undo", "&Undo", "Undo the last action"},
    {"edit.cut", "Cu&t", "Cut the selection and put it on the Clipboard"},
    {"edit.copy", "&Copy", "Copy the selection and put it on the Clipboard"},
    {"edit.paste", "&Paste", "Insert Clipboard contents"},
    {"window.new", "&New Window", "Open another window for the active document"},
    {"window.cascade", "&Cascade", "Arrange windows so they overlap"},
    {"window.tile", "&Tile", "Arrange windows as non-overlapping tiles"},
    {"window.arrange", "&Arrange Icons", "Arrange icons at the bottom of the window"},
    {"window.next", "Next Pane", "Switch to the next window"},
    {"window.previous", "Previous Pane", "Switch to the previous window"},
    {"help.about", "&About Verdane...", "Display program information, version number and copyright"},
    {"help.method", "&Method help", "help file about Methods"},
};

// The menu texts keep their leading blanks, which align the items.
constexpr MethodCommand kMethodCommands[] = {
    {32771, "Agronomy", "    A Model", DialogKind::agronomy, 0},
    {32772, "Agronomy", "   AD Model", DialogKind::agronomy, 1},
    {32773, "Agronomy", "AD+AA Model", DialogKind::agronomy, 2},
    {32774, "Agronomy", "  ADM Model", DialogKind::agronomy, 3},
    {32775, "Agronomy", " ADMP Model", DialogKind::agronomy, 4},
    {32776, "Agronomy", "  AMC Model", DialogKind::agronomy, 5},
    {32777, "", "", DialogKind::agronomy, 6},  // "E-AD Model": no menu item
    {32778, "Animal", " SEX Model", DialogKind::animal, 0},
    {32779, "Animal", "SEXM Model", DialogKind::animal, 1},
    {32780, "Seed", "  ADM(3n) Model", DialogKind::seed, 0},
    {32781, "Seed", "     GoGe Model", DialogKind::seed, 1},
    {32782, "Seed", "GoCGm(2n) Model", DialogKind::seed, 2},
    {32783, "Seed", "GoCGm(3n) Model", DialogKind::seed, 3},
    {32784, "Seed", "   GoGeGm Model", DialogKind::seed, 4},
    {32785, "Seed", "  GoGeCGm Model", DialogKind::seed, 5},
    {32787, "Regional Trial", "  Test Model", DialogKind::trial, 0},
    {32788, "Regional Trial", " Treat Model", DialogKind::trial, 1},
    {32789, "Regional Trial", " TestR Model", DialogKind::trialR, 2},
    {32790, "Regional Trial", "TreatR Model", DialogKind::trialR, 3},
    {32796, "", "Germplasm", DialogKind::germplasm, 0},
    {32792, "", "Linkage Map", DialogKind::linkage, 0},
    {32793, "", "QTL Data", DialogKind::qtl, 0},
    {32795, "", "Cluster", DialogKind::cluster, 0},
    {32797, "", "Microarray", DialogKind::microarray, 0},
};

// Names the last initializer of a tick-box row. Rows are filled by position, so such a row must
// also pass {} for choices to reach the tick member.
constexpr bool kTick = true;
// A row with a group serves that group alone; a row with "" serves the groups that have no row of
// their own for the option. So "jackknife-kind" offers Array and Replication in microarray, but
// Block and Cell elsewhere. The order of a choice list carries its indices: no_yes puts No at 0,
// yes_no puts Yes there, and swapping one for the other would reverse the setting's meaning. Group
// and option must be string literals, never null, because option_label compares and dereferences
// them.
constexpr OptionLabel kOptionLabels[] = {
    {"qtl", "environment-effect", T::env_effect, T::no_yes},
    {"qtl", "block-effect", T::qtl_block_effect, T::no_yes},
    {"qtl", "ge-var", T::ge_var, {}, kTick},
    {"qtl", "cond-step", T::cond_step, {}, kTick},
    {"qtl", "cond-final", T::cond_final, {}, kTick},
    {"", "block-effect", T::block_effect, T::no_yes},
    {"", "environment", T::environment, T::environments},
    {"", "condition", T::condition, T::conditions},
    {"", "condition-kind", T::condition_kind, T::condition_kinds},
    {"microarray", "jackknife-kind", T::jackknife_kind, T::array_replication},
    {"", "jackknife-kind", T::jackknife_kind, T::block_cell},
    {"", "jackknife-number", T::jackknife_number},
    {"", "prediction", T::prediction, T::predictions},
    {"", "step", T::step},
    {"", "language", T::language, T::languages},
    {"", "var", T::var, {}, kTick},
    {"", "het", T::het, {}, kTick},
    {"", "cov", T::cov, {}, kTick},
    {"seed", "maternal-cov", T::maternal_cov, T::no_yes},
    {"seed", "seed-traits", T::seed_traits},
    {"trial", "singular", T::singular_traits, {}, kTick},
    {"trial", "multiple", T::multiple_traits, {}, kTick},
    {"trial", "ck-transform", T::ck_transform, T::no_yes},
    {"trial", "contrasts", T::contrasts},
    {"trial", "genotype", T::genotype, T::genotypes},
    {"cluster", "group", T::group, T::groups},
    {"cluster", "intermediate", T::intermediate, {}, kTick},
    {"cluster", "data-status", T::data_status, T::data_statuses},
    {"cluster", "cluster-kind", T::cluster_type, T::cluster_kinds},
    {"germplasm", "distance", T::genetic_distance, T::genetic_distances},
    {"germplasm", "proportion", T::sampling_proportion},
    {"germplasm", "sampling", T::sampling_method, T::sampling_methods},
    {"germplasm", "linkage-rule", T::linkage_rule, T::linkage_rules},
    {"germplasm", "beta", T::beta},
    {"linkage", "population", T::population_type, T::populations},
    {"linkage", "crossover", T::crossover_type, T::crossovers},
    {"linkage", "criterion", T::criterion_type, T::criteria},
    {"linkage", "p-value", T::p_value, T::p_values},
    {"linkage", "distance", T::morgan_distance},
    {"microarray", "method", T::method, T::methods},
    {"microarray", "array-effect", T::array_effect, T::yes_no},
    {"microarray", "replication", T::replication, T::yes_no},
    {"microarray", "factors", T::factors, T::factor_counts},
    {"microarray", "dye-swap", T::dye_swap, T::yes_no},
};

// Ties a group's name to its captions; the span only views an array in T and copies nothing.
struct GroupModels {
  const char* group;
  std::span<const char* const> captions;
};
// A caption's position is the model number used in kMethodCommands, so both must change together:
// Seed model 2 is "GoCGm(2n) Model" in the menu and "2nGoCGm Model" here. The trial row also
// covers the trialR dialog, whose models 2 and 3 are "TestR Model" and "TreatR Model". Agronomy
// keeps a caption for model 6, although that command has no menu text.
constexpr GroupModels kModelCaptions[] = {
    {"agronomy", T::agronomy_captions},
    {"animal", T::animal_captions},
    {"seed", T::seed_captions},
    {"trial", T::trial_captions},
};

}  // namespace

// Gives the raw rows, in which one option can occur several times, such as "distance" for
// germplasm and for linkage. To resolve an option for a given group, use option_label.
std::span<const OptionLabel> option_labels() { return kOptionLabels; }

// An exact group match returns at once, while a shared row is only remembered until the scan ends.
// The specific row therefore wins wherever it stands in the table: "block-effect" gives the qtl
// row for "qtl" and the shared row for "seed".
const OptionLabel* option_label(std::string_view group, std::string_view option) {
  const OptionLabel* common = nullptr;
  for (const OptionLabel& o : kOptionLabels) {
    if (option != o.option) continue;
    if (group == o.group) return &o;
    // An empty group name marks a shared row; the first one found is kept if there are several.
    if (!*o.group && !common) common = &o;
  }
  // Still null when the option belongs only to other groups, as "beta" does for "seed".
  return common;
}

// The keys are the lower-case group names, not the submenu titles: "seed" is found, "Seed" is not.
std::span<const char* const> model_captions(std::string_view group) {
  for (const GroupModels& g : kModelCaptions)
    if (group == g.group) return g.captions;
  // A group without models, such as "qtl", ends here; callers must check the size before indexing.
  return {};
}

std::span<const ActionText> action_texts() { return kActionTexts; }

const ActionText& action_text(std::string_view name) {
  for (const ActionText& a : kActionTexts)
    if (name == a.name) return a;
  // The name is copied into a std::string because a string_view need not end in a null character,
  // which %s requires.
  std::fprintf(stderr, "no text for the command %s\n", std::string(name).c_str());
  // Unlike an assert, this also stops builds with NDEBUG defined. abort does not return, so no
  // reference has to be made up for a missing name.
  std::abort();
}

// Command numbers have gaps and are not in ascending order throughout (32796 comes before 32792),
// so find a row by its command member, never by offset. An empty submenu alone means a top-level
// item; it is the empty text, as in 32777, that means no item at all.
std::span<const MethodCommand> method_commands() { return kMethodCommands; }

}  // namespace verdane::gui
