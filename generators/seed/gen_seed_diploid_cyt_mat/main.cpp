// gen_seed_diploid_cyt_mat: writes the design file and the trait file of the diploid seed model with
// cytoplasm and maternal effects (GoCGm(2n)).
#include "generators/seed/seed_frame/frame.h"

int main(int argc, char** argv) { return verdane::gen::run_seed_generator("gen_seed_diploid_cyt_mat", argc, argv); }
