// fit_cov_seed_cell: the seed frame with this program's table entry (analyses/seed/programs.h).
#include "analyses/seed/programs.h"

int main(int argc, char** argv) { return verdane::seed::run_seed_program("fit_cov_seed_cell", argc, argv); }
