// gen_add_dom_mat_pat: writes the design file and the trait file of the AD model with maternal and paternal effects (ADMP).
#include "generators/agronomy/frame/frame.h"

int main(int argc, char** argv) { return verdane::gen::run_generator("gen_add_dom_mat_pat", argc, argv); }
