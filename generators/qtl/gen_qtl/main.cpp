// gen_qtl: the cleaned QTL data file and the design file of the QTL analyses.
#include "generators/qtl/gen_qtl/qtl.h"

int main(int argc, char** argv) { return verdane::gen::run_qtl_generator(argc, argv); }
