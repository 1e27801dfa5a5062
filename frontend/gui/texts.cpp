#include "frontend/gui/texts.h"

namespace verdane::gui {

namespace {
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
    {32795, "", "", DialogKind::cluster, 0},  // no menu item
    {32797, "", "Microarray", DialogKind::microarray, 0},
};
}  // namespace

std::span<const MethodCommand> method_commands() { return kMethodCommands; }

}  // namespace verdane::gui
