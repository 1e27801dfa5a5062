// The Treat and TreatR designs of regional crop-variety trials (gen_trial_factorial and
// gen_trial_factorial_rand).
//
// A record holds variety, year, location, treatment and block codes, then the trait values. The
// codes are the breeder's own (any positive whole numbers, gaps allowed): each design column's
// codes are mapped to consecutive levels in ascending order, so the design grows with the levels
// present, never with the largest code; the design file names the codes of the levels when they
// are not 1..n (see `code_line`). The random components are chosen by the numbers of years and
// locations; a single trial (one year, one location) has the block (and, with random genotypes,
// G, T and GT) as its components. Blocks are numbered cell by cell over (year, location),
// year-major, each cell's distinct block codes in ascending order, and only cells with two or more
// blocks have block levels. Random columns no record reaches are dropped; fixed columns never are.
// The design is built sparsely from each record's level in each component, so memory grows with
// the records, not with the declared level counts.
#pragma once

#include <cstdint>
#include <map>
#include <string>
#include <utility>
#include <vector>

#include "generators/agronomy/frame/code_levels.h"
#include "generators/trial/trial_frame/data.h"

namespace verdane::gen {

enum class TrialModel { treat, treat_random };

enum class TrialFactor { G, T, GT, Y, L, YL, GY, GL, TY, TL, GYL, TYL, GTY, GTL, B };
const char* trial_factor_name(TrialFactor factor);

struct TrialCodes {
  int variety, year, location, treatment, block;
};

struct TrialPlan {
  TrialModel model = TrialModel::treat;
  bool genotype_random = false;
  int V = 1, Y = 1, L = 1, T = 1;  // levels present
  int records = 0;
  // The levels of the variety, year, location and treatment codes.
  CodeLevels codes[4];
  // Every record's levels (the block: its rank among the block codes of its cell).
  std::vector<TrialCodes> levels;
  // Per (year, location) level with records: its number of blocks and, for cells of two or more
  // blocks, the number of block levels before it.
  std::map<std::pair<int, int>, std::pair<int, std::int64_t>> block_cells;
  std::int64_t block_levels = 0;  // S
  bool block_flag = false;        // S of 2 or more
  std::vector<TrialFactor> components;
  std::vector<std::int64_t> declared;  // level counts before dropping
  std::int64_t fixed_columns = 1;      // K (or 1, the mean, with genotype random)

  // 1-based level of the record in a component, 0 when it has none (block of a one-block cell).
  std::int64_t level(TrialFactor factor, const TrialCodes& r) const;
  // The record's fixed columns (1-based).
  std::vector<std::int64_t> fixed_of(const TrialCodes& r) const;
  // The user's codes that make up a level of a two- or three-way component.
  std::vector<int> level_codes(TrialFactor factor, std::int64_t level) const;
  // Whether some design column's codes are not 1..n.
  bool recoded() const;
  // The line that names the codes of the levels: the variety codes, then the treatment codes
  // (with_years_locations: then the year and location codes), each "%d,".
  std::string code_line(bool with_years_locations) const;
};

TrialCodes trial_codes(const CodedData& data, int record);
TrialPlan plan_trial(TrialModel model, bool genotype_random, const CodedData& data);

struct TrialDesign {
  // Per fixed column (0-based) its record numbers (1-based, in record order).
  std::vector<std::vector<int>> fixed_lists;
  // Per component the kept levels and, per kept column, its record numbers.
  std::vector<std::vector<std::int64_t>> kept_levels;
  std::vector<std::vector<std::vector<int>>> columns;
  int kept_columns = 0;  // C
  int largest = 0;       // M
  std::vector<int> fixed_values;  // typed in a simulation set-up, else 0
  std::vector<int> priors;        // per component
  int residual_prior = 0;
};

TrialDesign build_trial(const TrialPlan& plan, const CodedData& data);

// The design file texts.
std::string treat_design_text(const TrialPlan& plan, const TrialDesign& design, const CodedData& data);
// TreatR; the level-table counts are shown on `console` as they are written ("GT = %d\n" ...).
std::string treat_random_design_text(const TrialPlan& plan, const TrialDesign& design, const CodedData& data,
                                     std::string* console);

// The whole program.
int run_trial_generator(TrialModel model, int argc, char** argv);

}  // namespace verdane::gen
