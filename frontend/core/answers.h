// What verdane-run types at the programs' console questions for the user: trait weights,
// contrast coefficients and contribution contrasts, given as options or in a file, checked against
// the data before any program starts; and what the data file's header says about its layout.
#pragma once

#include <string>
#include <vector>

namespace verdane::frontend {

// Numbers separated by commas and/or blanks ("0.5,0.5", "1 -1 0"): "" on success, else why not.
std::string ParseNumberList(const std::string& text, std::vector<double>& numbers);

// One list per non-empty line of a file ("#" starts a comment); "" or the message naming the file
// and the line.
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

// The number of distinct values in the given columns (0-based) of the records (rows after the
// header).
struct CodeCount {
  int distinct = 0;
};
CodeCount CountCodes(const std::vector<std::vector<std::string>>& rows, const std::vector<int>& columns);

// What a column name says the column holds, for checking a layout against its options.
enum class ColumnKind { environment, block, genotype, other };
ColumnKind KindOfColumn(const std::string& name);

}  // namespace verdane::frontend
