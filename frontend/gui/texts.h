// Every text of the window front end in one place: titles, menus, prompts and messages.
#pragma once

#include <span>

namespace verdane::gui {

namespace T {
inline constexpr char app_title[] = "Verdane";
inline constexpr char ready[] = "Ready";
inline constexpr char doc_filter[] = "Verd Files (*.txt);;All Files (*)";
inline constexpr char new_doc_name[] = "Verd";
inline constexpr char about_caption[] = "About Verdane";
inline constexpr char about_text[] = "Verdane Version 1.0";
inline constexpr char help_caption[] = "Verdane Help";
inline constexpr char path_refused[] =
    "The direction of the file is not accepted.\nMake sure there is no space and tab in the direction.";
inline constexpr char save_before_run[] =
    "%1 has changes that are not saved.\nThe analysis reads the file on disk. Save the changes first?";
inline constexpr char unsaved_document[] =
    "The document has never been saved.\nSave it as a file before running an analysis.";
inline constexpr char save_on_close[] = "Save changes to %1?";
inline constexpr char cannot_open[] = "Can't open file %1: %2";
inline constexpr char cannot_save[] = "Can't save file %1: %2";
inline constexpr char run_busy[] = "An analysis is running. Wait for it to end or cancel it first.";
inline constexpr char close_while_running[] = "An analysis is running. Cancel it and quit?";
inline constexpr char console_title[] = "Console";
inline constexpr char console_send[] = "Send";
inline constexpr char console_cancel[] = "Cancel";
inline constexpr char console_input_hint[] = "Answer to the running program, then Enter";
inline constexpr char run_started[] = "Running %1 ...";
inline constexpr char run_finished[] = "Analysis finished.";
inline constexpr char run_cancelled[] = "Analysis cancelled.";
inline constexpr char unexpected_error[] = "The analysis stopped on an unexpected error.";
inline constexpr char range_int[] = "Please enter an integer between %1 and %2.";
inline constexpr char range_real[] = "Please enter a number between %1 and %2.";
inline constexpr char no_file_selected[] = "No file selected.";
}  // namespace T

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

}  // namespace verdane::gui
