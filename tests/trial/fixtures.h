// A small writer of random-genotype trial files (TestR layout, model code 1) for the tests: the
// data file, the design file with its component row, and the factor incidence the dense check
// uses.
#pragma once

#include <string>
#include <vector>

namespace verdane::trialtest {

struct Plot {
  int g = 1, y = 1, l = 1, b = 1, t = 1;
  std::vector<double> traits;
};

struct TrialFixture {
  int G = 1, Y = 1, L = 1, blocks = 1;  // blocks per year-location
  int J = 0;  // treatments: 0 the plain (Test) model, else the treatment (Treat) model, code 2
  bool block_factor = true;
  bool fixed_genotype = false;  // E = G fixed levels, else one
  int decimals = 4;             // of the trait values in the data file
  std::vector<std::string> trait_names;
  std::vector<Plot> plots;
};

// Factor f's level of each plot (1-based), in the order of the component table; residual excluded.
struct Factor {
  std::string name;
  int levels = 0;
  std::vector<int> level_of;  // per plot
};
std::vector<Factor> random_factors(const TrialFixture& t);

// The observations (1-based) of every fixed level.
std::vector<std::vector<int>> fixed_levels(const TrialFixture& t);

std::string design_text(const TrialFixture& t);
// The fixed-variety (Test) layout of the same trial: the varieties are the fixed levels.
std::string fixed_design_text(const TrialFixture& t);
// The trait file: per trait N+1 floats, element 0 zero.
std::string trait_file_bytes(const TrialFixture& t);
std::string data_text(const TrialFixture& t);

// A full layout G x Y x L x blocks with values drawn from the model's components.
TrialFixture simulated_trial(int G, int Y, int L, int blocks, bool block_factor, bool fixed_genotype, int traits,
                             unsigned seed, int treatments = 0);

}  // namespace verdane::trialtest
