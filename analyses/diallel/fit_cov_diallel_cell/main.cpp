// fit_cov_diallel_cell: the diallel frame with this program's table entry (analyses/diallel/programs.h).
#include "analyses/diallel/programs.h"

int main(int argc, char** argv) { return verdane::diallel::run_diallel_program("fit_cov_diallel_cell", argc, argv); }
