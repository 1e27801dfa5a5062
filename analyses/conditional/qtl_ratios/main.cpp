// qtl_ratios: variance ratios and genetic predictors of QTL data (analyses/conditional/qtl_ratios.cpp).
#include "analyses/conditional/qtl_ratios.h"

int main(int argc, char** argv) { return verdane::conditional::run_qtl_ratios(argc, argv); }
