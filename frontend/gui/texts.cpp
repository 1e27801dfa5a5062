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
}  // namespace

std::span<const ActionText> action_texts() { return kActionTexts; }

const ActionText& action_text(std::string_view name) {
  for (const ActionText& a : kActionTexts)
    if (name == a.name) return a;
  std::fprintf(stderr, "no text for the command %s\n", std::string(name).c_str());
  std::abort();
}

std::span<const MethodCommand> method_commands() { return kMethodCommands; }

}  // namespace verdane::gui
