// Line-by-line reading of text files: any line length, "\n", "\r\n" or "\r" (old Mac text) as line
// ends, a UTF-8 byte-order mark dropped, line numbers for messages.
#pragma once

#include <cstdio>
#include <string>
#include <string_view>
#include <vector>

namespace verdane {

// The one rule of every text reader: "\n", "\r\n" and "\r" alone each end a line (so "\r\r\n" ends two),
// and the UTF-8 byte-order mark EF BB BF at the head of the first line is no part of it. Text is fed in
// pieces of any size; a line end split between two pieces is still one line end.
class LineCutter {
 public:
  // Appends to line the bytes of text up to its first line end and returns how many bytes were used
  // (the line end included); ended tells whether a line end was found. A "\n" that completes a "\r"
  // of the piece before is used without ending a line.
  std::size_t take(std::string_view text, std::string& line, bool& ended);
  // Called with each whole line (ended: by a line end, not by the end of the text): drops the mark
  // from the first; false when nothing is left of a text that held the mark alone, which has no line.
  bool finish(std::string& line, bool ended);

 private:
  bool after_cr_ = false;
  bool first_line_ = true;
};

// The lines of a text held whole, by the rule of LineCutter (a last line without a line end is a line;
// nothing after the last line end is no line).
std::vector<std::string> split_lines(std::string_view text);
// The text with every line end written "\n" and the mark dropped, for readers that scan a whole text.
std::string with_line_feeds(std::string_view text);

class LineReader {
 public:
  LineReader() = default;
  LineReader(const LineReader&) = delete;
  LineReader& operator=(const LineReader&) = delete;
  ~LineReader();

  // Opens path for reading; false when it cannot be opened (the caller says so in its own words).
  bool open(const std::string& path);
  bool is_open() const { return file_ != nullptr; }
  void close();

  // Next line without its end ("\n", "\r\n", "\r") and, on line 1, without a UTF-8 byte-order mark;
  // false at end of file. A read error is fatal, and so
  // is a NUL byte in the line unless accept_nul_bytes() was called.
  bool next(std::string& line);
  // For callers that copy lines on without parsing them and must not end the process.
  void accept_nul_bytes() { refuse_nul_ = false; }

  // Number of the line last returned by next() (1 for the first line).
  long line_number() const { return line_number_; }
  const std::string& path() const { return path_; }
  // "file <path>, line <n>" for messages.
  std::string where() const;

 private:
  std::FILE* file_ = nullptr;
  std::string buffer_;        // the piece of the file read last
  std::size_t used_ = 0;      // how much of it the lines have taken
  LineCutter cutter_;
  std::string path_;
  long line_number_ = 0;
  bool refuse_nul_ = true;
};

// What a file that is not plain text looks like from its first bytes: "UTF-16 (little-endian)",
// "UTF-16 (big-endian)", "UTF-32 (little-endian)", "UTF-32 (big-endian)" (by a byte-order mark, or by
// the NUL bytes that such text of Latin letters and digits holds in every other byte) or "binary data"
// (NUL bytes in no such order); "" for text (UTF-8, with or without its mark, or a single-byte code).
std::string non_text_kind(std::string_view head);
// The same for the first 64 KiB of a file ("" when it cannot be read).
std::string file_non_text_kind(const std::string& path);
// "<path> is not plain text: it looks like <kind>. Save it as plain text (UTF-8) ..." for a kind of
// non_text_kind.
std::string not_plain_text(const std::string& path, const std::string& kind);

// Reads the whole file as lines; false when it cannot be opened.
bool read_lines(const std::string& path, std::vector<std::string>& lines);

// Fields separated by blanks or tabs.
std::vector<std::string> split_whitespace(std::string_view line);

// A whole field as a number: false for an empty field, trailing text, a value out of range and
// (for reals) a value that is not finite. A trait value is read as a double: whether its trait
// can be carried as floats is a rule of the whole trait (TraitSquares), not of one value.
bool parse_whole_number(const std::string& field, int& value);
bool parse_real_number(const std::string& field, float& value);
bool parse_real_number(const std::string& field, double& value);

// A data file starts with a header line of column names: a first line whose every field reads as a
// number (but a closing ";" and the marks of a missing value: ".", "-", "*", NA) is a record, and
// the file lacks its header. kHeaderMissing says so (the caller adds where).
bool holds_numbers_only(const std::vector<std::string>& fields);
inline constexpr const char* kHeaderMissing =
    "The first line holds numbers only: a data file starts with a header line of column names";

// True when the line holds nothing but blanks, tabs and line-end characters.
bool is_blank(std::string_view line);

// The line without the blanks and tabs at its ends: a path line read whole, blanks inside kept.
std::string trim_blanks(std::string_view line);

// The data path at the head of a parameter-file line: the whole line (blanks inside a path kept),
// unless the whole line names no file and its second field is a number; then the path is the first
// field and the fields after it are put in values (else values is left empty).
std::string path_at_line_head(std::string_view line, std::vector<std::string>& values);

}  // namespace verdane
