// trial_varcomp: variance components of a random-genotype regional trial (analyses/trial).
#include "analyses/trial/programs.h"

int main(int argc, char** argv) { return verdane::trial::run_trial_varcomp(argc, argv); }
