// gen_add_dom_epi_env: writes the design file and the trait file of the AD+AA model with random environment effects.
#include "generators/agronomy/frame/frame.h"

int main(int argc, char** argv) { return verdane::gen::run_generator("gen_add_dom_epi_env", argc, argv); }
