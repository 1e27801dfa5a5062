#include "analyses/common/data_checks.h"

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <map>
#include <utility>

#include "mixedmodel/rounding.h"

namespace verdane::analysis {

bool varies_beyond_fixed_effects(const std::vector<float>& y, const std::vector<int>& records_per_environment) {
  double residual_squares = 0.0, value_squares = 0.0;
  std::size_t first = 1;
  for (int count : records_per_environment) {
    if (count <= 0) continue;
    const std::size_t end = std::min(y.size(), first + static_cast<std::size_t>(count));
    double mean = 0.0;
    for (std::size_t i = first; i < end; ++i) mean += y[i];
    mean /= static_cast<double>(end - first);
    for (std::size_t i = first; i < end; ++i) {
      const double r = y[i] - mean;
      residual_squares += r * r;
      value_squares += static_cast<double>(y[i]) * y[i];
    }
    first = end;
  }
  return !residual_at_rounding_level(residual_squares, value_squares);
}

namespace {

// Sums of the values about their groups' means: the squares about the means, the squares of the
// values, and the number of values and of groups. Record i (1..) of group[i] has the value
// y[i - shift]: shift 0 for values y[1..N], 1 for values y[0..N-1].
struct AboutMeans {
  double squares = 0.0, value_squares = 0.0;
  long count = 0, groups = 0;
};

template <class Value>
AboutMeans about_group_means(const std::vector<Value>& y, const std::vector<int>& group, std::size_t shift = 0) {
  std::map<int, std::pair<double, long>> cells;
  const std::size_t N = std::min(y.size() + shift, group.size());
  for (std::size_t i = 1; i < N; ++i) {
    auto& cell = cells[group[i]];
    cell.first += y[i - shift];
    ++cell.second;
  }
  AboutMeans out;
  for (std::size_t i = 1; i < N; ++i) {
    const auto& cell = cells[group[i]];
    const double r = y[i - shift] - cell.first / static_cast<double>(cell.second);
    out.squares += r * r;
    out.value_squares += static_cast<double>(y[i - shift]) * y[i - shift];
  }
  out.count = N > 1 ? static_cast<long>(N - 1) : 0;
  out.groups = static_cast<long>(cells.size());
  return out;
}

// The phenotypic variance: the mean square about the groups' means.
double phenotypic_variance(const AboutMeans& a) {
  const long df = a.count - a.groups;
  return df > 0 ? a.squares / static_cast<double>(df) : 0.0;
}

}  // namespace

bool varies_beyond_groups(const std::vector<float>& y, const std::vector<int>& group) {
  const AboutMeans a = about_group_means(y, group);
  return !residual_at_rounding_level(a.squares, a.value_squares);
}

std::vector<int> environment_block_groups(const SparseDesign& design, bool last_factor_is_block) {
  const int N = design.N;
  std::vector<int> group(static_cast<std::size_t>(N) + 1, 0);
  for (int e = 1; e <= design.E(); ++e)
    for (int o : design.fixedObs[static_cast<std::size_t>(e)])
      if (o >= 1 && o <= N) group[static_cast<std::size_t>(o)] = e;
  const int R = design.R();
  if (!last_factor_is_block || R < 1) return group;
  const int stride = design.C() + 1;
  for (int k = design.first_col(R); k <= design.last_col(R); ++k)
    for (const DesignEntry& entry : design.columns[static_cast<std::size_t>(k)])
      if (entry.obs >= 1 && entry.obs <= N && entry.coef != 0.0f)
        group[static_cast<std::size_t>(entry.obs)] = group[static_cast<std::size_t>(entry.obs)] * stride + k;
  return group;
}

std::vector<int> environment_block_codes(const std::vector<RecordCodes>& records) {
  std::map<std::pair<int, int>, int> cells;
  std::vector<int> group(records.size() + 1, 0);
  for (std::size_t r = 0; r < records.size(); ++r) {
    const std::vector<int>& c = records[r].codes;
    const std::pair<int, int> key{c.empty() ? 0 : c[0], c.size() >= 5 ? c[4] : 0};
    const auto found = cells.emplace(key, static_cast<int>(cells.size()) + 1).first;
    group[r + 1] = found->second;
  }
  return group;
}

double trait_resolution(const std::vector<float>& y, const std::vector<int>& group) {
  const AboutMeans a = about_group_means(y, group);
  if (a.count == 0) return 0.0;
  return std::max(phenotypic_resolution * phenotypic_variance(a),
                  value_resolution_squared * a.value_squares / static_cast<double>(a.count));
}

namespace {


// What the rounding of values written to `step` leaves unresolved, in squares. Values written with
// six or more significant digits are what a program wrote (%g keeps six): after arithmetic the last
// digit is known only to about one step, so step^2. Values written with fewer digits were typed as
// measured (scores, counts, 0/1): they are exact to their last digit, whose rounding leaves step^2/12.
double rounding_variance(double step, double largest) {
  if (!(step > 0.0)) return 0.0;
  const double digits = largest > 0.0 ? std::floor(std::log10(largest / step) + 1e-9) + 1.0 : 1.0;
  return digits >= 6.0 ? step * step : step * step / 12.0;
}

double largest_magnitude(const std::vector<double>& y, std::size_t first) {
  double largest = 0.0;
  for (std::size_t i = first; i < y.size(); ++i) largest = std::max(largest, std::fabs(y[i]));
  return largest;
}

}  // namespace

double printed_step(const std::vector<double>& y) {
  int decimals = 0;
  for (std::size_t i = 1; i < y.size(); ++i) {
    const double v = std::fabs(y[i]);
    int k = 0;
    // The fewest decimals that write the value (to the precision of a double: a relative 1e-12, so
    // that 100002.99999 keeps its five decimals), at most 12.
    for (; k < 12; ++k) {
      const double scaled = v * std::pow(10.0, k);
      if (scaled > 1e15 || std::fabs(scaled - std::round(scaled)) <= 1e-12 * std::max(1.0, scaled)) break;
    }
    decimals = std::max(decimals, k);
  }
  return std::pow(10.0, -decimals);
}

bool varies_beyond_groups(const std::vector<double>& y, const std::vector<int>& group, double step) {
  const AboutMeans a = about_group_means(y, group);
  return a.count > 0 && a.squares > rounding_variance(step, largest_magnitude(y, 1)) * static_cast<double>(a.count);
}

double trait_resolution(const std::vector<double>& y, const std::vector<int>& group, double step) {
  const AboutMeans a = about_group_means(y, group);
  return std::max(phenotypic_resolution * phenotypic_variance(a), rounding_variance(step, largest_magnitude(y, 1)));
}

double trait_resolution_of_digits(const std::vector<double>& y, const std::vector<int>& group, double rounding_squared) {
  const AboutMeans a = about_group_means(y, group, 1);
  return std::max(phenotypic_resolution * phenotypic_variance(a),
                  rounding_variance(std::sqrt(rounding_squared), largest_magnitude(y, 0)));
}

double decimal_rounding_squared(const char* text) {
  const char* p = text;
  if (*p == '+' || *p == '-') ++p;
  int digits = 0, decimals = 0;
  bool point = false;
  for (; *p; ++p) {
    if (*p >= '0' && *p <= '9') {
      ++digits;
      if (point) ++decimals;
    } else if (*p == '.' && !point) {
      point = true;
    } else {
      return 0.0;  // an exponent or anything else: not a plain decimal number
    }
  }
  if (digits == 0) return 0.0;
  const double unit = std::pow(10.0, -decimals);
  return unit * unit;
}

double trait_resolution(const std::vector<float>& y, const SparseDesign& design) {
  return trait_resolution(y, environment_block_groups(design, false));
}

namespace {

// Per record, the (column, coefficient) entries of the random design, in column order.
using Row = std::vector<std::pair<int, float>>;

std::vector<Row> rows_of(const DesignFile& design) {
  std::vector<Row> rows(static_cast<std::size_t>(design.records) + 1);
  for (int c = 0; c < design.columns; ++c)
    for (std::int64_t e = design.column_start[static_cast<std::size_t>(c)];
         e < design.column_start[static_cast<std::size_t>(c) + 1]; ++e)
      rows[static_cast<std::size_t>(design.entry_record[static_cast<std::size_t>(e)])].emplace_back(
          c, design.entry_value[static_cast<std::size_t>(e)]);
  return rows;
}

Row without_columns_from(const Row& row, int first_dropped) {
  Row kept;
  for (const auto& entry : row)
    if (entry.first < first_dropped) kept.push_back(entry);
  return kept;
}

std::string on_line(long line) { return "line " + std::to_string(line) + ": "; }

}  // namespace

std::string records_mismatch(const DesignFile& design, const std::vector<RecordCodes>& records) {
  if (static_cast<int>(records.size()) != design.records)
    return std::to_string(records.size()) + " records where the design file has " + std::to_string(design.records);
  constexpr std::size_t environment = 0, block = 4;
  // Fixed environments: record r lies in the environment whose block of records holds it.
  if (design.environments > 1) {
    std::size_t r = 0;
    for (int e = 1; e <= design.environments; ++e)
      for (int k = 0; k < design.environment_records[static_cast<std::size_t>(e) - 1]; ++k, ++r) {
        const RecordCodes& rec = records[r];
        if (rec.codes.size() <= block) continue;
        if (rec.codes[environment] != e)
          return on_line(rec.line) + "record " + std::to_string(r + 1) + " has environment code " +
                 std::to_string(rec.codes[environment]) + " where the design file has it in environment " +
                 std::to_string(e);
        const int blocks = design.blocks[static_cast<std::size_t>(e) - 1];
        if (rec.codes[block] < 1 || rec.codes[block] > blocks)
          return on_line(rec.line) + "block code " + std::to_string(rec.codes[block]) + " where environment " +
                 std::to_string(e) + " of the design file has blocks 1 to " + std::to_string(blocks);
      }
  }
  // Records of the same codes have the same design rows; without the block component, so do the
  // same codes in other blocks.
  const std::vector<Row> rows = rows_of(design);
  int first_block_column = design.columns;
  if (design.block_flag == 1 && design.components > 0)
    first_block_column = design.columns - design.levels[static_cast<std::size_t>(design.components) - 1];
  std::map<std::vector<int>, std::size_t> same_codes, same_but_block;
  for (std::size_t r = 0; r < records.size(); ++r) {
    const RecordCodes& rec = records[r];
    const Row& row = rows[r + 1];
    auto [at, added] = same_codes.emplace(rec.codes, r);
    if (!added && rows[at->second + 1] != row)
      return on_line(rec.line) + "record " + std::to_string(r + 1) + " has the design codes of record " +
             std::to_string(at->second + 1) + " but not its columns in the design file";
    if (rec.codes.size() <= block) continue;
    std::vector<int> key = rec.codes;
    key[block] = 0;
    auto [other, fresh] = same_but_block.emplace(key, r);
    if (!fresh && without_columns_from(rows[other->second + 1], first_block_column) !=
                      without_columns_from(row, first_block_column))
      return on_line(rec.line) + "record " + std::to_string(r + 1) + " has the design codes of record " +
             std::to_string(other->second + 1) + " (but for the block) and not its genetic columns in the design file";
  }
  return {};
}

}  // namespace verdane::analysis
