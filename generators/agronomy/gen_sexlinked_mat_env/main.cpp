// gen_sexlinked_mat_env: writes the design file and the trait file of the animal SexM model (maternal additive and dominance) with random environment effects.
#include "generators/agronomy/frame/frame.h"

int main(int argc, char** argv) { return verdane::gen::run_generator("gen_sexlinked_mat_env", argc, argv); }
