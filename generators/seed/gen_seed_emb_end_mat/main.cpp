// gen_seed_emb_end_mat: writes the design file and the trait file of the seed model with embryo,
// endosperm and maternal effects (GoGeGm).
#include "generators/seed/seed_frame/frame.h"

int main(int argc, char** argv) { return verdane::gen::run_seed_generator("gen_seed_emb_end_mat", argc, argv); }
