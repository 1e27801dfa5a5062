/*
 * Turns the parameter file and the trait table into the structures a run works on, and ends the
 * run through fail at the first input it cannot use. read_parameters draws typed values from a
 * TokenReader that keeps its place between calls, so the order of those calls is the file format.
 * read_collection checks the header first, because the number of trait names fixes how many fields
 * each later row must have. Numbers in both files go through the same strict parsers, which accept
 * a token as a whole or not at all.
 */
#include "tools/corecollection/collection.h"

#include <cerrno>
#include <cmath>
#include <cstdarg>
#include <cstdio>
#include <cstdlib>

#include "platform/fail.h"
#include "platform/format.h"
#include "platform/lines.h"
#include "platform/paths.h"
#include "tools/corecollection/texts.h"

namespace verdane::corecollection {

namespace T = texts;

std::string format_message(const char* format, ...) {
  va_list args;
  va_start(args, format);
  std::string text = vformat_text(format, args);
  va_end(args);
  return text;
}

namespace {

// value is written on success alone. The end pointer must reach the end of the token, so "1.5x" is
// refused, and the isfinite test refuses "nan", "inf" and numbers too large for a float, which
// strtof returns as infinity.
bool parse_float(const std::string& token, float& value) {
  if (token.empty()) return false;
  errno = 0;
  char* end = nullptr;
  const float parsed = std::strtof(token.c_str(), &end);
  if (end != token.c_str() + token.size() || !std::isfinite(parsed)) return false;
  value = parsed;
  return true;
}

bool parse_int(const std::string& token, int& value) {
  if (token.empty()) return false;
  errno = 0;
  char* end = nullptr;
  const long parsed = std::strtol(token.c_str(), &end, 10);
  // Where long has 32 bits, strtol clamps an oversized number to 2147483647, which would pass the
  // range test, so ERANGE is checked too. Where long is wider, the two bounds keep the cast to int
  // exact.
  if (end != token.c_str() + token.size() || errno == ERANGE || parsed < -2147483647L ||
      parsed > 2147483647L)
    return false;
  value = static_cast<int>(parsed);
  return true;
}

// Whitespace-separated tokens of a file, each with the line it stands on.
class TokenReader {
 public:
  TokenReader(const std::string& path, int language) : language_(language) {
    if (!reader_.open(path)) fail(format_message(tr_c(T::cannot_open_parameters, language), path.c_str()));
  }
  // The next token, or the failure naming what was expected.
  std::string next(const Text& what) {
    // A loop, since a blank line yields no fields and the next line must then be tried. Tokens
    // left on a line serve later calls, so values may share a line or be spread over several.
    while (position_ >= fields_.size()) {
      std::string line;
      if (!reader_.next(line))
        fail(format_message(tr_c(T::parameter_missing, language_), reader_.path().c_str(),
                            tr_c(what, language_)));
      fields_ = split_whitespace(line);
      position_ = 0;
    }
    return fields_[position_++];
  }
  // The path at the head of the next non-blank line (a path may hold blanks); the values after it
  // on the same line, if any, come next.
  std::string next_path(const Text& what) {
    std::string line;
    do {
      if (!reader_.next(line))
        fail(format_message(tr_c(T::parameter_missing, language_), reader_.path().c_str(),
                            tr_c(what, language_)));
    } while (is_blank(line));
    // path_at_line_head refills fields_, so reading has to restart at its first element.
    position_ = 0;
    return path_at_line_head(line, fields_);
  }
  float next_float(const Text& what) {
    std::string token = next(what);
    float value = 0;
    if (!parse_float(token, value)) bad(what, token);
    return value;
  }
  int next_int(const Text& what) {
    std::string token = next(what);
    int value = 0;
    if (!parse_int(token, value)) bad(what, token);
    return value;
  }

