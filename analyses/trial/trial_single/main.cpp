// trial_single: single-trait analysis of a fixed-variety regional trial (analyses/trial).
#include "analyses/trial/programs.h"

int main(int argc, char** argv) { return verdane::trial::run_trial_single(argc, argv); }
