// microarray: per-gene mixed models with jackknife, gene filter and a full model on the selected
// genes. Reads "model1.txt" in the working directory; the command line is not used.
#include "tools/microarray/program.h"

int main() { return verdane::microarray::run_microarray(); }
