// What verdane-run types at the programs' console questions for the user: trait weights,
// contrast coefficients and contribution contrasts, given as options or in a file, checked against
// the data before any program starts.
#pragma once

#include <string>
#include <string_view>
#include <vector>

namespace verdane::frontend {

// Numbers separated by commas and/or blanks ("0.5,0.5", "1 -1 0"): "" on success, else why not.
std::string ParseNumberList(const std::string& text, std::vector<double>& numbers);

// One list per non-empty line of a file ("#" starts a comment); "" or the message naming the file
// and the line, or the file's encoding when it is not plain text.
std::string ReadNumberRows(const std::string& path, std::vector<std::vector<double>>& rows);

// The answer lines a program reads: one number per line, printed so that it reads back the same.
std::string AnswerLines(const std::vector<double>& numbers);
// The same numbers on one line, separated by ", " (for the summary).
std::string NumberListText(const std::vector<double>& numbers);
// The numbers of a program's standard input as the program reads them, one after the other
// ("%lf": blanks and line ends skipped), up to the first text that is no number.
std::vector<double> NumbersAsRead(const std::string& input);

// The fields of a data file's lines: the header first, then every record. Throws RunError when the
// file cannot be read.
std::vector<std::vector<std::string>> ReadFieldRows(const std::string& path);

// The fields of the header line of a data file's text (its first line that holds a field), as
// ReadFieldRows reads them; none for a text without one.
std::vector<std::string> HeaderFields(std::string_view text);

// A design code as the programs read it: a whole number by its value ("01" and "1" are one code),
// any other text as it stands (the programs refuse it).
std::string CodeAsRead(const std::string& field);

// The number of distinct codes (CodeAsRead) in the given columns (0-based) of the records (rows
// after the header).
struct CodeCount {
  int distinct = 0;
};
CodeCount CountCodes(const std::vector<std::vector<std::string>>& rows, const std::vector<int>& columns);

}  // namespace verdane::frontend
