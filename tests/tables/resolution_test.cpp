// Every analysis chain on traits that do not vary beyond the design's fixed effects: a constant, a constant at the
// sixth significant digit, a value per block, and conditional traits of an exact linear pair (Linear = 3 + 2 Real, Copy
// = Real). No component, ratio, covariance or correlation of such a trait may carry a mark other than "NS" or "not
// testable"; the correlations of the exact pair are 1 wherever they are estimated, and the phenotypic one is 1.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <iterator>
#include <map>
#include <regex>
#include <set>
#include <sstream>

#include "platform/process.h"
#include "tests/common/files.h"
#include "tests/tables/chains.h"
#include "tests/tables/report_lines.h"

namespace verdane::tables {
namespace {

const std::set<std::string> kExact = {"Real", "Linear", "Copy"};
const std::set<std::string> kFlat = {"Const", "Round", "Block"};

// A trait of the table that does not vary: a flat one, or a conditional trait of the exact pair ("Linear|Real") or of a
// flat one.
bool flat(const std::string& trait) {
  if (kFlat.count(trait)) return true;
  const auto bar = trait.find('|');
  if (bar == std::string::npos) return false;
  const std::string target = trait.substr(0, bar), given = trait.substr(bar + 1);
  return kFlat.count(target) || (kExact.count(target) && kExact.count(given));
}

// The traits a section line names.
std::vector<std::string> traits_of(const std::string& section) {
  static const std::regex word("[A-Za-z]+(\\|[A-Za-z]+)?");
  std::vector<std::string> found;
  for (std::sregex_iterator it(section.begin(), section.end(), word), end; it != end; ++it) {
    const std::string w = it->str();
    const auto bar = w.find('|');
    const std::string head = w.substr(0, bar);
    if (kExact.count(head) || kFlat.count(head)) found.push_back(w);
  }
  return found;
}

std::string line_of(const std::string& report, int line) {
  const auto lines = test_support::lines_of(report);
  return line >= 1 && static_cast<std::size_t>(line) <= lines.size() ? lines[static_cast<std::size_t>(line) - 1] : "";
}

// What a report says wrongly about the table's traits, one line each.
std::vector<std::string> faults(const std::string& ext, const std::string& report) {
  std::vector<std::string> found;
  int last = 0;  // a line with several results is named once
  for (const Entry& e : read_report(report)) {
    if (found.size() >= 12) break;
    if (e.line == last) continue;
    const auto traits = traits_of(e.section);
    bool any_flat = false, pair = traits.size() == 2 && e.section.find("Correlations Between") != std::string::npos;
    for (const auto& t : traits) {
      any_flat = any_flat || flat(t);
      pair = pair && kExact.count(t) > 0;
    }
    const std::string where =
        ext + " line " + std::to_string(e.line) + " (" + e.section + "): " + line_of(report, e.line);
    const std::size_t before = found.size();
    if (any_flat && e.result && significant(e.mark)) found.push_back("marked: " + where);
    if (pair && e.result && e.key.find("Cor") != std::string::npos && e.numbers[0].present) {
      const double r = e.numbers[0].value;
      const bool one = std::fabs(r - 1) <= 1e-6 + e.numbers[0].unit;
      const bool phenotypic = e.key == "Cor 2" || e.key.find("Pheno") != std::string::npos;
      if (!one && (phenotypic || r != 0 || significant(e.mark))) found.push_back("correlation of the pair: " + where);
    }
    if (found.size() > before) last = e.line;
  }
  return found;
}

// A conditional data file (".COS", ".COF": a header of trait names, then one record per line): a conditional trait of
// the exact pair or of a constant is the target's fixed effects and nothing else, up to the digits the file prints: one
// value on every record of an environment (the first design code) where environments are fixed, one value on every
// record where the environments are a random factor of one fixed level (QTL data).
std::vector<std::string> varying_columns(const std::string& ext, const std::string& text, bool fixed_environments) {
  std::vector<std::string> found;
  const auto lines = test_support::lines_of(text);
  if (lines.empty()) return found;
  std::istringstream head(lines[0]);
  const std::vector<std::string> names{std::istream_iterator<std::string>(head), std::istream_iterator<std::string>()};
  for (std::size_t c = 0; c < names.size(); ++c) {
    const auto bar = names[c].find('|');
    if (bar == std::string::npos) continue;
    const std::string target = names[c].substr(0, bar), given = names[c].substr(bar + 1);
    if (!(target == "Const" || (kExact.count(target) && kExact.count(given)))) continue;
    std::map<std::string, std::pair<double, double>> range;  // lowest and highest value per environment
    for (std::size_t n = 1; n < lines.size(); ++n) {
      std::istringstream in(lines[n]);
      const std::vector<std::string> fields{std::istream_iterator<std::string>(in),
                                            std::istream_iterator<std::string>()};
      if (fields.size() <= c) continue;
      const double v = std::strtod(fields[c].c_str(), nullptr);
      const auto [at, added] = range.emplace(fixed_environments ? fields[0] : "", std::make_pair(v, v));
      at->second = {std::min(at->second.first, v), std::max(at->second.second, v)};
    }
    for (const auto& [environment, r] : range) {
      const auto [low, high] = r;
      if (high - low > 2e-6 * std::max(std::fabs(low), std::fabs(high)))
        found.push_back("not constant: " + ext + " column " + names[c] +
                        (environment.empty() ? "" : " in environment " + environment) + " from " +
                        std::to_string(low) + " to " + std::to_string(high));
    }
  }
  return found;
}

// The variance ratios of the QTL report (".Pre": a trait's name, then its ratios): a trait that does not vary has no
// ratio but 0. The block trait is the block component of that model.
std::vector<std::string> flat_ratios(const std::string& ext, const std::string& text) {
  std::vector<std::string> found;
  for (const Entry& e : read_report(text)) {
    const std::string name = e.key.substr(0, e.key.find(' '));
    if (e.result || name == "Block" || !flat(name)) continue;
    for (const auto& p : e.numbers)
      if (p.present && p.value != 0) {
        found.push_back("ratio of a trait that does not vary: " + ext + " line " + std::to_string(e.line) + ": " +
                        line_of(text, e.line));
        break;
      }
  }
  return found;
}

class TraitsThatDoNotVary : public ::testing::TestWithParam<Chain> {};

TEST_P(TraitsThatDoNotVary, CarryNoMarkAndExactPairsCorrelateOne) {
  const Chain& chain = GetParam();
  if (const std::string why = pending("resolution", chain.name); !why.empty()) GTEST_SKIP() << why;
  for (const auto& program : chain.programs)
    ASSERT_TRUE(is_executable_file(std::string(VERDANE_REAL_BIN_DIR) + "/" + program)) << program;
  const DataTable data = null_traits(
      read_data(test_support::read_file(std::string(VERDANE_SOURCE_DIR) + "/" + chain.data), design_columns_of(chain)));
  std::vector<std::pair<std::string, DataTable>> runs;  // what is run, on which data
  if (chain.single_value) {
    // One value column: each flat trait on its own.
    for (std::size_t t = 0; t < null_trait_names().size(); ++t) {
      if (!kFlat.count(null_trait_names()[t])) continue;
      DataTable one = data;
      const auto d = static_cast<std::size_t>(data.design_columns);
      one.header.resize(d + 1);
      one.header[d] = null_trait_names()[t];
      for (std::size_t r = 0; r < one.records.size(); ++r) {
        one.records[r].resize(d + 1);
        one.records[r][d] = data.records[r][d + t];
      }
      runs.push_back({null_trait_names()[t], one});
    }
  } else {
    runs.push_back({"", data});
  }
  for (const auto& [name, table] : runs) {
    std::string failure;
    const auto reports = run_chain(chain, write_data(table), failure);
    ASSERT_TRUE(failure.empty()) << name << " " << failure;
    for (const auto& [ext, text] : reports) {
      std::vector<std::string> found = faults(ext, text);
      // The QTL chain's environments are a random factor of its one fixed level.
      const bool fixed_environments = chain.args.front() != "qtl";
      const bool conditional_file = ext == ".COS" || ext == ".COF";
      const std::vector<std::string> more = conditional_file ? varying_columns(ext, text, fixed_environments)
                                            : ext == ".Pre"  ? flat_ratios(ext, text)
                                                             : std::vector<std::string>{};
      found.insert(found.end(), more.begin(), more.end());
      if (chain.single_value)  // the report names no trait: every mark is the
                               // flat trait's
        for (const Entry& e : read_report(text))
          if (e.result && significant(e.mark) && found.size() < 12)
            found.push_back("marked (" + name + "): " + ext + " line " + std::to_string(e.line) + ": " +
                            line_of(text, e.line));
      std::string all;
      for (const auto& f : found) all += f + "\n";
      EXPECT_TRUE(found.empty()) << chain.name << ":\n" << all;
    }
  }
}

INSTANTIATE_TEST_SUITE_P(Programs, TraitsThatDoNotVary, ::testing::ValuesIn(chains()),
                         [](const ::testing::TestParamInfo<Chain>& info) { return info.param.name; });

}  // namespace
}  // namespace verdane::tables
