// gen_popclass: the two cluster designs (environments fixed, clustered factor fixed) of
// variety-trial data for the cluster analysis.
#include "generators/cluster/gen_popclass/popclass.h"

int main(int argc, char** argv) { return verdane::gen::run_cluster_generator(argc, argv); }
