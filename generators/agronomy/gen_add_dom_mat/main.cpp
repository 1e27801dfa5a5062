// gen_add_dom_mat: writes the design file and the trait file of the AD model with maternal effects (ADM).
#include "generators/agronomy/frame/frame.h"

int main(int argc, char** argv) { return verdane::gen::run_generator("gen_add_dom_mat", argc, argv); }
