// gen_seed_emb_end: writes the design file and the trait file of the embryo-endosperm seed model (GoGe).
#include "generators/seed/seed_frame/frame.h"

int main(int argc, char** argv) { return verdane::gen::run_seed_generator("gen_seed_emb_end", argc, argv); }
