// contrib_seed: the contribution analysis of seed conditional data (analyses/conditional/contribution.cpp).
#include "analyses/conditional/contribution.h"

int main(int argc, char** argv) { return verdane::conditional::run_contribution_program("contrib_seed", argc, argv); }
