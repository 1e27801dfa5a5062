// gen_sexlinked: writes the design file and the trait file of the animal Sex model (additive, dominance, sex-linked and maternal effects).
#include "generators/agronomy/frame/frame.h"

int main(int argc, char** argv) { return verdane::gen::run_generator("gen_sexlinked", argc, argv); }
