#include "analyses/common/data_checks.h"

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <cstdlib>
#include <map>
#include <utility>

#include "mixedmodel/dense.h"
#include "mixedmodel/rounding.h"

namespace verdane::analysis {

namespace {

// Sums of the values about their groups' means: the squares about the means, the number of values
// and of groups, and the largest magnitude. Record i (1..) of group[i] has the value y[i - shift]:
// shift 0 for values y[1..N], 1 for values y[0..N-1]. Each value enters as its difference from the
// first value of its group, so that a group of equal values leaves exactly 0 whatever their size.
struct AboutMeans {
  double squares = 0.0, largest = 0.0;
  long count = 0, groups = 0;
};

struct Cell {
  double first = 0.0, sum = 0.0;
  long n = 0;
};

template <class Value>
AboutMeans about_group_means(const std::vector<Value>& y, const std::vector<int>& group, std::size_t shift = 0) {
  std::map<int, Cell> cells;
  const std::size_t N = std::min(y.size() + shift, group.size());
  AboutMeans out;
  for (std::size_t i = 1; i < N; ++i) {
    const double v = static_cast<double>(y[i - shift]);
    auto [at, added] = cells.try_emplace(group[i]);
    if (added) at->second.first = v;
    at->second.sum += v - at->second.first;
    ++at->second.n;
    out.largest = std::max(out.largest, std::fabs(v));
  }
  for (std::size_t i = 1; i < N; ++i) {
    const Cell& cell = cells[group[i]];
    const double r = (static_cast<double>(y[i - shift]) - cell.first) - cell.sum / static_cast<double>(cell.n);
    out.squares += r * r;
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

// Rule 3: more than the rounding variance per record; a sum that is not a number is no variation.
bool varies_beyond(const AboutMeans& a, double rounding) {
  return a.count > 0 && a.squares > rounding * static_cast<double>(a.count);
}
bool varies(const AboutMeans& a, double step) { return varies_beyond(a, rounding_variance(step, a.largest)); }

// Rule 4.
double resolution_beyond(const AboutMeans& a, double rounding) {
  return std::max(phenotypic_resolution * phenotypic_variance(a), rounding);
}
double resolution(const AboutMeans& a, double step) { return resolution_beyond(a, rounding_variance(step, a.largest)); }

// The squares about the full fixed fit of `columns` (record lists) and the general mean: within
// the cells of records that share their columns exactly, then the cells' means about their
// weighted least-squares fit. `groups` becomes the rank of the fit.
AboutMeans about_fixed_fit(const std::vector<double>& y, const std::vector<std::vector<int>>& columns) {
  const std::size_t N = y.size();
  std::vector<std::vector<int>> member(N);
  for (std::size_t k = 0; k < columns.size(); ++k)
    for (int o : columns[k])
      if (o >= 1 && static_cast<std::size_t>(o) < N) member[static_cast<std::size_t>(o)].push_back(static_cast<int>(k));
  std::map<std::vector<int>, int> cell_of;
  std::vector<int> group(N, 0);
  for (std::size_t i = 1; i < N; ++i)
    group[i] = cell_of.emplace(member[i], static_cast<int>(cell_of.size()) + 1).first->second;
  AboutMeans out = about_group_means(y, group);
  const int cells = static_cast<int>(cell_of.size());
  if (cells < 2) return out;
  // The cells' sizes and means, taken from the first value so that a constant leaves exactly 0.
  std::vector<double> n(static_cast<std::size_t>(cells) + 1, 0.0), mean(n);
  for (std::size_t i = 1; i < N; ++i) {
    n[static_cast<std::size_t>(group[i])] += 1.0;
    mean[static_cast<std::size_t>(group[i])] += y[i] - y[1];
  }
  // Normal equations of the cells' means on the general mean and the columns, weighted by size.
  const int p = static_cast<int>(columns.size()) + 1;
  DenseMatrix G(p, p);
  std::vector<double> b(static_cast<std::size_t>(p), 0.0), overall(1, 0.0);
  double total = 0.0;
  for (const auto& [signature, c] : cell_of) {
    const double w = n[static_cast<std::size_t>(c)];
    double& m = mean[static_cast<std::size_t>(c)];
    m /= w;
    std::vector<int> at(1, 0);
    for (int k : signature) at.push_back(k + 1);
    for (int r : at) {
      b[static_cast<std::size_t>(r)] += w * m;
      for (int s : at) G(r, s) += w;
    }
    total += w * m;
  }
  const SymmetricInverse inverse = symmetric_inverse(G, 1e-10);
  std::vector<double> beta(static_cast<std::size_t>(p), 0.0);
  for (int r = 0; r < p; ++r)
    for (int s = 0; s < p; ++s) beta[static_cast<std::size_t>(r)] += inverse.inverse(r, s) * b[static_cast<std::size_t>(s)];
  out.groups = inverse.rank;
  if (inverse.rank >= cells) return out;  // every cell's mean is fitted: nothing between them
  const double grand = total / static_cast<double>(N - 1);
  double between = 0.0, spread = 0.0;
  for (const auto& [signature, c] : cell_of) {
    double fitted = beta[0];
    for (int k : signature) fitted += beta[static_cast<std::size_t>(k) + 1];
    const double w = n[static_cast<std::size_t>(c)], m = mean[static_cast<std::size_t>(c)];
    between += w * (m - fitted) * (m - fitted);
    spread += w * (m - grand) * (m - grand);
  }
  // What the arithmetic of the fit leaves of means that lie in its span is no variation.
  if (between > 1e-20 * spread) out.squares += between;
  return out;
}

}  // namespace

double decimal_step(const char* text) {
  const char* p = text;
  if (*p == '+' || *p == '-') ++p;
  int digits = 0, decimals = 0;
  bool point = false;
  for (; *p && *p != 'e' && *p != 'E'; ++p) {
    if (*p >= '0' && *p <= '9') {
      ++digits;
      if (point) ++decimals;
    } else if (*p == '.' && !point) {
      point = true;
    } else {
      return 0.0;  // anything else: not a plain decimal number
    }
  }
  if (digits == 0) return 0.0;
  long exponent = 0;
  if (*p) {  // an exponent: a sign and digits, nothing after them
    const char* q = p + 1;
    if (*q == '+' || *q == '-') ++q;
    if (!(*q >= '0' && *q <= '9')) return 0.0;
    char* end = nullptr;
    exponent = std::strtol(p + 1, &end, 10);
    if (*end != '\0' || exponent > 300 || exponent < -300) return 0.0;
  }
  return std::pow(10.0, static_cast<double>(exponent - decimals));
}

namespace {

// The decimals printed_step looks at for a value of magnitude v: from its first digit (none for a
// value of 1 or more) to 12 beyond the point or beyond that digit, whichever lies further right
// (1.23e-13 has its step 1e-15, as 123 has 1), so that the step of a trait does not depend on
// its scale.
int first_decimal(double v) {
  if (!(v > 0.0) || !std::isfinite(v)) return 0;
  return std::max(0, -static_cast<int>(std::floor(std::log10(v))));
}
int most_decimals(double v) { return first_decimal(v) + 12; }

}  // namespace

double printed_step(const std::vector<double>& y) {
  int decimals = 0;
  for (std::size_t i = 1; i < y.size(); ++i) {
    const double v = std::fabs(y[i]);
    int k = first_decimal(v);
    // The fewest decimals that write the value (to the precision of a double: a relative 1e-12, so
    // that 100002.99999 keeps its five decimals), at most 12 beyond its first digit or the point.
    for (const int most = most_decimals(v); k < most; ++k) {
      const double scaled = v * std::pow(10.0, k);
      if (scaled > 1e15 || std::fabs(scaled - std::round(scaled)) <= 1e-12 * std::max(1.0, scaled)) break;
    }
    decimals = std::max(decimals, k);
  }
  return std::pow(10.0, -decimals);
}

double printed_step(const std::vector<float>& y) {
  int decimals = 0;
  float largest = 0.0f;
  for (std::size_t i = 1; i < y.size(); ++i) {
    const float v = std::fabs(y[i]);
    if (!std::isfinite(v)) continue;
    largest = std::max(largest, v);
    int k = first_decimal(v);
    // The fewest decimals whose rounding reads back as the same float, at most 12 beyond its first
    // digit or the point.
    for (const int most = most_decimals(v); k < most; ++k) {
      const double unit = std::pow(10.0, k);
      const double scaled = static_cast<double>(v) * unit;
      if (scaled > 1e15 || static_cast<float>(std::round(scaled) / unit) == v) break;
    }
    decimals = std::max(decimals, k);
  }
  // A four-byte float carries seven significant digits: no finer than the seventh of the largest.
  const double seventh = largest > 0.0f ? std::pow(10.0, std::floor(std::log10(static_cast<double>(largest))) - 6.0) : 0.0;
  return std::max(std::pow(10.0, -decimals), seventh);
}

double rounding_variance(double step, double largest) {
  if (!(step > 0.0) || !(largest > 0.0)) return 0.0;
  const double digits = std::floor(std::log10(largest / step) + 1e-9) + 1.0;
  return digits >= 6.0 ? step * step : 0.0;
}

bool varies_beyond_groups(const std::vector<double>& y, const std::vector<int>& group, double step) {
  return varies(about_group_means(y, group), step);
}

double trait_resolution(const std::vector<double>& y, const std::vector<int>& group, double step) {
  return resolution(about_group_means(y, group), step);
}

bool varies_beyond_groups(const std::vector<float>& y, const std::vector<int>& group) {
  return varies(about_group_means(y, group), printed_step(y));
}

FixedFitRules rules_about_fixed_fit(const std::vector<double>& y, const std::vector<std::vector<int>>& columns,
                                    double step) {
  const AboutMeans fit = about_fixed_fit(y, columns);
  return {varies(fit, step), resolution(fit, step)};
}

std::vector<std::vector<int>> fixed_effect_columns(const SparseDesign& design, bool last_factor_is_block) {
  std::vector<std::vector<int>> columns;
  for (int e = 1; e <= design.E(); ++e) columns.push_back(design.fixedObs[static_cast<std::size_t>(e)]);
  const int R = design.R();
  if (!last_factor_is_block || R < 1) return columns;
  for (int k = design.first_col(R); k <= design.last_col(R); ++k) {
    std::vector<int> records;
    for (const DesignEntry& entry : design.columns[static_cast<std::size_t>(k)])
      if (entry.coef != 0.0f) records.push_back(entry.obs);
    columns.push_back(std::move(records));
  }
  return columns;
}

double trait_resolution(const std::vector<float>& y, const std::vector<int>& group) {
  return resolution(about_group_means(y, group), printed_step(y));
}

double trait_resolution(const std::vector<float>& y, const SparseDesign& design) {
  return trait_resolution(y, environment_block_groups(design, false));
}

bool varies_beyond_fixed_effects(const std::vector<float>& y, const std::vector<int>& records_per_environment) {
  std::vector<int> group(1, 0);
  for (std::size_t e = 0; e < records_per_environment.size(); ++e)
    for (int k = 0; k < records_per_environment[e]; ++k) group.push_back(static_cast<int>(e) + 1);
  return varies_beyond_groups(y, group);
}

bool varies_beyond_rounding(const std::vector<double>& y, const std::vector<int>& group, double rounding) {
  return varies_beyond(about_group_means(y, group, 1), rounding);
}

double resolution_beyond_rounding(const std::vector<double>& y, const std::vector<int>& group, double rounding) {
  return resolution_beyond(about_group_means(y, group, 1), rounding);
}

double trait_resolution_of_digits(const std::vector<double>& y, const std::vector<int>& group, double rounding_squared) {
  return resolution(about_group_means(y, group, 1), std::sqrt(rounding_squared));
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
  // Fixed environments: record r lies in the environment whose block of records holds it. The
  // environments are the breeder's codes in ascending order (named in the design's lists).
  if (design.environments > 1) {
    const std::vector<int> listed = listed_environment_codes(design);
    const bool named = static_cast<int>(listed.size()) == design.environments;
    std::size_t r = 0;
    int previous = 0;
    for (int e = 1; e <= design.environments; ++e) {
      const int count = design.environment_records[static_cast<std::size_t>(e) - 1];
      if (count < 1) continue;
      if (records[r].codes.size() <= block) {
        r += static_cast<std::size_t>(count);
        continue;
      }
      const int code = named ? listed[static_cast<std::size_t>(e) - 1] : records[r].codes[environment];
      if (code <= previous)
        return on_line(records[r].line) + "record " + std::to_string(r + 1) + " has environment code " +
               std::to_string(code) + " after environment code " + std::to_string(previous) +
               ": the records of an environment stand together, the environment codes ascending";
      previous = code;
      for (int k = 0; k < count; ++k, ++r) {
        const RecordCodes& rec = records[r];
        if (rec.codes.size() <= block) continue;
        if (rec.codes[environment] != code)
          return on_line(rec.line) + "record " + std::to_string(r + 1) + " has environment code " +
                 std::to_string(rec.codes[environment]) + " where the design file has it in environment " +
                 std::to_string(code);
        const int blocks = design.blocks[static_cast<std::size_t>(e) - 1];
        if (rec.codes[block] < 1 || rec.codes[block] > blocks)
          return on_line(rec.line) + "block code " + std::to_string(rec.codes[block]) + " where environment " +
                 std::to_string(code) + " of the design file has blocks 1 to " + std::to_string(blocks);
      }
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
