// Run parameters and germplasm data of the core-collection program.
#pragma once

#include <string>
#include <vector>

#include "mixedmodel/checked_arrays.h"

namespace verdane::corecollection {

using checked::matcls;
template <class t>
using vector = checked::vector<t>;

enum Method { random_sampling_method = 0, preferred_sampling_method = 1, deviation_sampling_method = 2,
              complete_random_method = 3 };
enum Distance { euclidean = 0, mahalanobis = 1, principal_component = 2 };

struct CoreParameters {
  std::string data_path;
  float proportion = 0;
  int method = 0;      // Method
  int distance = 0;    // Distance
  int rule = 0;        // linkage rule 0..7
  float beta = -0.25f; // rules 5 and 6
};

// The collection: n entries (rows, in file order) by T traits (columns, in header order).
struct Collection {
  std::vector<std::string> trait_names;
  std::vector<std::string> entry_names;
  matcls<float> data;
  int entries() const { return data.rows; }
  int traits() const { return data.cols; }
};

// printf-style formatting of a message.
[[gnu::format(printf, 1, 2)]] std::string format_message(const char* format, ...);

// Reads the parameter file (whitespace-separated tokens: data path, proportion, method, then
// distance and rule unless the method is 3, then beta for rules 5 and 6). A missing or
// non-numeric value ends the run with its line. language selects the message texts.
CoreParameters read_parameters(const std::string& path, int language);

// The report "<stem>.cor" and the core list "<stem>.cid" beside the data file.
std::string report_name(const std::string& data_path);
std::string core_list_name(const std::string& data_path);

// Cuts a header line at every run of tab, blank, ",", ":" and ";".
std::vector<std::string> header_tokens(const std::string& line);

// Reads the data file: the header (entry column, then the trait names), then one line per entry
// (a name and one number per trait, separated by blanks or tabs). Blank lines are skipped; a
// line with the wrong number of fields or a value that is not a number ends the run.
Collection read_collection(const std::string& path, int language);

// The core size: trunc(n x proportion), the product formed in double precision.
int target_size(int entries, float proportion);

}  // namespace verdane::corecollection
