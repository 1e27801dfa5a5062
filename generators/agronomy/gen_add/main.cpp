// gen_add: writes the design file and the trait file of the additive (A) model.
#include "generators/agronomy/frame/frame.h"

int main(int argc, char** argv) { return verdane::gen::run_generator("gen_add", argc, argv); }
