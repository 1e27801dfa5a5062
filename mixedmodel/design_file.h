// The design file "<stem>.MAT" and the trait file "<stem>.DAT" of the agronomy and animal models.
//
// The design file is comma-terminated text: sizes, environments and blocks, the random components
// with their level counts and prior values, the record lists of the fixed environment effects, the
// sparse columns of the random effects and the model's level lists. The trait file holds, per trait,
// N+1 four-byte floats (element 0 carries no value). The generators write both; every analysis
// program reads them back through the routines here.
#pragma once

#include <array>
#include <cfloat>
#include <cmath>
#include <cstdint>
#include <string>
#include <utility>
#include <vector>

namespace verdane {

class OutputFile;
struct SparseDesign;

// Everything a design file holds, in the order of its sections. Vectors are 0-based: element i
// belongs to environment, component or column i+1.
struct DesignFile {
  // Section 1.
  int design_columns = 5;  // integer design columns of a data record (5 agronomy, 6 animal)
  int traits = 0;          // T
  // Section 2.
  int records = 0;       // N
  int environments = 1;  // E, the fixed levels
  int components = 0;    // R, the block component counted
  int columns = 0;       // C, the sum of the level counts
  int largest_level_count = 0;  // M
  int model_code = 0;
  int block_flag = 0;  // 1 when component R is the block component
  // Section 3, per environment.
  std::vector<int> fixed_values;
  std::vector<int> blocks;
  // Section 4, per component, then the residual.
  std::vector<int> levels;
  std::vector<int> priors;
  int residual_prior = 0;
  // Section 5: records per environment (written twice on the line).
  std::vector<int> environment_records;
  // Section 7: the record numbers of environment 1, then of environment 2, ...
  std::vector<int> record_list;
  // Sections 6 and 8, compressed by column: column c (0-based) owns the entries
  // column_start[c] .. column_start[c+1]-1 of entry_record / entry_value, in record order.
  std::vector<std::int64_t> column_start{0};
  std::vector<int> entry_record;
  std::vector<float> entry_value;
  // Section 9: the model's level lists, one text line each, without the line end.
  std::vector<std::string> list_lines;

  std::int64_t column_entries(int column) const { return column_start[column + 1] - column_start[column]; }
  // Appends a column; entries (record, coefficient) in record order.
  void add_column(const std::vector<std::pair<int, float>>& entries);
};

// The integers of a level-list line ("1,1,2,2,1,2," or "1,2 3,2 " or "1,2, 3,4, ").
std::vector<int> list_integers(const std::string& line);
// The same taken two or three at a time: the dominance level list and the environment additive
// list hold pairs, the environment dominance list (female, male, environment) triples.
std::vector<std::pair<int, int>> list_pairs(const std::string& line);
std::vector<std::array<int, 3>> list_triples(const std::string& line);
// The environment codes that the per-environment lines of the agronomy, animal and seed designs
// name (the last value of each such line), ascending: element e-1 is the code of environment e.
std::vector<int> listed_environment_codes(const DesignFile& design);
// The code of environment e (1-based) among such codes; e itself when they do not name it.
int environment_code_of(const std::vector<int>& codes, int e);

// Writes the design file text exactly as the generators lay it out.
std::string design_file_text(const DesignFile& design);
void write_design_file(OutputFile& out, const DesignFile& design);

// What a reader knows of the models behind a design file. Every design file is checked for its
// sizes, counts, record numbers (increasing within a column) and coefficients (finite, positive).
// The agronomy and animal (diallel) designs are checked besides for their 5 or 6 design columns,
// their model code (0, 2, 4 to 7) and their model lists: the main level list names every level of
// its component, then one line per environment of triples and possibly one of pairs, each naming
// the environment of its line by its code (the codes ascending), and nothing after them.
enum class DesignModels { any, diallel };

// Reads a design file; any malformed or inconsistent value fails with the file and line.
DesignFile read_design_file(const std::string& path, DesignModels models = DesignModels::any);
// The same from text already in memory (name is used in messages).
DesignFile parse_design_file(const std::string& text, const std::string& name,
                             DesignModels models = DesignModels::any);

// Fills the engine's design: N, E, R, C, M, level counts, column ends, the column entries and the
// fixed levels in block form (the records are numbered by environment).
void load_sparse_design(const DesignFile& design, SparseDesign& sparse);

// Trait file: traits[t] holds the N values of trait t+1 (records 1..N).
void write_trait_file(OutputFile& out, const std::vector<std::vector<float>>& traits);
// Reads every trait of a trait file of N records; fails when the size is not T*(N+1) floats.
// Every value is checked as by check_trait_values.
std::vector<std::vector<float>> read_trait_file(const std::string& path, int records, int traits);
// Fails, naming the file, `what` (e.g. "trait 2") and the record, when a value of records 1..N
// (element 0 carries no value) is not finite, and naming the file and `what` when the squares of
// the values sum outside the float range (squares_fit_float); no generator writes such a trait.
void check_trait_values(const std::string& path, const std::string& what, const std::vector<float>& values_from_1);

// The scale a trait can be analysed at: one rule at both ends for every program. Values of the
// scale of a variance (a trait's squares, its components and covariances) travel between the
// programs as four-byte floats, so the sum of the squares of a trait's values must lie within the
// range of a float, FLT_MIN to FLT_MAX (about 1.2e-38 to 3.4e38), unless every value is 0. Above
// it a trait (say one holding a missing-value code of -1e30) would come out as inf or nan
// estimates, below it as 0 estimates without a word. Within it, every "is it zero" rule of the
// analyses is relative to the trait's own scale.
// A value as the trait file holds it: 0 beyond the float range, where the rule refuses the trait.
inline float trait_float(double value) { return std::fabs(value) <= FLT_MAX ? static_cast<float>(value) : 0.0f; }
struct TraitSquares {
  double sum = 0.0;      // the sum of the squares, in double (inf when it overflows)
  bool nonzero = false;  // some value is not 0
  // Adds a value and returns it as the trait file holds it.
  float add(double value) {
    sum += value * value;
    nonzero = nonzero || value != 0.0;
    return trait_float(value);
  }
  bool fit_float() const;
};
bool squares_fit_float(const std::vector<float>& values);
bool squares_fit_float(const std::vector<double>& values);

// One field of a data file read as a trait value. A value whose square alone leaves the float range
// (beyond about 1.8e19 in magnitude, written with 40 digits or as 1e400) can be no trait's value: it is
// refused where it stands, by its line and field. A value too small for a double (1e-400) or held only
// to a few digits (1e-310) is a number all the same: what it is worth beside the other values of its
// trait is for the trait's rule.
enum class TraitValueReading { number, not_a_number, too_large };
TraitValueReading read_trait_value(const char* text, double& value);
// What a refusal of a too large value says after naming its place.
inline constexpr const char* kTraitValueTooLarge =
    "is too large: the square of a value must lie within the range of a float (up to 3.4e38), so that no "
    "trait value can be larger than 1.8e19. Rescale the trait (move its decimal point)";
// The refusal of a trait of data file `path` outside that range, naming the trait.
std::string trait_scale_refusal(const std::string& path, const std::string& trait);

}  // namespace verdane
