// Every text of the window front end in one place: titles, menus, prompts, messages and the
// labels of the option dialogs. A list of choices is in the order of its indices.
#pragma once

#include <span>
#include <string_view>

namespace verdane::gui {

namespace T {
// The application, its windows and its boxes.
inline constexpr char app_title[] = "Verdane";
inline constexpr char ready[] = "Ready";
inline constexpr char doc_filter[] = "Verd Files (*.txt);;All Files (*)";
// File > Open: the data files, the files a run leaves beside them, everything.
inline constexpr const char* open_filters[] = {
    "Verd Files (*.txt)",
    "Verdane Results (*.VDN *.VAR *.COV *.PRE *.VRR *.VFR *.CRR *.CFR *.CLU *.COS *.COF *.QTL *.cgb *.mout *.eft "
    "*.map *.new *.cor *.cid)",
    "All Files (*)"};
inline constexpr char open_named_file[] = "&Open %1";
inline constexpr char new_doc_name[] = "Verd";  // a new document is "Verd1", "Verd2", ...
inline constexpr char window_number[] = ":%1";   // the second window of a document: "trial.txt:2"
inline constexpr char modified_mark[] = " *";
inline constexpr char open_caption[] = "Open";
inline constexpr char save_as_caption[] = "Save As";
inline constexpr char about_caption[] = "About Verdane";
inline constexpr char about_text[] = "Verdane Version 1.0";
inline constexpr char splash_subtitle[] = "Mixed linear models for breeders";
inline constexpr char help_caption[] = "Verdane Help";
inline constexpr char help_toolbar[] = "Navigation";
inline constexpr char help_contents[] = "Contents";
inline constexpr char help_back[] = "Back";
inline constexpr char help_forward[] = "Forward";
inline constexpr char ok[] = "OK";
inline constexpr char run[] = "Run";
inline constexpr char cancel[] = "Cancel";

// Menus, toolbar and status bar (the items are in action_texts()).
inline constexpr char menu_file[] = "&File";
inline constexpr char menu_edit[] = "&Edit";
inline constexpr char menu_view[] = "&View";
inline constexpr char menu_method[] = "&Method";
inline constexpr char menu_window[] = "&Window";
inline constexpr char menu_help[] = "&Help";
inline constexpr char toolbar_title[] = "Standard";
inline constexpr char view_toolbar[] = "&Toolbar";
inline constexpr char view_status_bar[] = "&Status Bar";
inline constexpr char view_console[] = "&Console";
inline constexpr const char* indicators[] = {"CAP", "NUM", "SCRL"};
inline constexpr char numbered_item[] = "&%1 %2";  // a recent file or an open window

// Messages and questions (the refusals of a run are the front-end core's own texts).
inline constexpr char save_before_run[] =
    "%1 has changes that are not saved.\nThe analysis reads the file on disk. Save the changes first?";
inline constexpr char unsaved_document[] =
    "The document has never been saved.\nSave it as a file before running an analysis.";
inline constexpr char save_on_close[] = "Save changes to %1?";
inline constexpr char cannot_open[] = "Can't open file %1: %2";
inline constexpr char cannot_save[] = "Can't save file %1: %2";
inline constexpr char run_busy[] = "An analysis is running. Wait for it to end or cancel it first.";
inline constexpr char close_while_running[] = "An analysis is running. Cancel it and quit?";
inline constexpr char unexpected_error[] = "The analysis stopped on an unexpected error.";
inline constexpr char range_real[] = "Please enter a number between %1 and %2.";
inline constexpr char no_file_selected[] = "No file selected.";
// File > Open of a file in another encoding than plain text: %1 says what it looks like.
inline constexpr char not_plain_text_shown[] =
    "%1\nThe window shows its bytes as they are, and an analysis of it is refused until it is saved as plain text.";
// A refusal of the runner told to a window user: the help it points to, the options by their labels.
inline constexpr char data_files_help[] = "the page \"Data files\" of Help > Method help";
inline constexpr char model_item[] = "the \"%1\" of the Method menu";
inline constexpr char ticked[] = "ticked";
inline constexpr char not_ticked[] = "not ticked";
inline constexpr char options_of_dialog[] = "The options named are those of the dialog \"%1\".";

// The console pane.
inline constexpr char console_title[] = "Console";
inline constexpr char console_send[] = "Send";
inline constexpr char console_cancel[] = "Cancel";
inline constexpr char console_input_hint[] = "Answer to the running program, then Enter";
inline constexpr char run_started[] = "Running %1 ...";
inline constexpr char run_finished[] = "Analysis finished.";
inline constexpr char run_finished_summary[] =
    "Analysis finished. Double-click a result file in the summary to open it.";
inline constexpr char run_cancelled[] = "Analysis cancelled.";
inline constexpr char run_failed[] = "Analysis failed: %1";
inline constexpr char run_refused[] = "Analysis not started: %1";

// Option dialogs: what several of them share.
inline constexpr const char* no_yes[] = {"No", "Yes"};
inline constexpr const char* yes_no[] = {"Yes", "No"};
inline constexpr char language[] = "Language";
inline constexpr const char* languages[] = {"Chinese", "English"};
inline constexpr char prediction[] = "Random Effects Prediction Method";
inline constexpr const char* predictions[] = {"AUP", "LUP"};
inline constexpr char jackknife_kind[] = "Jackknife Kind";
inline constexpr char jackknife_number[] = "Jackknife Number";
inline constexpr char select_analyses[] = "Select Analysis Methods";
inline constexpr char var[] = "Var";
inline constexpr char het[] = "Het";
inline constexpr char cov[] = "Cov";

// The diallel form: Agronomy, Animal and Seed.
inline constexpr const char* agronomy_captions[] = {"A Model",    "AD Model",  "AD+AA Model", "ADM Model",
                                                    "ADMP Model", "AMC Model", "E-AD Model"};
inline constexpr const char* animal_captions[] = {"Sex Model", "SexM Model"};
inline constexpr const char* seed_captions[] = {"3nADM Model",   "GoGe Model",   "2nGoCGm Model",
                                                "3nGoCGm Model", "GoGeGm Model", "GoGeCGm Model"};
inline constexpr char block_effect[] = "Have Block Effect";
inline constexpr const char* block_cell[] = {"Block", "Cell"};
inline constexpr char condition[] = "Condition or Not";
inline constexpr const char* conditions[] = {"No", "Yes", "Contribution"};
inline constexpr char condition_kind[] = "Condition Type";
inline constexpr const char* condition_kinds[] = {"Step", "Final"};
inline constexpr char step[] = "Step";
inline constexpr char environment[] = "Environment Effect";
inline constexpr const char* environments[] = {"Fixed", "Random"};
inline constexpr char maternal_cov[] = "Estimate Covariance Between Seed and Maternal Effect";
inline constexpr char seed_correlation[] = "Correlation with Agronomy Traits";
inline constexpr char seed_traits[] = "Number of Seed Traits";

// Regional trial.
inline constexpr const char* trial_captions[] = {"Test Model", "Treat Model", "TestR Model", "TreatR Model"};
inline constexpr char ck_transform[] = "CK Transformation";
inline constexpr char contrasts[] = "Contrast Test Number";
inline constexpr char singular_traits[] = "Singular traits";
inline constexpr char multiple_traits[] = "Multiple traits";
// Which variety the CK transformation and the multi-trait analysis take as the check.
inline constexpr char check_variety_note[] = "Check (CK): the variety with the highest code";
inline constexpr char ck_transform_tip[] =
    "Yes: every trait as a percentage of the mean of the check variety, the variety with the highest code.";
inline constexpr char multiple_traits_tip[] =
    "The traits as percentages of the mean of the check variety (the variety with the highest code), weighted "
    "and added.";
inline constexpr char genotype[] = "Genotype";
inline constexpr const char* genotypes[] = {"Random", "Fixed"};

// Germplasm.
inline constexpr char germplasm_caption[] = "Germplasm";
inline constexpr char genetic_distance[] = "Genetic Distance";
inline constexpr const char* genetic_distances[] = {"Euclidean Distance", "Mahalanobis Distance"};
inline constexpr char sampling_proportion[] = "Sampling Proportion";
inline constexpr char sampling_method[] = "Sampling Method";
inline constexpr const char* sampling_methods[] = {"Random Sampling", "Preferred Sampling", "Deviation Sampling"};
inline constexpr char linkage_rule[] = "Linkage Rules";
inline constexpr const char* linkage_rules[] = {"Single Linkage",
                                                "Complete Linkage",
                                                "Median Method",
                                                "Centroid Method",
                                                "Unweighted Pair-group Average",
                                                "Weighted Pair-group Average",
                                                "Flexible-beta Method",
                                                "Ward's Method"};
inline constexpr char beta[] = "Beta";

// Linkage map.
inline constexpr char linkage_caption[] = "Tessary";
inline constexpr char population_type[] = "Population Type";
inline constexpr const char* populations[] = {"F2 population", "BC population", "DH population", "RI population"};
inline constexpr char crossover_type[] = "Crossover Type";
inline constexpr const char* crossovers[] = {"Crossover for both male and female individuals",
                                             "No crossover for male (XY) or female (ZW)"};
inline constexpr char criterion_type[] = "Criterion Type";
inline constexpr const char* criteria[] = {"Probability level", "Morgan distance"};
inline constexpr char p_value[] = "P value";
inline constexpr const char* p_values[] = {"0.05", "0.025", "0.01", "0.005"};
inline constexpr char morgan_distance[] = "Morgan Distance (M)";

// QTL data.
inline constexpr char qtl_caption[] = "QTL Data";
inline constexpr char env_effect[] = "Have Environment Effect";
inline constexpr char qtl_block_effect[] = "Have Block Effect";
inline constexpr char qtl_analyses[] = "Select analysis methods";
inline constexpr char ge_var[] = "Ge Var";
inline constexpr char cond_step[] = "Condition Step";
inline constexpr char cond_final[] = "Condition Final";
inline constexpr char qtl_layout_told[] = "Set as the header of %1 tells: %2.";
inline constexpr char qtl_layout_not_told[] =
    "The header of %1 does not tell which design columns the data have: choose Have Environment Effect "
    "and Have Block Effect.";

// Cluster ("&&" shows as one "&").
inline constexpr char cluster_caption[] = "Cluster";
inline constexpr char group[] = "Group";
inline constexpr const char* groups[] = {"For Variety, and (Year && Location)", "For Year, and (Variety && Location)",
                                         "For Location, and (Variety && Year)"};
inline constexpr char intermediate[] = "Build an intermediate for Cluster Project";
inline constexpr char data_status[] = "Data Status";
inline constexpr const char* data_statuses[] = {"Unbalanced Data", "Balanced Data"};
inline constexpr char cluster_type[] = "Cluster Type";
inline constexpr const char* cluster_kinds[] = {"Not Fast Cluster", "Fast Cluster"};

// Microarray.
inline constexpr char microarray_caption[] = "Microarray";
inline constexpr char microarray_filter[] = "Text Files (*.txt);;All Files (*)";
inline constexpr char data_file[] = "&Data File";
inline constexpr char data_file_hint[] = "Choose the microarray data file with ...";
inline constexpr char browse[] = "...";
inline constexpr char method[] = "Method";
inline constexpr const char* methods[] = {"Mixed model approach", "t-test method"};
inline constexpr char array_effect[] = "Array Effect";
inline constexpr char replication[] = "Have Replication";
inline constexpr char factors[] = "Experiment Factor(s)";
inline constexpr const char* factor_counts[] = {"One Factor", "Two Factors"};
inline constexpr char dye_swap[] = "Dye-swapped Design";
inline constexpr const char* array_replication[] = {"Array", "Replication"};
inline constexpr char single_level[] = "Significance Level for Single Gene Model";
inline constexpr const char* single_levels[] = {"0.01", "0.005", "0.001", "0.0005", "0.0001", "0.00005"};
inline constexpr char gt_level[] = "Significance Level of GT Effect for Clustering";
inline constexpr const char* gt_levels[] = {"0.05", "0.01", "0.005", "0.001"};
}  // namespace T

// The text and status-bar prompt of one menu or toolbar command, keyed by the action's name
// ("file.new").
struct ActionText {
  const char* name;
  const char* text;
  const char* tip;
};
std::span<const ActionText> action_texts();
// The entry of name; a name that is not in the table is a programming error (it aborts).
const ActionText& action_text(std::string_view name);

// The option dialogs of the Method menu.
enum class DialogKind { agronomy, animal, seed, trial, trialR, germplasm, linkage, qtl, cluster, microarray };

// One Method command: its number, where it sits in the Method menu (submenu empty for a top-level
// item, text empty for a command without a menu item), its dialog and the dialog's model number.
struct MethodCommand {
  int command;
  const char* submenu;
  const char* text;
  DialogKind dialog;
  int model;
};

std::span<const MethodCommand> method_commands();

// A runner option as the window shows it: the label of its control in the group's dialog and, for a
// choice, the dialog's texts of the choices (the runner's word is the first word of the choice's text,
// or the whole of it).
struct OptionLabel {
  const char* group;   // the method group; "" for every group without an entry of its own
  const char* option;  // as the runner names it: "environment-effect"
  const char* label;   // "Have Environment Effect"
  std::span<const char* const> choices = {};  // empty: a number, or a tick box when tick is set
  bool tick = false;
};
std::span<const OptionLabel> option_labels();
// The entry of an option in a group; null when the window has no control for it.
const OptionLabel* option_label(std::string_view group, std::string_view option);
// The captions of a group's model dialogs in the order of the models' numbers; empty for a group
// without models.
std::span<const char* const> model_captions(std::string_view group);

}  // namespace verdane::gui
