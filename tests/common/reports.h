// Report texts as the tests read them: a line's estimate, S.E., p-value and mark, the section of
// one trait or pair, the marks and correlations in it; the comparison of the reports of a data set
// and of the same data with a constant added to the traits; and the data files those tests write.
#pragma once

#include <cstddef>
#include <string>
#include <vector>

namespace verdane::test_support {

// The numbers of a line "<prefix>value, S.E., p, mark".
struct ReportLine {
  double value = 0, se = 0, p = 0;
  std::string mark;
  bool found = false;
};

// The first line that starts with `prefix` at or after `after`.
ReportLine report_line(const std::string& report, const std::string& prefix, std::size_t after = 0);

// The part of `report` from `heading` to the next trait or pair heading of any program family
// ("Diallel Analysis of Trait, ", "Genetic Analysis of ", "Covariances and Correlations Between, ").
std::string report_section(const std::string& report, const std::string& heading);

// A significance mark other than NS (" S+", " S*", " S**").
bool has_significance_mark(const std::string& text);

// The lines of a section that carry a correlation ("<label> Cor, r, ...", "Cor 1, r, ...",
// "Cor 2, r, ..."), and the r of such a line.
std::vector<std::string> correlation_lines(const std::string& section);
double correlation_value(const std::string& line);

// How two reports of the same analysis, the second of traits shifted by a constant, may differ:
// on every line the same labels and marks; the first number (the estimate) within
// 1e-6 largest + printed |x| + absolute, the second (its S.E.) within se_relative |x| + absolute,
// and with every_number the later numbers like the second.
struct ShiftedReportRules {
  double largest = 0.0;
  double printed = 0.0;
  double se_relative = 1e-4;
  double absolute = 1.5e-6;
  bool every_number = false;
  // Beginnings of lines whose numbers move with the shift (means); clock lines are always skipped.
  std::vector<std::string> moving = {"Fixed Effect"};
};

// Compares line by line; returns the number of lines with numbers (clock lines and moving lines
// aside).
int compare_shifted_reports(const std::string& plain, const std::string& shifted, const ShiftedReportRules& rules);

// The largest magnitude of the first number after the label of the lines that contain `key`.
double largest_first_number(const std::string& report, const std::string& key);

// A data file with `shift` added to the trait fields first_trait .. first_trait + traits - 1 (from
// 0) of every record, written with `decimals` decimals; the header line and the other fields are
// kept, records with fewer fields than first_trait + traits left out.
std::string shifted_data(const std::string& text, int first_trait, int traits, double shift, int decimals);

// The traits of the resolution tests after the first six fields of a diallel or seed data file
// (five design fields and the first trait): Const (one value), Round (a constant at its sixth
// significant digit), Blk (the block code of field 5 and nothing else), Copy (the first trait) and
// Lin (3 + 2 times it). Lines with fewer than six fields are left out.
std::string with_resolution_traits(const std::string& text);

}  // namespace verdane::test_support

namespace verdane::test_support {

// How far a p-value printed with `digits` significant digits may lie from the value it stands
// for: half a unit of its last digit (of the larger of the two, where the rounding crossed a
// power of 10), and 1e-6 of it for the arithmetic.
double printed_p_tolerance(double printed, double p, int digits = 3);

}  // namespace verdane::test_support
