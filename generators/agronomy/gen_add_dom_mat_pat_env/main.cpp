// gen_add_dom_mat_pat_env: writes the design file and the trait file of the ADMP model with random environment effects.
#include "generators/agronomy/frame/frame.h"

int main(int argc, char** argv) { return verdane::gen::run_generator("gen_add_dom_mat_pat_env", argc, argv); }
