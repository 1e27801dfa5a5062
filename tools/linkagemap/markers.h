// Tessary's inputs: the parameter values, the marker data file, the genotype codes, the marker
// types and the segregation test that sets sex-linked markers apart.
#pragma once

#include <string>
#include <string_view>
#include <vector>

#include "tools/linkagemap/types.h"

namespace verdane::linkagemap {

inline constexpr int max_markers = 2000;

enum Population { f2 = 1, backcross = 2, doubled_haploid = 3, recombinant_inbred = 4 };
enum Crossover { both_sexes = 1, none_in_one_sex = 2 };
enum Criterion { probability_level = 1, cutoff_distance = 2 };

// The values of the parameter file written by the front end:
//   line 1 the data path, line 2 the population code, line 3 the crossover code,
//   line 4 the criterion code, then the P-level index (criterion 1) or the cutoff distance (2).
struct Parameters {
  std::string data_path;
  int population = 0;
  int crossover = 0;
  int criterion = 0;
  int p_index = 0;     // criterion 1: row 1 to 9 of the P-level table
  float p_level = 0;   // criterion 1: the probability level of that row
  float cutoff = 0;    // Morgans; derived from the P-level table for criterion 1
};

// Reads and checks the parameter file; any missing or invalid value ends the program.
Parameters read_parameters(const std::string& path);

// Working genotype codes (file codes with 2<->3 and 4<->5 exchanged).
enum Code { code_a = 1, code_h = 2, code_b = 3, code_c = 4, code_d = 5, code_missing = -99 };

inline bool is_scored(int code) { return code >= 1 && code <= 5; }

// File code of one genotype token: "." -99, "A" 1, "B" 2, "H" 3, "D" 4, "C" 5; any other token
// its leading integer (0 when it has none). `known` tells whether the token is one of the
// eleven spellings of the file format (the six letters and the numbers 1 to 5).
int file_code_of(std::string_view token, bool& known);

// The data of one run.
struct MarkerTable {
  int N = 0;  // individuals (records)
  int M = 0;  // markers
  std::vector<std::string> names;  // header order
  IntVector sex;                   // second field of each record
  IntMatrix file_codes;            // N x M, as read
  IntMatrix codes;                 // N x M, working codes
};

// What reading reinterpreted, for the warnings.
struct ReadNotes {
  long unknown_tokens = 0;  // read as missing
  long prefix_tokens = 0;   // read by a leading integer 1 to 5 ("3x", "03", "+3")
};

// Reads the marker data file: the header from its first line (two column names, then the marker
// names), then one record per non-blank line (individual number, sex code, one token per marker).
// Fills the file codes and the working codes. Any fault ends the program with its file and line.
MarkerTable read_marker_table(const std::string& path, int limit, ReadNotes& notes);

// Exchanges 2 and 3, and 4 and 5, in place.
void swap_genotype_codes(IntMatrix& codes);

// marker type per column: 0 unclassified, 1 codominant, 2 dominant scored A/C, 3 dominant B/D.
// In a backcross every marker is codominant.
void classify_markers(const IntMatrix& codes, int population, IntVector& types);

// The markers of each list as 0-based indices in header order.
struct MarkerLists {
  std::vector<int> autosomal;
  std::vector<int> sex_linked;
};

// Segregation test of every marker; fills the lists and the two code matrices (N x A, N x S)
// and returns S.
int split_sex_linked(const IntMatrix& codes, const IntVector& sex, const IntVector& types,
                     MarkerLists& lists, IntMatrix& autosomal, IntMatrix& sex_linked);

// The columns of codes named in columns, in that order.
IntMatrix select_columns(const IntMatrix& codes, const std::vector<int>& columns);

}  // namespace verdane::linkagemap
