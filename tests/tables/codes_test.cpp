// Environment codes are the breeder's own: data whose environments are the years 2019 and 2020 give, chain by chain,
// the figures of the same data with the environments coded 1 and 2, and the reports name the environments by the
// years. Every result file is compared line by line: the text between the numbers and every number are the same,
// except an environment label (E1, <E1>, G3*E1, Env. <1>) or the environment column of a data file the chain writes,
// which must read the year where the other coding reads its level.
#include <gtest/gtest.h>

#include <ostream>
#include <regex>
#include <string>
#include <vector>

#include "tests/common/files.h"
#include "tests/tables/chains.h"

namespace verdane::tables {
namespace {

constexpr int kFirstYear = 2019;

struct CodeCase {
  Chain chain;
  bool without_blocks = false;  // the example's second column (its blocks) left out
  bool labelled = true;         // some report names an environment (the correlations of agronomic traits do not)
};

void PrintTo(const CodeCase& c, std::ostream* os) { *os << c.chain.name; }

// One row per group, and the chains that hand environments on: heterosis, conditional data analysed again,
// contributions, random environments, the block jackknife.
const std::vector<CodeCase>& cases() {
  static const std::vector<CodeCase> table = {
      {{"agronomy_heterosis_blocks",
        {"agronomy", "--model", "AD", "--het", "yes", "--block-effect", "yes", "--jackknife-kind", "block"},
        "examples/diallel.txt",
        {},
        {".VAR", ".PRE", ".COV", ".VDN"}}},
      {{"agronomy_conditional_step",
        {"agronomy", "--model", "AD", "--condition", "yes"},
        "examples/diallel.txt",
        {},
        {".VAR", ".PRE", ".COV", ".COS"}}},
      {{"agronomy_contribution", {"agronomy", "--model", "AD", "--condition", "contribution"}, "examples/diallel.txt",
        {}, {"C.VAR", ".COF"}}},
      {{"agronomy_random_environments", {"agronomy", "--model", "AD", "--environment", "random"}, "examples/diallel.txt",
        {}, {".VAR", ".COV"}}},
      {{"agronomy_additive", {"agronomy", "--model", "A"}, "examples/diallel.txt", {}, {".VAR", ".COV"}}},
      {{"animal", {"animal", "--model", "SEX", "--block-effect", "yes", "--jackknife-kind", "block"},
        "examples/animal.txt", {}, {".VAR", ".COV", ".VDN"}}},
      {{"seed_heterosis", {"seed", "--model", "GoCGm2n", "--block-effect", "yes", "--jackknife-kind", "block"},
        "examples/seed.txt", {}, {".VAR", ".PRE", ".COV", ".VDN"}}},
      {{"seed_conditional_final",
        {"seed", "--condition", "yes", "--condition-kind", "final", "--jackknife-number", "4"},
        "examples/seed.txt",
        {},
        {".VAR", ".COV", ".COF"}}},
      {{"seed_agronomic_traits", {"seed", "--model", "GoCGm2n", "--seed-traits", "2", "--jackknife-number", "4"},
        "examples/seedagro.txt", {}, {".COV"}},
       false,
       false},
      {{"seed_contribution",
        {"seed", "--condition", "contribution", "--jackknife-number", "3", "--contribution-contrast", "1,-1,0"},
        "examples/seed.txt",
        {},
        {"C.VAR", ".COF"}}},
      {{"qtl", {"qtl", "--environment-effect", "yes", "--block-effect", "yes"}, "examples/qtl.txt", {},
        {".Pre", ".COS", ".COF", ".QTL", ".VDN"}}},
      {{"qtl_without_blocks", {"qtl", "--environment-effect", "yes", "--block-effect", "no"}, "examples/qtl.txt", {},
        {".Pre", ".COS"}},
       true},
  };
  return table;
}

// The example with its environments (first column, 1 and 2) written as years, or as they are.
std::string example(const CodeCase& c, bool years) {
  DataTable table = read_data(test_support::read_file(std::string(VERDANE_SOURCE_DIR) + "/" + c.chain.data), 2);
  if (c.without_blocks) {
    table.header.erase(table.header.begin() + 1);
    for (auto& record : table.records) record.erase(record.begin() + 1);
  }
  if (years)
    for (auto& record : table.records) record[0] = std::to_string(std::stoi(record[0]) + kFirstYear - 1);
  return write_data(table);
}

// Lines that name the run rather than the data: the file's path, the clock.
bool names_the_run(const std::string& line) {
  return line.find("File name is") != std::string::npos || line.find("Date and Time") != std::string::npos ||
         line.find("Time Used") != std::string::npos;
}

// Where the report of the levels differs from the report of the years on one line; "" when it does not.
std::string line_difference(const std::string& levels, const std::string& years, bool data_file) {
  static const std::regex number("[-+]?[0-9]*\\.?[0-9]+([eE][-+]?[0-9]+)?");
  // The text before an environment label's number.
  static const std::regex label("(^|[^A-Za-z])E$|\\*E$|Env\\. <$");
  auto split = [](const std::string& line) {
    std::vector<std::string> parts;  // text, number, text, number, ..., text
    std::size_t at = 0;
    for (std::sregex_iterator m(line.begin(), line.end(), number), end; m != end; ++m) {
      parts.push_back(line.substr(at, static_cast<std::size_t>(m->position()) - at));
      parts.push_back(m->str());
      at = static_cast<std::size_t>(m->position() + m->length());
    }
    parts.push_back(line.substr(at));
    return parts;
  };
  const std::vector<std::string> a = split(levels), b = split(years);
  if (a.size() != b.size()) return "other fields";
  for (std::size_t i = 0; i < a.size(); ++i) {
    if (i % 2 == 0) {
      if (a[i] != b[i]) return "\"" + a[i] + "\" reads \"" + b[i] + "\"";
      continue;
    }
    const std::string& before = a[i - 1];
    const bool environment = std::regex_search(before, label) ||
                             (data_file && i == 1 && before.find_first_not_of(" \t") == std::string::npos);
    if (!environment) {
      if (a[i] != b[i]) return "\"" + a[i] + "\" reads \"" + b[i] + "\"";
    } else if (b[i] != std::to_string(std::stoi(a[i]) + kFirstYear - 1)) {
      return "environment " + a[i] + " reads " + b[i];
    }
  }
  return "";
}

class EnvironmentCodes : public ::testing::TestWithParam<CodeCase> {};

TEST_P(EnvironmentCodes, YearsGiveTheFiguresOfLevelsAndNameTheYears) {
  const CodeCase& c = GetParam();
  std::string failure;
  const auto levels = run_chain(c.chain, example(c, false), failure);
  ASSERT_EQ(failure, "") << "environments 1 and 2";
  const auto years = run_chain(c.chain, example(c, true), failure);
  ASSERT_EQ(failure, "") << "environments 2019 and 2020";
  bool year_named = false;
  for (const auto& ext : c.chain.results) {
    // Conditional data and the cleaned QTL data hold the records' codes: the environment first.
    const bool data_file = ext == ".COS" || ext == ".COF" || ext == ".QTL";
    const auto a = test_support::lines_of(levels.at(ext)), b = test_support::lines_of(years.at(ext));
    ASSERT_EQ(a.size(), b.size()) << ext;
    int shown = 0;
    for (std::size_t i = 0; i < a.size(); ++i) {
      if (names_the_run(a[i])) continue;
      // A summary names the data file and the results by their paths in the run's directory.
      static const std::regex directory("[^ \t]*/d([.A-Za-z]*)");
      const std::string x = std::regex_replace(a[i], directory, "d$1"), y = std::regex_replace(b[i], directory, "d$1");
      year_named = year_named || y.find(std::to_string(kFirstYear)) != std::string::npos;
      const std::string why = line_difference(x, y, data_file && i > 0);
      if (!why.empty() && ++shown <= 3)
        ADD_FAILURE() << ext << " line " << i + 1 << ": " << why << "\n  1, 2:       " << a[i] << "\n  2019, 2020: " << b[i];
    }
  }
  EXPECT_EQ(year_named, c.labelled) << "the reports name the year " << kFirstYear;
}

INSTANTIATE_TEST_SUITE_P(Groups, EnvironmentCodes, ::testing::ValuesIn(cases()),
                         [](const ::testing::TestParamInfo<CodeCase>& info) { return info.param.chain.name; });

}  // namespace
}  // namespace verdane::tables
