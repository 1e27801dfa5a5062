// The covariance chains on a trait and on the same trait multiplied by 1e-6, 1e-15 and 1e15 (its decimal point moved,
// so that it carries the same digits at another scale). A correlation does not depend on the scale of either trait,
// nor does a test: every correlation line prints the same figures, every covariance line the same P-value and mark and
// the same ratio of its estimate to its S.E. Figures are compared as printed: one unit of the last printed digit of
// each side is allowed. And every chain of the table, on its traits times 1e-6, prints its predicted effects, S.E.s,
// means and distances with the digits of the traits as they are.
#include <gtest/gtest.h>

#include <algorithm>
#include <cfloat>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <regex>
#include <sstream>

#include "tests/common/files.h"
#include "tests/tables/chains.h"

namespace verdane::tables {
namespace {

// A plain decimal ("-45.869") times 10^exponent, written as a plain decimal again ("-0.000045869").
std::string times_power_of_ten(const std::string& text, int exponent) {
  std::string sign, digits;
  int point = -1;  // digits before the point
  for (char c : text) {
    if (c == '-' || c == '+') {
      if (c == '-') sign = "-";
    } else if (c == '.') {
      point = static_cast<int>(digits.size());
    } else {
      digits += c;
    }
  }
  if (point < 0) point = static_cast<int>(digits.size());
  point += exponent;
  while (point <= 0) {
    digits.insert(digits.begin(), '0');
    ++point;
  }
  while (point > static_cast<int>(digits.size())) digits += '0';
  std::string whole = digits.substr(0, static_cast<std::size_t>(point)), fraction = digits.substr(static_cast<std::size_t>(point));
  while (whole.size() > 1 && whole[0] == '0') whole.erase(whole.begin());
  return sign + whole + (fraction.empty() ? "" : "." + fraction);
}

// The data file with its first `traits` traits (all of them: -1) times 10^exponent.
std::string traits_times(const DataTable& data, int exponent, int traits = 1) {
  DataTable out = data;
  for (auto& r : out.records)
    for (std::size_t k = static_cast<std::size_t>(data.design_columns); k < r.size(); ++k) {
      if (traits >= 0 && k >= static_cast<std::size_t>(data.design_columns + traits)) break;
      std::string& v = r[k];
      if (v != ".") v = times_power_of_ten(v, exponent);
    }
  return write_data(out);
}

std::string first_trait_times(const DataTable& data, int exponent) { return traits_times(data, exponent); }

TEST(MultipliedTrait, DecimalPointMovesOverTheDigits) {
  struct Case {
    const char* text;
    int exponent;
    const char* moved;
  } cases[] = {{"45.869", -6, "0.000045869"}, {"-45.869", 15, "-45869000000000000"}, {"7", -2, "0.07"},
               {"132.757", 0, "132.757"}};
  for (const Case& c : cases) EXPECT_EQ(times_power_of_ten(c.text, c.exponent), c.moved) << c.text;
}

struct Field {
  std::string text;
  double value = 0;
  double unit = 0;  // one unit of the last printed digit
  bool number = false;
};

Field field_of(std::string text) {
  while (!text.empty() && text.front() == ' ') text.erase(text.begin());
  while (!text.empty() && (text.back() == ' ' || text.back() == '\r')) text.pop_back();
  Field f{text};
  if (text.empty()) return f;
  char* end = nullptr;
  f.value = std::strtod(text.c_str(), &end);
  f.number = *end == '\0' && end != text.c_str();
  if (!f.number) return f;
  const std::size_t e = text.find_first_of("eE");
  const std::string mantissa = text.substr(0, e);
  const std::size_t dot = mantissa.find('.');
  const int decimals = dot == std::string::npos ? 0 : static_cast<int>(mantissa.size() - dot - 1);
  const int power = e == std::string::npos ? 0 : std::atoi(text.c_str() + e + 1);
  f.unit = std::pow(10.0, power - decimals);
  return f;
}

std::vector<Field> fields_of(const std::string& line) {
  std::vector<Field> out;
  std::stringstream in(line);
  std::string part;
  while (std::getline(in, part, ',')) out.push_back(field_of(part));
  return out;
}

bool close(const Field& a, const Field& b) {
  if (a.number != b.number) return false;
  if (!a.number) return a.text == b.text;
  return std::fabs(a.value - b.value) <= a.unit + b.unit;
}

// The estimate over the S.E. of a covariance line, as far as the printed digits fix it.
bool same_ratio(const Field& ea, const Field& sa, const Field& eb, const Field& sb) {
  if (!ea.number || !sa.number || !eb.number || !sb.number) return ea.text == eb.text && sa.text == sb.text;
  if (ea.value == 0.0 || eb.value == 0.0) return ea.value == eb.value;
  if (sa.value == 0.0 || sb.value == 0.0) return sa.value == sb.value;
  const double ra = ea.value / sa.value, rb = eb.value / sb.value;
  const double slack = std::fabs(ra) * (ea.unit / std::fabs(ea.value) + sa.unit / std::fabs(sa.value) +
                                        eb.unit / std::fabs(eb.value) + sb.unit / std::fabs(sb.value));
  return std::fabs(ra - rb) <= slack;
}

// The lines of two covariance reports that differ beyond what the scale of a trait may change.
std::vector<std::string> differences(const std::string& base, const std::string& scaled) {
  const auto a = test_support::lines_of(base), b = test_support::lines_of(scaled);
  std::vector<std::string> found;
  if (a.size() != b.size()) found.push_back(std::to_string(a.size()) + " lines against " + std::to_string(b.size()));
  for (std::size_t i = 0; i < a.size() && i < b.size() && found.size() < 12; ++i) {
    if (a[i].find("File name") != std::string::npos || a[i].find("Date and Time") != std::string::npos ||
        a[i].find("Time Used") != std::string::npos)
      continue;
    const auto x = fields_of(a[i]), y = fields_of(b[i]);
    bool same = x.size() == y.size();
    const bool covariance = !x.empty() && x[0].text.find("Cov") != std::string::npos && x.size() >= 4;
    // A covariance line with nothing to test prints its estimate alone: the estimate scales.
    const bool untested = !x.empty() && x[0].text.find("Cov") != std::string::npos && x.size() == 3 &&
                          y.size() == 3 && !x[2].number && !y[2].number;
    if (untested && x[0].text == y[0].text && x[2].text == y[2].text) continue;
    for (std::size_t k = 0; same && k < x.size(); ++k) {
      if (covariance && (k == 1 || k == 2)) continue;
      same = close(x[k], y[k]);
    }
    if (same && covariance) same = same_ratio(x[1], x[2], y[1], y[2]);
    if (!same) found.push_back("line " + std::to_string(i + 1) + ":\n    " + a[i] + "\n    " + b[i]);
  }
  return found;
}

// Figures of a report that follow the scale of the traits: on the lines that match `line`, every figure of every
// group of the expression (figures separated by blanks), times the traits' factor to `power` (1 for estimates,
// S.E.s and means, 2 for the cluster distances, made of variances and squared differences of means). With `from`,
// only the lines after one that matches it and before the next that matches `to`.
struct ScaledFigures {
  std::string report;
  std::string line;
  int power = 1;
  std::string from = "", to = "";
};

const std::string kNumber = "([-+0-9.eE]+|nan|-?inf)";
// A predicted effect: "A1, ", "D1*2 in E1, ", "G1 , ", "GT1 (G1*T1), , " then the prediction and its S.E.
const std::string kPredictor = "^[A-Za-z]+[0-9][^,]*(?:, )+" + kNumber + ", " + kNumber + ", ";
const std::string kTotalMean = "total mean =, " + kNumber;
const std::string kPopulationMean = "over Population Mean " + kNumber;

// The chains run on their example and on the example times a power of ten: the covariance chains compare their
// correlations and tests, and every chain the figures that follow the scale.
struct MultipliedChain {
  std::string chain;
  std::vector<ScaledFigures> scaled;
};

void PrintTo(const MultipliedChain& c, std::ostream* os) { *os << c.chain; }

const std::vector<MultipliedChain>& covariance_chains() {
  static const std::vector<MultipliedChain> table = {
      {"diallel_cell", {{".VAR", kPredictor}, {".PRE", kTotalMean}, {".PRE", kPopulationMean}}},
      {"seed_cell", {{".VAR", kPredictor}, {".PRE", kPredictor}, {".PRE", kTotalMean}}},
      {"trial_random", {{".VRR", kPredictor}}},
      {"cluster",
       {{".CLU", "Ym[0-9]+=" + kNumber},
        // The matrix before the first join (the joins after it may take another of two equal distances at
        // another scale).
        {".CLU", "^ {7}([-+0-9.eE ]*[0-9]) *$", 2, "Clusting = ", "Averaged Distance"},
        {".CLU", "Averaged Distance \\(Dm\\) = " + kNumber, 2}}},
  };
  return table;
}

const Chain* chain_named(const std::string& name) {
  for (const Chain& c : chains())
    if (c.name == name) return &c;
  return nullptr;
}

DataTable example_of(const Chain& chain) {
  return read_data(test_support::read_file(std::string(VERDANE_SOURCE_DIR) + "/" + chain.data), design_columns_of(chain));
}

class MultipliedTrait : public ::testing::TestWithParam<MultipliedChain> {};

TEST_P(MultipliedTrait, PrintsTheSameCorrelationsPValuesAndMarks) {
  const Chain* chain = chain_named(GetParam().chain);
  ASSERT_NE(chain, nullptr);
  const DataTable data = example_of(*chain);
  std::string failure;
  const auto base = run_chain(*chain, write_data(data), failure);
  ASSERT_TRUE(failure.empty()) << failure;
  for (int exponent : {-6, -15, 15}) {
    const auto scaled = run_chain(*chain, first_trait_times(data, exponent), failure);
    ASSERT_TRUE(failure.empty()) << "x1e" << exponent << ": " << failure;
    for (const auto& ext : chain->results) {
      if (ext != ".COV" && ext != ".CRR") continue;
      std::string all;
      for (const auto& f : differences(base.at(ext), scaled.at(ext))) all += f + "\n";
      EXPECT_TRUE(all.empty()) << chain->name << ext << ", first trait x1e" << exponent << ":\n" << all;
    }
  }
}

// A trait that the arithmetic cannot carry is refused at both ends, and nothing is analysed: by its name where its
// values are too small together, by the line and field of its first value where that value alone is too large for
// any trait.
TEST_P(MultipliedTrait, BeyondTheFloatRangeAtEitherEndIsRefusedNamingTheTrait) {
  const Chain* chain = chain_named(GetParam().chain);
  ASSERT_NE(chain, nullptr);
  const DataTable data = example_of(*chain);
  const std::string name = data.header[static_cast<std::size_t>(data.design_columns)];
  const std::string first_value =
      "d.txt, line 2).", field = "of field " + std::to_string(data.design_columns + 1) + " is too large";
  const struct {
    int exponent;
    std::vector<std::string> told;
  } cases[] = {{-300, {"the values of trait " + name + " are too large or too small"}},
               {-30, {"the values of trait " + name + " are too large or too small"}},
               {30, {field, first_value}},
               {300, {field, first_value}}};
  for (const auto& c : cases) {
    std::string failure;
    const auto reports = run_chain(*chain, first_trait_times(data, c.exponent), failure);
    EXPECT_TRUE(reports.empty()) << "x1e" << c.exponent;
    for (const std::string& told : c.told)
      EXPECT_NE(failure.find(told), std::string::npos) << "x1e" << c.exponent << ": " << failure;
  }
}

// The data file with its first trait times `factor`, every value written as a plain decimal to 17 significant
// digits (the layout takes no exponent); and the sum of the squares of those values.
std::string first_trait_scaled(const DataTable& data, double factor, double& squares) {
  DataTable out = data;
  squares = 0.0;
  for (auto& r : out.records) {
    std::string& v = r[static_cast<std::size_t>(data.design_columns)];
    if (v == ".") continue;
    const double x = std::strtod(v.c_str(), nullptr) * factor;
    squares += x * x;
    const int decimals = x == 0.0 ? 1 : std::max(1, 16 - static_cast<int>(std::floor(std::log10(std::fabs(x)))));
    std::vector<char> text(static_cast<std::size_t>(decimals) + 32);
    std::snprintf(text.data(), text.size(), "%.*f", decimals, x);
    v = text.data();
  }
  return write_data(out);
}

// Far below the float range, where the sum of the squares of the values still lies inside it (x1e-21), and where it
// is just inside it (1.001 FLT_MIN): the estimates of such a trait would pass between the programs below the normal
// range of a float, its digits lost. The chain prints the same correlations, P-values and marks as on the trait as
// it is, or refuses it by name and writes no report.
TEST_P(MultipliedTrait, FarBelowTheFloatRangeIsAnalysedToItsDigitsOrRefusedNamingTheTrait) {
  const Chain* chain = chain_named(GetParam().chain);
  ASSERT_NE(chain, nullptr);
  const DataTable data = example_of(*chain);
  const std::string name = data.header[static_cast<std::size_t>(data.design_columns)];
  std::string failure;
  const auto base = run_chain(*chain, write_data(data), failure);
  ASSERT_TRUE(failure.empty()) << failure;
  double squares = 0.0;
  first_trait_scaled(data, 1.0, squares);
  struct Case {
    std::string what, text;
  };
  const std::vector<Case> cases = {
      {"x1e-21", first_trait_times(data, -21)},
      {"squares 1.001 FLT_MIN",
       first_trait_scaled(data, std::sqrt(1.001 * static_cast<double>(FLT_MIN) / squares), squares)},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    failure.clear();
    const auto scaled = run_chain(*chain, c.text, failure);
    if (!failure.empty()) {
      EXPECT_TRUE(scaled.empty());
      EXPECT_NE(failure.find("the values of trait " + name + " are too small to analyse"), std::string::npos)
          << failure;
      continue;
    }
    for (const auto& ext : chain->results) {
      if (ext != ".COV" && ext != ".CRR") continue;
      std::string all;
      for (const auto& f : differences(base.at(ext), scaled.at(ext))) all += f + "\n";
      EXPECT_TRUE(all.empty()) << chain->name << ext << ":\n" << all;
    }
  }
}

// The scaled figures of a report in its order, each with its line.
std::vector<std::pair<double, std::string>> scaled_figures(const std::string& report, const ScaledFigures& s) {
  const std::regex pattern(s.line), from(s.from.empty() ? "$^" : s.from), to(s.to.empty() ? "$^" : s.to);
  std::vector<std::pair<double, std::string>> out;
  bool inside = s.from.empty();
  for (const std::string& line : test_support::lines_of(report)) {
    if (!s.from.empty() && std::regex_search(line, from)) inside = true;
    if (!s.to.empty() && std::regex_search(line, to)) inside = false;
    if (!inside) continue;
    for (auto it = std::sregex_iterator(line.begin(), line.end(), pattern); it != std::sregex_iterator(); ++it)
      for (std::size_t g = 1; g < it->size(); ++g) {
        std::istringstream in((*it)[g].str());
        for (std::string f; in >> f;) out.emplace_back(std::strtod(f.c_str(), nullptr), line);
      }
  }
  return out;
}

// Every trait times 1e-6 (a concentration in small units): an estimate, S.E., mean or distance keeps its six
// significant digits, the figures of the data as they are times 1e-6 (distances 1e-12). A figure may differ by a
// unit of its sixth digit on each side, and by 1e-6 of the largest figure of its kind (the arithmetic of
// differences).
TEST_P(MultipliedTrait, PrintsEveryEstimateSEMeanAndDistanceToSixSignificantDigits) {
  const Chain* chain = chain_named(GetParam().chain);
  ASSERT_NE(chain, nullptr);
  const DataTable data = example_of(*chain);
  std::string failure;
  const auto base = run_chain(*chain, write_data(data), failure);
  ASSERT_TRUE(failure.empty()) << failure;
  constexpr int kExponent = -6;
  const auto scaled = run_chain(*chain, traits_times(data, kExponent, -1), failure);
  ASSERT_TRUE(failure.empty()) << failure;
  for (const ScaledFigures& s : GetParam().scaled) {
    SCOPED_TRACE(chain->name + s.report + " " + s.line);
    ASSERT_TRUE(base.count(s.report) && scaled.count(s.report));
    const double factor = std::pow(10.0, kExponent * s.power);
    const auto want = scaled_figures(base.at(s.report), s), got = scaled_figures(scaled.at(s.report), s);
    ASSERT_EQ(want.size(), got.size());
    EXPECT_FALSE(want.empty());
    double largest = 0;
    for (const auto& w : want) largest = std::max(largest, std::fabs(w.first) * factor);
    std::string wrong;
    for (std::size_t k = 0; k < want.size(); ++k) {
      const double expected = want[k].first * factor;
      if (std::fabs(got[k].first - expected) <= 1e-5 * std::fabs(expected) + 1e-6 * largest)
        continue;
      if (wrong.size() < 2000) wrong += "figure " + std::to_string(k + 1) + ":\n    " + want[k].second + "\n    " + got[k].second + "\n";
    }
    EXPECT_TRUE(wrong.empty()) << wrong;
  }
}

INSTANTIATE_TEST_SUITE_P(Programs, MultipliedTrait, ::testing::ValuesIn(covariance_chains()),
                         [](const ::testing::TestParamInfo<MultipliedChain>& info) { return info.param.chain; });

}  // namespace
}  // namespace verdane::tables
