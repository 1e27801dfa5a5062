// gen_add_dom_mat_env: writes the design file and the trait file of the ADM model with random environment effects.
#include "generators/agronomy/frame/frame.h"

int main(int argc, char** argv) { return verdane::gen::run_generator("gen_add_dom_mat_env", argc, argv); }
