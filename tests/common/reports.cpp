/*
 * Finds values in report text by literal headings, line starts and commas, checks two reports
 * field by field, and rewrites data files with changed or added traits. Report lines are split by
 * fields_of and data lines by words_of; number_of decides whether a field is compared as a number
 * or as text. report_line and report_section return empty results when nothing matches, while
 * compare_shifted_reports records mismatches as gtest expectations and goes on to the next line.
 */
#include "tests/common/reports.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <sstream>

#include "tests/common/files.h"

namespace verdane::test_support {

namespace {

// An empty field between commas is kept, but a trailing comma adds none: "a,,b," gives three
// fields.
std::vector<std::string> fields_of(const std::string& line) {
  std::vector<std::string> fields;
  std::stringstream in(line);
  for (std::string f; std::getline(in, f, ',');) fields.push_back(f);
  return fields;
}

// A field that is one number, blanks around it allowed.
bool number_of(std::string field, double& value) {
  while (!field.empty() && field.front() == ' ') field.erase(field.begin());
  while (!field.empty() && field.back() == ' ') field.pop_back();
  char* end = nullptr;
  // The number must fill the field: "1.5" passes, while "1.5x" stops strtod early and counts as
  // text.
  value = std::strtod(field.c_str(), &end);
  return !field.empty() && end != field.c_str() && *end == '\0';
}

std::vector<std::string> words_of(const std::string& line) {
  std::vector<std::string> words;
  std::stringstream in(line);
  for (std::string w; in >> w;) words.push_back(w);
  return words;
}

}  // namespace

ReportLine report_line(const std::string& report, const std::string& prefix, std::size_t after) {
  ReportLine line;
  // The newline in front ties the prefix to the start of a line, so the first line of the report
  // is never matched.
  const std::size_t at = report.find("\n" + prefix, after);
  if (at == std::string::npos) return line;
  const std::size_t end = report.find('\n', at + 1);
  const std::vector<std::string> fields =
      fields_of(report.substr(at + 1 + prefix.size(), end - at - 1 - prefix.size()));
  // A line with fewer than four fields, such as one without a test, leaves found false and the
  // numbers 0.
  if (fields.size() < 4) return line;
  line.value = std::atof(fields[0].c_str());
  line.se = std::atof(fields[1].c_str());
  line.p = std::atof(fields[2].c_str());
  line.mark = fields[3];
  line.mark.erase(0, line.mark.find_first_not_of(' '));
  line.mark.erase(line.mark.find_last_not_of(' ') + 1);
  line.found = true;
  return line;
}

std::string report_section(const std::string& report, const std::string& heading) {
  const std::size_t at = report.find(heading);
  if (at == std::string::npos) return {};
  // npos is the largest size_t, so a heading that does not occur never wins the minimum. The
  // search starts past the section's own heading, which would otherwise end it at once.
  std::size_t end = std::string::npos;
  for (const char* next : {"Diallel Analysis of Trait, ", "Genetic Analysis of ", "Covariances and Correlations Between, "})
    end = std::min(end, report.find(next, at + heading.size()));
  return report.substr(at, end == std::string::npos ? std::string::npos : end - at);
}

bool has_significance_mark(const std::string& text) {
  return text.find(" S**") != std::string::npos || text.find(" S*") != std::string::npos ||
         text.find(" S+") != std::string::npos;
}

std::vector<std::string> correlation_lines(const std::string& section) {
  std::vector<std::string> lines;
  for (const std::string& line : lines_of(section))
    if (line.find(" Cor, ") != std::string::npos || line.rfind("Cor 1, ", 0) == 0 || line.rfind("Cor 2, ", 0) == 0)
      lines.push_back(line);
  return lines;
}

double correlation_value(const std::string& line) {
  const std::size_t at = line.find("Cor");
  // Searching from "Cor" skips commas earlier in the label. The line must hold both marks, as
  // those from correlation_lines do.
  const std::size_t comma = line.find(", ", at);
  return std::atof(line.c_str() + comma + 2);
}

int compare_shifted_reports(const std::string& plain, const std::string& shifted, const ShiftedReportRules& rules) {
  const std::vector<std::string> a = lines_of(plain), b = lines_of(shifted);
  EXPECT_EQ(a.size(), b.size());
  if (a.size() != b.size()) return 0;
  int compared = 0;
  for (std::size_t i = 0; i < a.size(); ++i) {
    if (a[i].find("Date and Time") != std::string::npos || a[i].find("Time Used") != std::string::npos) continue;
    bool moving = false;
    for (const std::string& start : rules.moving) moving = moving || a[i].rfind(start, 0) == 0;
    if (moving) continue;
    const std::vector<std::string> fa = fields_of(a[i]), fb = fields_of(b[i]);
    EXPECT_EQ(fa.size(), fb.size()) << a[i] << " | " << b[i];
    if (fa.size() != fb.size()) continue;
    int numeric = 0;
    for (std::size_t k = 0; k < fa.size(); ++k) {
      double x = 0, y = 0;
      if (number_of(fa[k], x) && number_of(fb[k], y)) {
        // Counts numbers, not fields, so labels before the estimate do not matter: in "A Var, 2.5,
        // 0.3, 0.01, S*" 2.5 takes the first tolerance, 0.3 the second, and 0.01 is checked only
        // with every_number.
        ++numeric;
        if (numeric == 1)
          EXPECT_NEAR(y, x, 1e-6 * rules.largest + rules.printed * std::fabs(x) + rules.absolute) << a[i] << " | " << b[i];
        else if (numeric == 2 || rules.every_number)
          EXPECT_NEAR(y, x, rules.se_relative * std::fabs(x) + rules.absolute) << a[i] << " | " << b[i];
      } else {
        EXPECT_EQ(fa[k], fb[k]) << a[i] << " | " << b[i];  // labels and marks
      }
    }
    if (numeric >= 1) ++compared;
  }
  return compared;
}

double largest_first_number(const std::string& report, const std::string& key) {
  double largest = 0;
  for (const std::string& line : lines_of(report)) {
    if (line.find(key) == std::string::npos) continue;
    const std::vector<std::string> f = fields_of(line);
    double x = 0;
    // Field 0 is the label; the break keeps the S.E. and p-value out of the maximum.
    for (std::size_t k = 1; k < f.size(); ++k)
      if (number_of(f[k], x)) {
        largest = std::max(largest, std::fabs(x));
        break;
      }
  }
  return largest;
}

std::string shifted_data(const std::string& text, int first_trait, int traits, double shift, int decimals) {
  std::string out;
  bool header = true;
  for (const std::string& line : lines_of(text)) {
    const std::vector<std::string> f = words_of(line);
    // This test comes before the header's, so a short title line is dropped and the first line
    // that is long enough becomes the header.
    if (static_cast<int>(f.size()) < first_trait + traits) continue;
    if (header) {
      out += line + "\n";
      header = false;
      continue;
    }
    for (int c = 0; c < first_trait; ++c) out += f[static_cast<std::size_t>(c)] + " ";
    for (int c = first_trait; c < first_trait + traits; ++c) {
      char number[64];
      std::snprintf(number, sizeof number, " %.*f", decimals, std::atof(f[static_cast<std::size_t>(c)].c_str()) + shift);
      out += number;
    }
    out += "\n";
  }
  return out;
}

std::string with_resolution_traits(const std::string& text) {
  std::string out;
  bool header = true;
  // The header takes number 0, so data records count from 1. 7919 leaves 2 when divided by 3, so
  // Round is 1.23457 on records 3, 6, 9 and so on, and 1.23456 on the others.
  int record = 0;
  for (const std::string& line : lines_of(text)) {
    const std::vector<std::string> f = words_of(line);
    if (f.size() < 6) continue;
    char extra[160];
    if (header)
      std::snprintf(extra, sizeof extra, "  Const  Round  Blk  Copy  Lin");
    else
      std::snprintf(extra, sizeof extra, "  5  %s  %d  %s  %.3f", (record * 7919) % 3 == 0 ? "1.23457" : "1.23456",
                    10 + std::atoi(f[4].c_str()), f[5].c_str(), 3.0 + 2.0 * std::atof(f[5].c_str()));
    out += f[0] + " " + f[1] + " " + f[2] + " " + f[3] + " " + f[4] + " " + f[5] + extra + "\n";
    header = false;
    ++record;
  }
  return out;
}

}  // namespace verdane::test_support

namespace verdane::test_support {

double printed_p_tolerance(double printed, double p, int digits) {
  const double larger = std::max(std::fabs(printed), std::fabs(p));
  if (!(larger > 0.0)) return 1e-12;
  // For printed 0.0123 and p 0.01234 with 3 digits the exponent is -2, so half a unit is 0.5 x
  // 10^-4 = 0.00005.
  return 0.5 * std::pow(10.0, std::floor(std::log10(larger)) - (digits - 1)) + 1e-6 * larger;
}

}  // namespace verdane::test_support
