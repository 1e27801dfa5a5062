// gen_add_dom_epi: writes the design file and the trait file of the AD model with additive-by-additive epistasis (AD+AA).
#include "generators/agronomy/frame/frame.h"

int main(int argc, char** argv) { return verdane::gen::run_generator("gen_add_dom_epi", argc, argv); }
