// popclass_fit: cluster analysis of the units of a trial by two-unit MINQUE distances (analyses/trial).
#include "analyses/trial/programs.h"

int main(int argc, char** argv) { return verdane::trial::run_popclass_fit(argc, argv); }
