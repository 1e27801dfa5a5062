/*
 * Parses a design file into a RandomTrialDesign and names its components and levels for reports
 * and predictor lines. read_random_trial_design consumes one ValueStream front to back, so the
 * order of the reads is fixed: counts read early decide how many values later loops take. The
 * component row derived from model code, fixed levels, years, locations and block flag must agree
 * with the factor count in the file before the component table is filled. level_name and
 * combination_text then rely on that table and on the codes and lists read before it.
 */
#include "analyses/trial/random_design.h"

#include <algorithm>
#include <cerrno>
#include <climits>
#include <cmath>
#include <cstdlib>
#include <fstream>
#include <sstream>

#include "analyses/common/data_files.h"
#include "analyses/common/handover_files.h"
#include "analyses/common/run.h"
#include "analyses/common/texts.h"
#include "analyses/trial/texts.h"
#include "analyses/trial/values.h"
#include "platform/lines.h"

namespace verdane::trial {

// Searches a fixed table that holds neither the block nor the residual; read_random_trial_design
// assigns those two labels directly.
const Text* component_label(std::string_view s) {
  static const std::pair<std::string_view, const Text*> table[] = {
      {"G", &texts::label_G},     {"T", &texts::label_T},     {"GT", &texts::label_GT},   {"Y", &texts::label_Y},
      {"L", &texts::label_L},     {"YL", &texts::label_YL},   {"GY", &texts::label_GY},   {"GL", &texts::label_GL},
      {"TY", &texts::label_TY},   {"TL", &texts::label_TL},   {"GYL", &texts::label_GYL}, {"TYL", &texts::label_TYL},
      {"GTY", &texts::label_GTY}, {"GTL", &texts::label_GTL}, {"GTYL", &texts::label_GTYL}};
  for (const auto& [name, text] : table)
    if (name == s) return text;
  return nullptr;
}

namespace {

// Reads one combination list (count, then count tuples of `width` level numbers).
void read_combinations(ValueStream& in, RandomTrialDesign& d, const char* name, int width) {
  // A count of 0 leaves an empty list under the name. With width 2 and count 3, six numbers become
  // three pairs, the pair of level 1 at index 0.
  const int count = in.next_count(name, 0, INT_MAX);
  auto& list = d.combinations[name];
  list.reserve(static_cast<std::size_t>(count));
  for (int i = 0; i < count; ++i) {
    std::vector<int> tuple;
    for (int w = 0; w < width; ++w) tuple.push_back(in.next_int(name));
    list.push_back(std::move(tuple));
  }
}

}  // namespace

std::string read_design_text(const std::string& path, int language) {
  std::ifstream file(path, std::ios::binary);
  if (!file) analysis::fail_text(language, analysis::texts::cannot_open_design);
  std::stringstream buffer;
  buffer << file.rdbuf();
  // A read error midway also stops the program, so a truncated text does not reach the parser.
  if (file.bad()) analysis::fail_text(language, analysis::texts::cannot_open_design);
  return with_line_feeds(buffer.str());
}

// Builds the expected factor order, which also numbers the components. G, T and GT are random only
// with a single fixed level. Model code 2 with E = 1, one year, three locations and B = 1 gives G,
// T, GT, L, GL, TL, GTL: seven names, so with the block R must be 8 and m 9.
std::vector<std::string_view> component_row(int model_code, int E, int years, int locations, int B) {
  const bool treatment = model_code == 2;
  std::vector<std::string_view> row;
  if (E == 1) {
    row.push_back("G");
    if (treatment) {
      row.push_back("T");
      row.push_back("GT");
    }
  }
  // With blocks the treatment designs of one year (one location) keep the variety x treatment x
  // location (x year) interaction apart from the residual, before the block.
  if (years == 1 && locations == 1) {
    // A single trial: the genotype components (and the block) only.
  } else if (years == 1) {
    for (std::string_view s : {"L", "GL"}) row.push_back(s);
    if (treatment) row.push_back("TL");
    if (treatment && B == 1) row.push_back("GTL");
  } else if (locations == 1) {
    for (std::string_view s : {"Y", "GY"}) row.push_back(s);
    if (treatment) row.push_back("TY");
    if (treatment && B == 1) row.push_back("GTY");
  } else {
    for (std::string_view s : {"Y", "L", "YL", "GY", "GL"}) row.push_back(s);
    if (treatment) {
      for (std::string_view s : {"TY", "TL", "GYL", "TYL", "GTY", "GTL"}) row.push_back(s);
    } else if (B == 1) {
      // Without blocks the three-way interaction is the residual.
      row.push_back("GYL");
    }
  }
  return row;
}

RandomTrialDesign read_random_trial_design(const std::string& path, int language) {
  ValueStream in(read_design_text(path, language), path, language);

  RandomTrialDesign d;
  d.path = path;
  d.D = in.next_count("design columns", 1, 1000);
  d.T = in.next_count("traits", 0, 1000000);
  d.N = in.next_count("observations", 1, INT_MAX);
  d.E = in.next_count("fixed levels", 1, INT_MAX);
  d.R = in.next_count("random factors", 1, 1000);
  d.C = in.next_count("random columns", 0, INT_MAX);
  d.M = in.next_count("largest level count", 0, INT_MAX);
  d.m = in.next_int("components");
  // The residual is counted as the last component, so the table can be indexed at R for the last
  // factor and at m for the residual.
  if (d.m != d.R + 1) in.bad("components", "the component count with the residual is not R+1");
  d.model_code = in.next_int("model code");
  d.B = in.next_count("block flag", 0, 1);
  const int N = d.N;

  // These pairs are read only to move the stream on; the observation counts follow in a later
  // table.
  for (int e = 1; e <= d.E; ++e) {
    in.next_int("fixed value");
    in.next_int("fixed number");
  }
  d.levels.assign(1, 0);
  // Summed in 64 bits, because up to 1000 counts that each fit an int can exceed its range
  // together.
  long long columns = 0;
  int largest = 0;
  for (int f = 1; f <= d.R; ++f) {
    const int L = in.next_count("level count", 0, INT_MAX);
    in.next_int("prior value");
    d.levels.push_back(L);
    columns += L;
    largest = std::max(largest, L);
  }
  in.next_int("residual prior value");
  if (columns != d.C) in.bad("level count", "the level counts do not add up to C");
  if (largest != d.M) in.bad("level count", "the largest level count differs from M");

  // The counts of all fixed levels and random columns come before the lists themselves, so they
  // are held until the lists are read.
  std::vector<int> fixed_counts(static_cast<std::size_t>(d.E) + 1, 0);
  for (int e = 1; e <= d.E; ++e) {
    in.next_int("fixed value");
    fixed_counts[static_cast<std::size_t>(e)] = in.next_count("observations of a fixed level", 0, N);
  }
  std::vector<int> column_counts(static_cast<std::size_t>(d.C) + 1, 0);
  for (int c = 1; c <= d.C; ++c) column_counts[static_cast<std::size_t>(c)] = in.next_count("observations of a random column", 0, N);

  SparseDesign& s = d.whole;
  s.N = N;
  for (int e = 1; e <= d.E; ++e) {
    std::vector<int> obs;
    for (int i = 0; i < fixed_counts[static_cast<std::size_t>(e)]; ++i) obs.push_back(in.next_count("fixed-level observation", 1, N));
    s.add_fixed_list(std::move(obs));
  }
  // Columns run from 1 to C straight through the factors: level counts 3 and 2 make columns 1 to 3
  // the first factor and 4 to 5 the second.
  for (int f = 1; f <= d.R; ++f) s.add_factor(d.levels[static_cast<std::size_t>(f)]);
  for (int c = 1; c <= d.C; ++c)
    for (int i = 0; i < column_counts[static_cast<std::size_t>(c)]; ++i) {
      const int o = in.next_count("random-column observation", 1, N);
      // Consumed to reach the next entry, but the value is dropped: each listed observation enters
      // with 1.
      in.next_real("coefficient");
      s.add_entry(c, o, 1.0f);
    }
  s.validate(path);

  d.genotypes = in.next_count("genotypes", 0, INT_MAX);
  if (d.treatment_model()) d.treatments = in.next_count("treatments", 0, INT_MAX);
  d.years = in.next_count("years", 1, INT_MAX);
  d.locations = in.next_count("locations", 1, INT_MAX);

  const bool t = d.treatment_model();
  const int Y = d.years, L = d.locations;
  // The conditions decide which lists are expected, in file order. Two years, one location and no
  // treatments mean GY alone; with treatments and E = 1 they mean GT, GY, TY.
  if (t && d.E == 1) read_combinations(in, d, "GT", 2);
  if (Y > 1) {
    if (L > 1) read_combinations(in, d, "YL", 2);
    read_combinations(in, d, "GY", 2);
    if (t) read_combinations(in, d, "TY", 2);
  }
  if (L > 1) {
    read_combinations(in, d, "GL", 2);
    if (t) read_combinations(in, d, "TL", 2);
  }
  if (Y > 1 && L > 1) {
    read_combinations(in, d, "GYL", 3);
    if (t) {
      read_combinations(in, d, "TYL", 3);
      read_combinations(in, d, "GTY", 3);
      read_combinations(in, d, "GTL", 3);
    }
  }

  // The codes of the levels, when the generator mapped other codes to levels.
  d.genotype_codes = in.level_codes("genotype code", d.genotypes);
  d.treatment_codes = in.level_codes("treatment code", d.treatments);
  d.year_codes = in.level_codes("year code", Y);
  d.location_codes = in.level_codes("location code", L);

  // The component table: the design's row, the block factor last, the residual.
  const std::vector<std::string_view> row = component_row(d.model_code, d.E, Y, L, d.B);
  // The block is not in the row, so B adds one. Agreement with R also keeps the block slot R and
  // the residual slot m behind the row's entries instead of on top of them.
  const int expected = static_cast<int>(row.size()) + d.B;
  if (expected != d.R)
    analysis::fail_text(language, texts::factor_count, path.c_str(), d.R, d.model_code, d.E, Y, L, d.B, expected);
  d.components.assign(static_cast<std::size_t>(d.m) + 1, TrialComponent{});
  for (std::size_t i = 0; i < row.size(); ++i)
    d.components[i + 1] = TrialComponent{std::string(row[i]), component_label(row[i]), 1.0f};
  if (d.B == 1) d.components[static_cast<std::size_t>(d.R)] = TrialComponent{"Block", &texts::label_B, 0.0f};
  d.components[static_cast<std::size_t>(d.m)] = TrialComponent{"", &texts::label_e, 1.0f};
  return d;
}

// Interactions, the block and the residual have no code list and keep the level number, as does a
// level outside 1..n. With genotype codes 101 and 205 at indices 1 and 2, level 2 of G gives 205.
int RandomTrialDesign::level_name(int component, int level) const {
  const std::string& s = components[static_cast<std::size_t>(component)].short_name;
  const std::vector<int>* codes = s == "G" ? &genotype_codes
                                  : s == "T" ? &treatment_codes
                                  : s == "Y" ? &year_codes
                                  : s == "L" ? &location_codes
                                             : nullptr;
  if (codes == nullptr || level < 1 || level >= static_cast<int>(codes->size())) return level;
  return (*codes)[static_cast<std::size_t>(level)];
}

// Groups number components from 0, labels and estimates from 1, hence the c + 1. A group {1, 3}
// whose sum is estimable, with estimates 2.0 and 0.5 at positions 2 and 4, is listed under labels
// 2 and 4 and then with the sum 2.5. Null estimates leave out the lines on sums.
std::string confounded_section(const std::vector<ConfoundedGroup>& groups, const std::function<std::string(int)>& label,
                               const std::vector<double>* estimates, int language) {
  if (groups.empty()) return {};
  auto names = [&](const ConfoundedGroup& g, const char* separator) {
    std::string out;
    for (int c : g.components) {
      if (!out.empty()) out += separator;
      out += label(c + 1);
    }
    return out;
  };
  auto text = [&](const Text& t) { return std::string(tr(t, language)); };
  std::string out = text(texts::confounded_header);
  for (std::size_t k = 0; k < groups.size(); ++k)
    out += analysis::format_text(text(texts::confounded_group).c_str(), static_cast<int>(k) + 1,
                                names(groups[k], " + ").c_str());
  if (estimates == nullptr) return out;
  for (const ConfoundedGroup& g : groups) {
    if (!g.sum_estimable) {
      out += analysis::format_text(text(texts::confounded_no_sum).c_str(), names(g, "+").c_str());
      continue;
    }
    double sum = 0.0;
    for (int c : g.components) sum += (*estimates)[static_cast<std::size_t>(c) + 1];
    out += analysis::format_text(text(texts::confounded_sum).c_str(), names(g, "+").c_str(), sum);
  }
  return out;
}

// Formats the tuple stored for this level. Levels start at 1, the list at 0: with GY tuples {1,1},
// {1,2}, {2,1} and no treatments, level 3 gives "(G2*Y1) ". A component without a format, an
// absent list or a level beyond the list gives empty text.
std::string combination_text(const RandomTrialDesign& d, int component, int level) {
  const std::string& s = d.components[static_cast<std::size_t>(component)].short_name;
  const char* format = nullptr;
  if (d.treatment_model() && d.E == 1) {
    if (s == "GT") format = "(G%d*T%d), ";
  } else if (s == "YL") {
    format = "(Y%d*L%d), ";
  } else if (s == "GY") {
    format = "(G%d*Y%d) ";
  } else if (s == "GL") {
    format = "(G%d*L%d) ";
  } else if (s == "GYL") {
    format = "(G%d*Y%d*L%d) ";
  } else if (s == "TYL") {
    format = "(T%d*Y%d*L%d) ";
  } else if (s == "GTY") {
    format = "(G%d*T%d*Y%d) ";
  } else if (s == "GTL") {
    format = "(G%d*T%d*L%d) ";
  }
  if (format == nullptr) return {};
  const auto it = d.combinations.find(s);
  if (it == d.combinations.end() || level < 1 || level > static_cast<int>(it->second.size())) return {};
  const std::vector<int>& v = it->second[static_cast<std::size_t>(level) - 1];
  // The tuple width must match the number of placeholders in the format chosen above.
  if (v.size() == 2) return analysis::format_text(format, v[0], v[1]);
  return analysis::format_text(format, v[0], v[1], v[2]);
}

}  // namespace verdane::trial
