// Reading what the trial, cluster and QTL generators are given: the parameter file and a data file
// of integer design codes followed by trait values.
#pragma once

#include <cstdio>
#include <string>
#include <string_view>
#include <vector>

#include "generators/agronomy/frame/code_levels.h"
#include "platform/output.h"

namespace verdane::gen {

// The parameter file "c:\model1.txt": line 1 the data path (taken whole, so it may hold blanks),
// then `integers` lines of one whole number each. Fails naming the file and the line.
struct TrialParameters {
  std::string data_path;
  std::vector<int> values;  // lines 2, 3, ...
};
TrialParameters read_trial_parameters(int integers);

// A data file: a header line of names, then records of `design` whole-number codes (each 1 or
// more) and trait values. The header's field count gives the number of traits.
struct CodedData {
  std::string path;
  std::vector<std::string> names;  // header fields
  int design = 0;
  int traits = 0;
  std::vector<int> codes;                     // record r (0-based), code j at r * design + j
  std::vector<std::vector<float>> values;     // [trait][record]
  std::vector<long> lines;                    // line number of every record
  int records() const { return static_cast<int>(lines.size()); }
  int code(int record, int j) const { return codes[static_cast<std::size_t>(record) * design + j]; }
  int largest(int j) const;  // the largest code of design column j (at least 1)
};

// Reads and checks the whole file: fails, naming the file and the line, on a header of numbers
// only or with fewer than `design` fields, a record with another field count than the header, a
// design code that is not a whole number or is 0 or less, a trait value that is not a number, a
// file without records, and a trait whose squares leave the float range. column_names name the
// design columns in the messages.
CodedData read_coded_data(const std::string& path, int design, const char* const* column_names);

// The levels of the codes of design column j.
CodeLevels column_levels(const CodedData& data, int j);

// "file <path>, line <n>" of a record.
std::string record_place(const CodedData& data, int record);

// True when the data file can be opened for reading.
// Whether the data file can be opened; false only when it does not exist (any other failure ends
// the run with its reason).
bool data_file_exists(const std::string& path);

// Refuses, before anything is written, a design whose tables would need more than half of this
// machine's memory: `bytes` is their estimated size, `what` names the table in the message.
void refuse_oversized_design(const std::string& data_path, long double bytes, const std::string& what);

// Appends a value with its terminating "," (the number format of the design files).
void append_value(std::string& text, long long value);

// Opens an output file (replaced only on commit); when it cannot be created, ends through the
// program's fatal exit (the short one when short_exit) with message, after naming the file.
void open_output(OutputFile& out, const std::string& path, bool binary, const char* message, bool short_exit);

// The closing lines on the standard error stream, naming the result file.
void print_completed(int language, const std::string& path);

}  // namespace verdane::gen
