// fit_cov_seed_agro: covariances between the seed traits and the agronomic traits of one data file.
#include "analyses/seed/agro.h"

int main(int argc, char** argv) { return verdane::seed::run_seed_agro_program(argc, argv); }