 private:
  [[noreturn]] void bad(const Text& what, const std::string& token) {
    // next stops reading as soon as it has a token, so the reader's current line is the one the
    // bad token stands on.
    fail(format_message(tr_c(T::parameter_bad, language_), reader_.path().c_str(), reader_.line_number(),
                        tr_c(what, language_), token.c_str()));
  }
  LineReader reader_;
  int language_;
  std::vector<std::string> fields_;
  std::size_t position_ = 0;
};

}  // namespace

CoreParameters read_parameters(const std::string& path, int language) {
  TokenReader tokens(path, language);
  CoreParameters p;
  p.data_path = tokens.next_path(T::data_path_name);
  p.proportion = tokens.next_float(T::proportion_name);
  p.method = tokens.next_int(T::method_name);
  // An unknown method falls back to random sampling instead of ending the run. The report later
  // uses this number as an index into its table of names, so it must stay within 0 to 3.
  if (p.method < 0 || p.method > 3) p.method = random_sampling_method;
  if (p.method != complete_random_method) {
    // Any code other than 1 gives the Euclidean distance, so a 2 in the file does not select
    // principal_component.
    p.distance = tokens.next_int(T::distance_name) == 1 ? mahalanobis : euclidean;
    p.rule = tokens.next_int(T::rule_name);
    if (p.rule < 0 || p.rule > 7) p.rule = 0;
    // The test uses the rule after its correction: a 9 has become 0 by now, so no beta is read and
    // the default stays.
    if (p.rule == 5 || p.rule == 6) p.beta = tokens.next_float(T::beta_name);
  }
  return p;
}

std::string report_name(const std::string& data_path) { return sibling(data_path, ".cor"); }
std::string core_list_name(const std::string& data_path) { return sibling(data_path, ".cid"); }

std::vector<std::string> header_tokens(const std::string& line) {
  std::vector<std::string> tokens;
  std::string current;
  for (char c : line) {
    // Runs of separators give no empty tokens: "ID,,A" yields "ID" and "A". A blank also cuts, so
    // "Plant height" counts as two traits. Cutting at '\r' keeps a carriage return out of the last
    // name.
    if (c == '\t' || c == ' ' || c == ',' || c == ':' || c == ';' || c == '\r' || c == '\n') {
      if (!current.empty()) tokens.push_back(std::move(current));
      // After the move the string's content is unspecified, so it is cleared before it is filled
      // again.
      current.clear();
    } else {
      current += c;
    }
  }
  if (!current.empty()) tokens.push_back(std::move(current));
  return tokens;
}

Collection read_collection(const std::string& path, int language) {
  LineReader reader;
  if (!reader.open(path)) fail(format_message(tr_c(T::cannot_open_data, language), path.c_str()));
  Collection c;
  std::string line;
  bool have_header = false;
  while (!have_header && reader.next(line)) have_header = !is_blank(line);
  if (!have_header) fail(format_message(tr_c(T::no_header, language), path.c_str()));
  std::vector<std::string> header = header_tokens(line);
  if (holds_numbers_only(header)) fail(std::string(kHeaderMissing) + " (" + reader.where() + ").");
  // The first token heads the entry column, so one trait already needs two tokens.
  if (header.size() < 2)
    fail(format_message(tr_c(T::no_traits, language), path.c_str(), reader.line_number()));
  c.trait_names.assign(header.begin() + 1, header.end());
  const int traits = static_cast<int>(c.trait_names.size());

  std::vector<std::vector<float>> rows;
  while (reader.next(line)) {
    if (is_blank(line)) continue;
    // Data rows are cut at whitespace alone, unlike the header, so "a,1,2" is a single field and
    // fails the count below.
    std::vector<std::string> fields = split_whitespace(line);
    if (static_cast<int>(fields.size()) != traits + 1)
      fail(format_message(tr_c(T::wrong_field_count, language), path.c_str(), reader.line_number(),
                          static_cast<int>(fields.size()), traits + 1));
    std::vector<float> values(static_cast<std::size_t>(traits));
    for (int t = 0; t < traits; ++t)
      if (!parse_float(fields[static_cast<std::size_t>(t) + 1], values[static_cast<std::size_t>(t)]))
        fail(format_message(tr_c(T::bad_value, language), path.c_str(), reader.line_number(),
                            fields[static_cast<std::size_t>(t) + 1].c_str(),
                            c.trait_names[static_cast<std::size_t>(t)].c_str()));
    // The name is moved out once every value of the row has parsed. Names and rows grow together,
    // so index i means the same entry in both.
    c.entry_names.push_back(std::move(fields[0]));
    rows.push_back(std::move(values));
  }
  const int n = static_cast<int>(rows.size());
  c.data.resize(n, traits);
  for (int i = 0; i < n; ++i)
    for (int t = 0; t < traits; ++t) c.data.row[i][t] = rows[static_cast<std::size_t>(i)][static_cast<std::size_t>(t)];
  return c;
}

// The product is cut, not rounded: 10 entries at 0.7f give 6.99999988 in double and so 6, where a
// float product would have rounded to 7.
int target_size(int entries, float proportion) {
  const double product = static_cast<double>(entries) * static_cast<double>(proportion);
  // Converting a double outside the int range is undefined, so the product is limited first. The
  // negated comparison is also true for NaN, which therefore returns 2147483647.
  if (!(product < 2147483647.0)) return 2147483647;
  if (!(product > -2147483647.0)) return -2147483647;
  return static_cast<int>(std::trunc(product));
}

}  // namespace verdane::corecollection
