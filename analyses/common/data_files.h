// The files beside a program's data: the data file's trait names and values, the trait file of
// 4-byte rows, the checks of the records against the design file and of conditional data against
// the program that wrote it, and the refusal of a data file named like an output.
#pragma once

#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "mixedmodel/design_file.h"
#include "analyses/common/data_checks.h"
#include "analyses/common/run.h"
#include "platform/output.h"

namespace verdane::analysis {

// Fails, in the language given, when the data file is one of `files` (the outputs, work files and
// inputs beside the data of a program), before anything is written: the data must stay as it is.
void refuse_data_named_like(const std::string& data_path, const std::vector<std::string>& files, int language);

// Fails, naming the data file, its line and the design file, unless the records (with the design
// codes as read) are the ones the design file was made from, in the same order
// (records_mismatch).
void check_data_records(int language, const DesignFile& design, const std::vector<RecordCodes>& records,
                        const std::string& data_path, const std::string& design_path);

// The kind of conditional data a program reads from `data_path`: "final" for a contribution
// program whatever the name, else what the name says ("step", "final", "" for other data).
std::string_view expected_conditional_kind(bool contribution, const std::string& data_path);

// Fails, naming the file and what differs, unless the conditional data file `data_path` is what
// the conditional program of `family` data and `kind` wrote for `design` under `model`
// (conditional_model), with its records and trait columns as they were written; and,
// for the final kind, unless every column after the first is conditioned for the first column's
// trait. Nothing to check when kind is "".
void check_conditional_data(int language, const std::string& data_path, const std::string& design_path,
                            const DesignFile& design, std::string_view family, std::string_view kind,
                            const std::string& model);
// Fails, naming the file and why, unless the conditional data file `data_path` was made from the
// data file `source_path` (line 1 of the parameter file) as it stands now. Nothing to check when
// kind is "".
void check_conditional_source(int language, const std::string& data_path, const std::string& design_path,
                              std::string_view family, std::string_view kind, const std::string& source_path);

// What a data file holds after its D design columns: the trait names of the header and, when
// wanted, the N records' values (traits[t][1..N]) and design codes. T traits are read, or as many as
// a conditional data file's own header names. Every missing, extra or bad field stops the program.
struct DataColumns {
  std::vector<std::string> names;
  std::vector<std::vector<float>> traits;
  std::vector<std::vector<double>> exact;  // the same values as read, in double: exact[t][0..N-1]
  // Per trait, the square of its step: the finest decimal place its values are written with
  // (decimal_step; 0 when a value is not a decimal number).
  std::vector<double> rounding;
  std::vector<RecordCodes> codes;
};
// The environment and block of every record of a data file (environment_block_codes),
// read without checking the values; empty when the file cannot tell them for N records.
std::vector<int> fixed_cells_of(const std::string& data_path, int D, int N);

DataColumns read_data_columns(const std::string& data_path, const std::string& design_path, int D, int N, int T,
                              int language, bool values);

// Trait names from the data file's header (after run.file.design_columns design names) and, when
// wanted, the run.layout.N records of values, checked against the design file; every missing or bad
// value stops the program.
void read_data_file(AnalysisRun& run, bool values);

// The trait file "<stem>.DAT" from trait rows (records 1..N, element 0 unused), written anew; and
// its T traits of N records read back as such rows (a missing file stops the program).
void write_trait_rows(const std::string& path, const std::vector<std::vector<float>>& traits);
// The same written aside: the file stays as it was until the result is committed.
std::unique_ptr<OutputFile> trait_rows_aside(const std::string& path, const std::vector<std::vector<float>>& traits);
std::vector<std::vector<float>> read_trait_rows(const std::string& path, int N, int T, int language);

// Writes run.traits to the trait file anew, element 0 of every record 0.
void write_trait_values(const AnalysisRun& run);

// The values of trait rows read from the trait file (4-byte floats, rows[t][1..N]) in double
// (values[t][0..N-1]): a trait takes the data file's own values where every one of them is what the
// trait file holds, else the trait file's. A data file that cannot be read that far changes nothing.
// `rounding`, when given, receives what the digits of each trait's values resolve (0 for a trait
// that keeps the trait file's values).
std::vector<std::vector<double>> exact_trait_values(const std::vector<std::vector<float>>& rows,
                                                    const std::string& data_path, int design_columns,
                                                    std::vector<double>* rounding = nullptr);

// Reads the values of every trait from the trait file (the programs that do not rewrite it).
void load_trait_values(AnalysisRun& run);
// The rounding variance of every trait of a conditional data file from the data file of parameter
// line 1 (conditional_rounding); empty for other data files.
std::vector<double> derived_rounding(const std::string& data_path, const std::string& source_path, int D,
                                     const std::vector<std::string>& names,
                                     const std::vector<std::vector<double>>& values);

}  // namespace verdane::analysis
