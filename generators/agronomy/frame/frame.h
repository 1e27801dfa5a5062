// The generator frame shared by the agronomy and animal design generators; the seed generators
// (generators/seed/seed_frame) build on it with their own model table and console lines.
//
// A generator reads the parameter file "c:\model1.txt" (the data path and the block-effect flag),
// reads and checks the data file named there (or writes a data-file template when it is missing),
// builds the design of its genetic model record by record, drops the columns no record touches and
// writes the trait file "<stem>.DAT" and the design file "<stem>.MAT" beside the data file.
//
// The Sex generators ask whether the data have a block effect (when a block code above 1 occurs),
// unless "--block-effect=0" or "--block-effect=1" is among the arguments.
//
// The design is built sparsely: each record contributes its few (column, coefficient) entries and
// the columns are formed by sorting them, so memory grows with the records, never with the square
// of the parent count; the files are what the dense incidence matrix with its all-zero columns
// dropped gives.
#pragma once

#include <cstdint>
#include <cstdio>
#include <string>
#include <utility>
#include <vector>

#include "generators/agronomy/frame/code_levels.h"
#include "generators/agronomy/frame/dominance.h"
#include "generators/agronomy/frame/models.h"
#include "generators/agronomy/frame/profiles.h"
#include "mixedmodel/design_file.h"

namespace verdane::gen {

// The design codes of one record; its environment as a level (DataSet::environments names the code).
struct Record {
  int environment = 0, female = 0, male = 0, code = 0, block = 0, sex = 0;
};

struct DataSet {
  std::string path;
  int traits = 0;
  std::vector<Record> records;
  std::vector<std::vector<float>> trait_values;  // [trait][record], records 0-based
  CodeLevels environments;                       // the environment codes of the records (none: 1..E)
};

// Reads and checks the whole data file: a header line of column names (its field count gives the
// number of traits), then one record per non-blank line. The environment codes are the breeder's
// (any positive whole numbers, gaps allowed); the records of one environment must stand together,
// the environments in ascending order of their codes, as the design numbers its records
// environment by environment. Fails, naming the file and line, on a record whose field count
// differs from the header's, a code that is not a whole number, an environment, parent or block
// code of 0 or less, an environment code below the one before it, a generation code the model does
// not know, a cross (code other than 0) of a parent with itself, a trait value that is not a
// number, and a file without records.
DataSet read_data_file(const std::string& path, const GeneratorProfile& profile);

// What the first pass over the records gives.
struct DataSummary {
  int environments = 1;     // E (Q with random environments)
  int parents = 1;          // P, largest female or male code
  int largest_block = 1;
  int largest_code = 1;     // G, at least 1
  std::vector<int> blocks;  // per environment: its largest block code (or the overall one)
  std::vector<int> environment_records;
  CrossRange crosses;
};
DataSummary summarize(const DataSet& data, const GeneratorProfile& profile);

enum class ComponentKind { genetic, interaction, environment, block };

struct Component {
  ComponentKind kind;
  Role role;  // genetic and interaction components
  std::int64_t levels;  // before dropping
  std::string symbol;
};

struct DesignPlan {
  const GeneratorProfile* profile = nullptr;
  DataSummary summary;
  CodeLevels environment_codes;  // the codes of the environment levels, for the lists and the console
  // The code of environment level e (e itself where the data set names no codes).
  int environment_code(int e) const { return e <= environment_codes.count() ? environment_codes.code(e) : e; }
  DominanceLevels dominance;
  LevelSizes sizes;
  std::vector<Component> components;
  bool interactions = false;  // more than one environment
  int block_component = -1;   // index, -1 when absent
  int environment_component = -1;
  std::int64_t block_levels = 0;
  int genetic_index(Role role) const;      // index of the genetic component, -1 if none
  int interaction_index(Role role) const;  // index of its interaction component, -1 if none
};

DesignPlan plan_design(const GeneratorProfile& profile, const DataSet& data, const DataSummary& summary,
                       bool block_effect);

// One non-zero coefficient of a record: column = (component, environment or 0, level).
struct RecordEntry {
  int component;
  int environment;
  std::int64_t level;
  float value;
  bool operator==(const RecordEntry&) const = default;
};
// The coefficients of one record, each column set once (a later value replaces an earlier one).
std::vector<RecordEntry> record_entries(const DesignPlan& plan, const Record& record);

// Prior values: typed in a simulation set-up (no traits), else 0.
struct Priors {
  std::vector<int> fixed_values;  // per environment
  std::vector<int> components;
  int residual = 0;
};

struct BuiltDesign {
  DesignFile file;
  // Per component, the kept columns as (environment or 0, level), in column order.
  std::vector<std::vector<std::pair<int, std::int64_t>>> kept;
  std::vector<std::int64_t> levels_before;  // per component, before dropping
};
BuiltDesign build_design(const DesignPlan& plan, const DataSet& data, const Priors& priors);

// The level-list lines of section 9 (and the console echo of the main list when wanted). The
// environment of a triple or pair is written as its code.
std::vector<std::string> level_list_lines(const DesignPlan& plan, const BuiltDesign& built, std::string* echo);

// Line 1 (the data path, blanks inside kept) and, when the profile takes it from there, line 2 (the
// block-effect flag) of the parameter file "c:\model1.txt".
struct Parameters {
  std::string data_path;
  int block_effect = 0;
};
Parameters read_parameters(const GeneratorProfile& profile);

// The data file is missing: offer the profile's template. Returns only when a readable template was
// written.
void offer_template(const GeneratorProfile& profile, const std::string& path, int language);

// The start of a run: reads the parameter file, names the trait and design files beside the data
// file (an earlier run's files are removed if this run fails), and opens the data file or offers the
// template when it is missing.
struct RunFiles {
  Parameters parameters;
  std::string trait_path, design_path;
};
RunFiles open_run_files(const GeneratorProfile& profile, int language);

// "Last Reading" of the data read by read_data_file: the codes of the last record (its environment
// code) and the number of records.
void print_last_reading(const GeneratorProfile& profile, const DataSet& data, std::FILE* on);

// Writes the trait file, then the design file; both replace their targets only when both are complete.
void write_outputs(const DataSet& data, const DesignFile& design_file, const std::string& trait_path,
                   const std::string& design_path);

// The whole program: returns the exit status (0; failures end the process with status 1).
int run_generator(std::string_view program, int argc, char** argv);

}  // namespace verdane::gen
