// gen_seed_emb_end_cyt_mat: writes the design file and the trait file of the seed model with embryo,
// endosperm, cytoplasm and maternal effects (GoGeCGm).
#include "generators/seed/seed_frame/frame.h"

int main(int argc, char** argv) { return verdane::gen::run_seed_generator("gen_seed_emb_end_cyt_mat", argc, argv); }
