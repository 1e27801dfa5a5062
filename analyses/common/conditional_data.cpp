/*
 * Recognizes conditional data files by their extension and estimates how much variance rounding
 * contributes to their trait columns. For the latter it rereads the source data file, keeping each
 * trait's values and the decimal step they are written with. Each column name is then split at a
 * bar into target and condition, which are looked up among the source traits. A source that fails
 * to parse anywhere counts as absent, and the columns keep the marker -1.
 */
#include "analyses/common/conditional_data.h"

#include <cctype>
#include <cmath>
#include <cstdlib>
#include <string>

#include "analyses/common/data_checks.h"
#include "platform/lines.h"
#include "platform/paths.h"

namespace verdane::analysis {

std::string_view conditional_kind(std::string_view path) {
  const std::string_view name = file_name_of(path);
  if (name.size() < 4) return {};
  std::string ext(name.substr(name.size() - 4));
  // The cast to unsigned char is needed because toupper is undefined for negative values, which
  // bytes of a non-ASCII name can have.
  for (char& c : ext) c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
  if (ext == ".COS") return "step";
  if (ext == ".COF") return "final";
  return {};
}

bool is_conditional_file(std::string_view path) { return !conditional_kind(path).empty(); }

namespace {

// The traits of a data file as written: names, values and the finest step of each (0 when a value
// is not a plain decimal number).
struct SourceTraits {
  std::vector<std::string> names;
  std::vector<std::vector<double>> values;
  std::vector<double> steps;
};

// The first non-empty line is the header, with D design names before the trait names. Every later
// line adds one value to every trait or rejects the file, so all traits of an accepted source have
// the same length. An empty names list is the sign of failure.
SourceTraits read_source_traits(const std::string& path, int D) {
  SourceTraits s;
  LineReader reader;
  if (path.empty() || !reader.open(path)) return s;
  std::string line;
  std::vector<char> plain;
  while (reader.next(line)) {
    std::vector<std::string> fields = split_whitespace(line);
    if (!fields.empty() && fields.back() == ";") fields.pop_back();  // QTL data end every line with it
    if (fields.empty()) continue;
    if (s.names.empty()) {
      if (static_cast<int>(fields.size()) <= D) return {};
      s.names.assign(fields.begin() + D, fields.end());
      s.values.resize(s.names.size());
      s.steps.assign(s.names.size(), 0.0);
      plain.assign(s.names.size(), 1);
      continue;
    }
    if (fields.size() != s.names.size() + static_cast<std::size_t>(D)) return {};
    for (std::size_t t = 0; t < s.names.size(); ++t) {
      const char* text = fields[static_cast<std::size_t>(D) + t].c_str();
      char* end = nullptr;
      const double v = std::strtod(text, &end);
      // The whole field must be consumed, so "12x" rejects the file, as do infinities and NaN.
      if (end == text || *end != '\0' || !std::isfinite(v)) return {};
      s.values[t].push_back(v);
      // A value such as one with an exponent may be a valid number without a plain step. The flag
      // remembers this, because the running finest step of later values could hide it; the loop
      // after the last line then sets the step to 0.
      const double step = decimal_step(text);
      if (step == 0.0) plain[t] = 0;
      s.steps[t] = finer_step(s.steps[t], step);
    }
  }
  for (std::size_t t = 0; t < s.names.size(); ++t)
    if (!plain[t]) s.steps[t] = 0.0;
  return s;
}

// Takes the first match when a name occurs twice, and returns -1 when there is none.
int trait_named(const SourceTraits& s, std::string_view name) {
  for (std::size_t t = 0; t < s.names.size(); ++t)
    if (s.names[t] == name) return static_cast<int>(t);
  return -1;
}

// The least-squares slope of y on x.
double slope(const std::vector<double>& y, const std::vector<double>& x) {
  const std::size_t n = x.size();
  if (n < 2) return 0.0;
  double mx = 0.0, my = 0.0;
  for (std::size_t i = 0; i < n; ++i) mx += x[i], my += y[i];
  mx /= static_cast<double>(n);
  my /= static_cast<double>(n);
  double sxy = 0.0, sxx = 0.0;
  for (std::size_t i = 0; i < n; ++i) {
    sxy += (x[i] - mx) * (y[i] - my);
    sxx += (x[i] - mx) * (x[i] - mx);
  }
  // A constant x has no slope; returning 0 makes the condition contribute no rounding. y must be
  // at least as long as x.
  return sxx > 0.0 ? sxy / sxx : 0.0;
}

}  // namespace

std::vector<double> conditional_rounding(const std::string& source_path, int D, const std::vector<std::string>& names,
                                         const std::vector<std::vector<double>>& values) {
  std::vector<double> rounding(names.size(), -1.0);
  const SourceTraits source = read_source_traits(source_path, D);
  if (source.names.empty()) return rounding;
  for (std::size_t c = 0; c < names.size() && c < values.size(); ++c) {
    const std::string& name = names[c];
    // A trait name may itself hold a bar: every split whose two sides name source traits.
    for (std::size_t bar = name.find('|'); bar != std::string::npos; bar = name.find('|', bar + 1)) {
      const int target = trait_named(source, std::string_view(name).substr(0, bar));
      const int condition = trait_named(source, std::string_view(name).substr(bar + 1));
      if (target < 0 || condition < 0) continue;
      const std::vector<double>& yt = source.values[static_cast<std::size_t>(target)];
      const std::vector<double>& yk = source.values[static_cast<std::size_t>(condition)];
      const double st = source.steps[static_cast<std::size_t>(target)];
      const double sk = source.steps[static_cast<std::size_t>(condition)];
      // The split was found but cannot be used: the row counts differ or a step is unknown. No
      // further split is tried, and the column stays at -1.
      if (yt.size() != values[c].size() || !(st > 0.0) || !(sk > 0.0)) break;
      std::vector<double> carried(yt.size());
      // Target minus conditional value is the part that conditioning took out; its slope on the
      // condition tells how strongly the condition's rounding passes through.
      for (std::size_t i = 0; i < yt.size(); ++i) carried[i] = yt[i] - values[c][i];
      const double b = slope(carried, yk);
      // With steps 0.1 and 0.01 and b = 2 this is 0.01 + 4 * 0.0001 = 0.0104.
      rounding[c] = st * st + b * b * sk * sk;
      break;
    }
  }
  return rounding;
}

}  // namespace verdane::analysis
