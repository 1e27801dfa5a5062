// Tessary: a genetic linkage map from the marker data of an F2, backcross, doubled-haploid or
// recombinant-inbred population. Arguments are ignored; the front end writes "c:\model1.txt".
#include "platform/paths.h"
#include "tools/linkagemap/run.h"

int main() { return verdane::linkagemap::run_linkage_map(verdane::fixed_path("c:\\model1.txt")); }
