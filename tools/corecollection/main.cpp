// core: samples a core collection from a germplasm collection and compares it with the whole.
// Started as "core c" (Chinese report) or "core e" (English) after "model1.txt" was written.
#include "tools/corecollection/run.h"

int main(int argc, char** argv) { return verdane::corecollection::run_core(argc, argv); }
