// gen_add_dom_env: writes the design file and the trait file of the AD model with the dominance levels of the crosses that occur.
#include "generators/agronomy/frame/frame.h"

int main(int argc, char** argv) { return verdane::gen::run_generator("gen_add_dom_env", argc, argv); }
