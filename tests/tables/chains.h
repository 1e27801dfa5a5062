// The analysis programs as the front end runs them: one row per chain of programs (a design generator and its analyses,
// started by verdane-run on a data file), the data it runs on, the reports it writes and how their figures move with
// the level of a trait; and the data files the table tests give them.
#pragma once

#include <map>
#include <ostream>
#include <string>
#include <vector>

namespace verdane::tables {

struct Chain {
  std::string name;                   // the test's name
  std::vector<std::string> args;      // verdane-run's group and options, before the data file
  std::string data;                   // the example it starts from, below the source tree
  std::vector<std::string> programs;  // what the chain runs
  std::vector<std::string> results;   // reports read, as "<stem><this>"
  // Entries (key or section) whose figures follow the trait's level (means, predicted values): their numbers may move
  // by the shift; and entries relative to the mean (heterosis over the mid-parent): only their marks are compared.
  std::string level = "";
  std::string relative = "";
  bool single_value = false;  // one value column: the traits of a test are run one at a time
};

// The chain's name in the test's messages.
void PrintTo(const Chain& chain, std::ostream* os);

// Every chain of the tables.
const std::vector<Chain>& chains();

// Why a row cannot pass yet ("" when it must): the one place where rows wait for a program's port or a rule that has
// not landed. `test` is "scale" or "resolution". VERDANE_TABLES_ALL=1 in the environment runs every row.
std::string pending(const std::string& test, const std::string& chain);

// A data file as fields: the header and the records, "." for a missing value; a file whose header ends in ";" keeps
// that closing field on every line.
struct DataTable {
  std::vector<std::string> header;
  std::vector<std::vector<std::string>> records;
  int design_columns = 0;  // fields before the traits
  bool closing = false;
};

DataTable read_data(const std::string& text, int design_columns);
std::string write_data(const DataTable& table);

// The number of design fields in front of the traits of a group's data file.
int design_columns_of(const Chain& chain);

// Every trait value on a grid of 1/64 (exact four-byte floats up to 2^17, so the generators' trait file carries the
// values and the values plus 1e5 exactly), with `shift` added to trait `trait`.
DataTable on_grid(const DataTable& table, int trait, double shift);

// The traits of the resolution table on the design of `table`: Real (the first trait on the grid), Linear = 3 + 2 Real,
// Copy = Real, Const (one value), Round (a constant at the sixth significant digit: 41.2345 or 41.2346) and Block (a
// value per block and nothing else).
DataTable null_traits(const DataTable& table);
const std::vector<std::string>& null_trait_names();

// The chain run by verdane-run in a fresh directory on `data` (written as "d.txt"): its reports by their ending, or the
// failure in `failure`.
std::map<std::string, std::string> run_chain(const Chain& chain, const std::string& data, std::string& failure);

}  // namespace verdane::tables
