// gen_seed_triploid_cyt_mat: the GoGeCGm generator under the name the GoCGm(3n) analyses start.
#include "generators/seed/seed_frame/frame.h"

int main(int argc, char** argv) { return verdane::gen::run_seed_generator("gen_seed_triploid_cyt_mat", argc, argv); }
