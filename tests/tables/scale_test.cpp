// Every analysis chain on a trait and on the same trait plus 1e5: the constant goes into the fixed effects, so no
// printed estimate may move by more than 1e-6 of the largest component, no S.E. by more than 1e-4 of itself, and no
// significance mark may change. Means and predicted values move by the constant (the chain's `level` entries);
// heterosis over the mid-parent is relative to it, another quantity at another mean (its `relative` entries: only their
// place in the report is compared). Figures are compared as printed: one unit of the last printed digit of each side is
// allowed on top.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <regex>
#include <sstream>

#include "platform/process.h"
#include "tests/common/files.h"
#include "tests/tables/chains.h"
#include "tests/tables/report_lines.h"

namespace verdane::tables {
namespace {

constexpr double kShift = 1e5;

enum class Kind { invariant, level, relative };

std::string line_of(const std::string& report, int line) {
  const auto lines = test_support::lines_of(report);
  return line >= 1 && static_cast<std::size_t>(line) <= lines.size() ? lines[static_cast<std::size_t>(line) - 1] : "";
}

// The largest component of a report: the largest estimate of a result or of an "Estimate of" line that does not follow
// the level, taken from the report of the data as they are.
double largest_component(const std::vector<Entry>& entries, const std::vector<Kind>& kinds) {
  double largest = 0;
  for (std::size_t i = 0; i < entries.size(); ++i) {
    const Entry& e = entries[i];
    if (kinds[i] != Kind::invariant || e.numbers.empty() || !e.numbers[0].present) continue;
    if (!e.result && e.key.rfind("Estimate of", 0) != 0) continue;
    if (std::isfinite(e.numbers[0].value)) largest = std::max(largest, std::fabs(e.numbers[0].value));
  }
  if (largest > 0) return largest;
  // A report without components (distances, conditional data): its largest figure.
  for (std::size_t i = 0; i < entries.size(); ++i)
    if (kinds[i] != Kind::relative)
      for (const auto& p : entries[i].numbers)
        if (p.present && std::isfinite(p.value)) largest = std::max(largest, std::fabs(p.value));
  return largest;
}

bool same(const Printed& a, const Printed& b, double tolerance) {
  if (a.present != b.present) return false;
  if (!a.present) return true;
  if (std::isnan(a.value) || std::isnan(b.value)) return std::isnan(a.value) && std::isnan(b.value);
  return std::fabs(a.value - b.value) <= tolerance + a.unit + b.unit;
}

// The differences between the report of the data and of the shifted data, one line each.
std::vector<std::string> differences(const Chain& chain, const std::string& ext, const std::string& base,
                                     const std::string& shifted) {
  const std::regex level(chain.level.empty() ? "$^" : chain.level);
  const std::regex relative(chain.relative.empty() ? "$^" : chain.relative);
  const std::vector<Entry> a = read_report(base), b = read_report(shifted);
  std::vector<std::string> found;
  if (a.empty()) found.push_back(ext + ": no figures in the report");
  std::vector<Kind> kinds;
  for (const Entry& e : a) {
    const std::string where = ext + ": " + e.key;
    kinds.push_back(std::regex_search(where, relative) ? Kind::relative
                    : std::regex_search(where, level)  ? Kind::level
                                                       : Kind::invariant);
  }
  const double scale = largest_component(a, kinds);
  auto report = [&](const Entry& x, const Entry& y, const std::string& what) {
    found.push_back(ext + " " + what + "\n    +0:   line " + std::to_string(x.line) + ": " + line_of(base, x.line) +
                    "\n    +1e5: line " + std::to_string(y.line) + ": " + line_of(shifted, y.line));
  };
  const std::size_t n = std::min(a.size(), b.size());
  for (std::size_t i = 0; i < n && found.size() < 12; ++i) {
    const Entry &x = a[i], &y = b[i];
    if (kinds[i] == Kind::relative) continue;  // another quantity: its order may change too
    if (x.key != y.key || x.result != y.result || x.numbers.size() != y.numbers.size()) {
      report(x, y, "lines differ in their words");
      break;  // the rest is out of step
    }
    std::ostringstream what;
    what.precision(10);
    if (kinds[i] == Kind::relative) continue;
    if (x.mark != y.mark) what << "mark " << x.mark << " -> " << y.mark << "; ";
    for (std::size_t k = 0; k < x.numbers.size(); ++k) {
      // A result's estimate, then its S.E.; any other line's first number is an estimate and the rest are held to the
      // looser of the two rules.
      const bool estimate = k == 0;
      const double slack = estimate
                               ? 1e-6 * scale
                               : std::max(1e-4 * std::max(std::fabs(x.numbers[k].value), std::fabs(y.numbers[k].value)),
                                          x.result ? 1e-8 * scale : 1e-6 * scale);
      if (same(x.numbers[k], y.numbers[k], slack)) continue;
      if (kinds[i] == Kind::level) {
        Printed moved = x.numbers[k];
        moved.value += kShift;
        if (same(moved, y.numbers[k], slack)) continue;
      }
      what << (x.result ? (estimate ? "estimate" : "S.E.") : "figure " + std::to_string(k + 1)) << " "
           << x.numbers[k].value << " -> " << y.numbers[k].value << "; ";
    }
    if (!what.str().empty()) report(x, y, what.str() + "largest component " + std::to_string(scale));
  }
  if (a.size() != b.size() && found.empty())
    found.push_back(ext + ": " + std::to_string(a.size()) + " figures against " + std::to_string(b.size()));
  return found;
}

class ScaleOfATrait : public ::testing::TestWithParam<Chain> {};

TEST_P(ScaleOfATrait, MovesNoEstimateSeOrMark) {
  const Chain& chain = GetParam();
  if (const std::string why = pending("scale", chain.name); !why.empty()) GTEST_SKIP() << why;
  for (const auto& program : chain.programs)
    ASSERT_TRUE(is_executable_file(std::string(VERDANE_REAL_BIN_DIR) + "/" + program)) << program;
  const DataTable data =
      read_data(test_support::read_file(std::string(VERDANE_SOURCE_DIR) + "/" + chain.data), design_columns_of(chain));
  std::string failure;
  const auto base = run_chain(chain, write_data(on_grid(data, 0, 0)), failure);
  ASSERT_TRUE(failure.empty()) << failure;
  const auto shifted = run_chain(chain, write_data(on_grid(data, 0, kShift)), failure);
  ASSERT_TRUE(failure.empty()) << "+1e5: " << failure;
  for (const auto& ext : chain.results) {
    const auto found = differences(chain, ext, base.at(ext), shifted.at(ext));
    std::string all;
    for (const auto& f : found) all += f + "\n";
    EXPECT_TRUE(found.empty()) << chain.name << " " << data.header[static_cast<std::size_t>(data.design_columns)]
                               << " + 1e5:\n"
                               << all;
  }
}

INSTANTIATE_TEST_SUITE_P(Programs, ScaleOfATrait, ::testing::ValuesIn(chains()),
                         [](const ::testing::TestParamInfo<Chain>& info) { return info.param.name; });

}  // namespace
}  // namespace verdane::tables
