// The QTL variance-ratio program: genotype model components as proportions of the phenotypic
// variance and AUP predictions of the genotype, genotype-by-environment and environment effects.
#pragma once

#include <vector>

namespace verdane::conditional {

// The random factors of a QTL design, in design order.
enum class QtlFactor { genotype, genotype_environment, environment, block };

// The factors gen_qtl writes for a block flag and a number of environments: G; G, En; G, Bk;
// G, GE, En, Bk.
std::vector<QtlFactor> qtl_factors(int block_flag, int environments);

inline const char* qtl_factor_label(QtlFactor f) {
  switch (f) {
    case QtlFactor::genotype: return "G";
    case QtlFactor::genotype_environment: return "GE";
    case QtlFactor::environment: return "En";
    case QtlFactor::block: return "Bk";
  }
  return "";
}

// The whole program; returns the exit status.
int run_qtl_ratios(int argc, char** argv);

}  // namespace verdane::conditional
