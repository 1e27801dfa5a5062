// fit_het_diallel_raw: the diallel frame with this program's table entry (analyses/diallel/programs.h).
#include "analyses/diallel/programs.h"

int main(int argc, char** argv) { return verdane::diallel::run_diallel_program("fit_het_diallel_raw", argc, argv); }
