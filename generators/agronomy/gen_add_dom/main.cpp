// gen_add_dom: writes the design file and the trait file of the additive-dominance (AD) model.
#include "generators/agronomy/frame/frame.h"

int main(int argc, char** argv) { return verdane::gen::run_generator("gen_add_dom", argc, argv); }
