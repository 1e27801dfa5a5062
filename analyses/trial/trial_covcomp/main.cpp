// trial_covcomp: covariance components of a random-genotype regional trial (analyses/trial).
#include "analyses/trial/programs.h"

int main(int argc, char** argv) { return verdane::trial::run_trial_covcomp(argc, argv); }
