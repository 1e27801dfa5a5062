// gen_sexlinked_env: writes the design file and the trait file of the animal Sex model with random environment effects.
#include "generators/agronomy/frame/frame.h"

int main(int argc, char** argv) { return verdane::gen::run_generator("gen_sexlinked_env", argc, argv); }
