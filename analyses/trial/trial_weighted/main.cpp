// trial_weighted: weighted multi-trait analysis of a fixed-variety regional trial (analyses/trial).
#include "analyses/trial/programs.h"

int main(int argc, char** argv) { return verdane::trial::run_trial_weighted(argc, argv); }
