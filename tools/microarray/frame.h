// The microarray program's run parameters, its four designs and the data file reader.
#pragma once

#include <memory>
#include <string>
#include <vector>

#include "tools/microarray/workfile.h"

namespace verdane::microarray {

// The nine values of "c:\model1.txt", in file order.
struct MicroarrayParameters {
  std::string data_path;
  int factors = 1;           // 1 or 2 experimental factors
  int array_effect = 1;      // 1 array component in the per-gene model, 2 none
  int dye_swap = 2;          // 1 dye-swap design, 2 not
  int replication = 1;       // 1 replicated, 2 not
  int jackknife_kind = 1;    // 1 by array, 2 by replication
  int jackknife_number = 1;  // consecutive arrays deleted together
  float single_gene_level = 0.001f;
  float interaction_level = 0.001f;
};

// Reads and checks the parameter file (values in order, line structure free); fatal on a missing
// file, a missing value or a value outside its range.
MicroarrayParameters read_parameters(const std::string& path);

// Design columns of the level table.
enum class Column { array, f1, f2, f1xf2, dye };

// Name columns of the data file: gene, array, factor 1, factor 2, dye (data columns 1 to 5).
struct Design {
  int number = 1;                  // 1..4, the reader and the report layout
  std::vector<Column> columns;     // the K design columns, array first
  std::vector<int> name_columns;   // data columns (1-based) named, gene first
  bool array_effect = true;
  int m = 3;                       // per-gene components, residual included
  // What the run changed of the chosen design because the data cannot carry it (fit_design_to_data).
  std::vector<std::string> notes;
  // First design column that is a per-gene component (the array column serves the jackknife only
  // without an array effect).
  int first_component() const { return array_effect ? 0 : 1; }
  bool two_factors() const { return number >= 3; }
  bool dye_swap() const { return number == 2 || number == 4; }
};

// Fatal when the data file is one of the files the run writes (a working file, "name.txt",
// "tprob.txt" or a report), which would destroy it.
void refuse_own_files(const std::string& data_path);

Design design_for(const MicroarrayParameters& parameters);

// What the reader leaves: the header, the level names, the codes of every kept record and the
// open working files "trait.tmp" (the value in double) and "rep.tmp" (int replication number).
struct MicroarrayData {
  std::vector<std::string> header;
  long records = 0;
  // Per name column (gene, array, factor 1, [factor 2], [dye]): names in level order.
  std::vector<std::vector<std::string>> names;
  // Per name column: the 1-based level of every kept record (the record codes).
  std::vector<std::vector<int>> codes;
  long not_numbers = 0;  // values that are not numbers, treated as missing
  // Per gene (code order): the finest decimal step its values are written with, the resolution
  // of its digits (0 when no value of the gene is a plain decimal number).
  std::vector<double> gene_steps;
  std::unique_ptr<WorkFile> trait;
  std::unique_ptr<WorkFile> rep;

  int level_count(int name_column) const { return static_cast<int>(names[name_column].size()); }
};

// Splits a header line at tabs, blanks, ",", ":" and ";"; runs of separators make no empty field.
std::vector<std::string> split_fields(const std::string& line);

// Reads the data file of the design (one record of seven fields per non-blank line) and writes
// "trait.tmp", "rep.tmp" and "name.txt" in the working directory.
MicroarrayData read_design(const MicroarrayParameters& parameters, const Design& design);

// Fits the chosen design to what the data can carry: one dye in a dye-swap design makes the dye no
// factor (the design without dye-swap), and a gene with at most one value on every array has no
// array effect apart from its residual (the per-gene model without an array effect). Changes the
// parameters, the design, the data's name columns and "name.txt", and adds a note for each change.
void fit_design_to_data(MicroarrayParameters& parameters, Design& design, MicroarrayData& data);

// Writes "name.txt": per name column a title line and a names line.
void write_name_file(const MicroarrayData& data, const Design& design, const std::string& path);

}  // namespace verdane::microarray
