/*
 * Sorts the lines of a data file into records the programs can read and records set aside with a
 * reason, and checks beforehand that the header fits the chosen layout. A field rule drives the
 * sorting: ClassifyLine gives a quick verdict, and WhySetAside goes over a refused line again to
 * find words for it. SplitDataLines gathers the verdicts, lets an optional record rule such as
 * ClusterMissingCells withdraw accepted records, and then writes the kept and the refused lines to
 * two files. The header check works on column names through one table of roles and known names.
 * Input that cannot be used at all ends in a RunError, while a header that does not fit comes back
 * as a message, empty when nothing is wrong.
 */
#include "frontend/core/split.h"

#include <algorithm>
#include <array>
#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <system_error>
#include <vector>

#include "frontend/core/textfile.h"
#include "frontend/core/texts.h"
#include "generators/cluster/gen_popclass/missing_cells.h"
#include "platform/lines.h"

namespace verdane::frontend {
namespace {

// Other characters, a carriage return included, count as part of a field.
bool is_separator(char c) { return c == ' ' || c == '\t'; }
bool is_digit(char c) { return c >= '0' && c <= '9'; }

// The fields of a line: runs of characters other than blank and tab.
std::vector<std::string> SplitFields(std::string_view line) {
  std::vector<std::string> fields;
  for (std::size_t i = 0; i < line.size();) {
    while (i < line.size() && is_separator(line[i])) ++i;
    const std::size_t begin = i;
    while (i < line.size() && !is_separator(line[i])) ++i;
    // After trailing blanks the begin index stands at the end of the line; the test keeps that
    // from adding an empty field.
    if (i > begin) fields.emplace_back(line.substr(begin, i - begin));
  }
  return fields;
}

}  // namespace

// Turns the reason found by NotPlainTextFile into an exception, so callers can go on as if the
// file were text.
void RefuseNonTextData(const std::string& data_path) {
  if (const std::string why = NotPlainTextFile(data_path, "The data file "); !why.empty()) throw RunError(why);
}

// The three values are the number of leading whole-number fields, whether traits may have a sign,
// and whether a closing ";" ends the record. The cluster rule differs from the others in refusing
// signed traits.
FieldRule GenericRule(int leading_integers) { return {leading_integers, true, false}; }
FieldRule ClusterRule() { return {4, false, false}; }
FieldRule QtlRule(int leading_integers) { return {leading_integers, true, true}; }

// Gives the same count as SplitFields would, without building strings: a blank, "1", a tab, "2"
// and a blank make 2.
int CountFields(std::string_view line) {
  int fields = 0;
  bool in_field = false;
  for (char c : line) {
    if (is_separator(c)) {
      in_field = false;
    } else if (!in_field) {
      in_field = true;
      ++fields;
    }
  }
  return fields;
}

// Reads the line once, character by character, and stops at the first fault. The field count at
// that point may be short of the real one, which does no harm because a faulty line is rejected
// whatever its length. WhySetAside counts anew for its message.
LineVerdict ClassifyLine(std::string_view line, int header_fields, const FieldRule& rule) {
  int field = 0;
  bool in_field = false;
  bool bad = false;
  bool seen_dot = false;
  char previous = 0;
  // A sign alone ("-", a missing value in many spreadsheets) is no number.
  auto sign_alone = [&] { return in_field && (previous == '+' || previous == '-'); };
  for (char c : line) {
    if (is_separator(c)) {
      // A sign is accepted as the start of a trait before its digits are seen, so the end of the
      // field is the first place to find that none followed.
      if (sign_alone()) {
        bad = true;
        break;
      }
      in_field = false;
      continue;
    }
    if (!in_field) {
      in_field = true;
      ++field;
      seen_dot = false;
      // Reaching the closing field settles the line: with 4 header fields, a fourth field that
      // starts with ";" accepts it at once. The fields before it have passed by then, since a bad
      // one leaves the loop.
      if (rule.semicolon_terminated && field == header_fields) {
        // Nothing after the closing ";" is examined.
        return c == ';' ? LineVerdict::Accepted : LineVerdict::Rejected;
      }
      // Design codes must start with a digit. A sign may open a field only after the leading
      // integers, and only where the rule allows signs.
      bool ok = is_digit(c) || (field > rule.leading_integers && rule.signed_traits && (c == '+' || c == '-'));
      if (!ok) {
        bad = true;
        break;
      }
    } else {
      bool ok = is_digit(c);
      // A point needs a digit right before it and may occur once: "1.5" and "1." pass, ".5", "-.5"
      // and "1.2.3" do not. In a design code no point is taken.
      if (!ok && c == '.' && field > rule.leading_integers && !seen_dot && is_digit(previous)) {
        ok = true;
        seen_dot = true;
      }
      if (!ok) {
        bad = true;
        break;
      }
    }
    previous = c;
  }
  // The last field may end with the line instead of a separator, so the test for a lone sign is
  // repeated here.
  if (!bad && sign_alone()) bad = true;
  // No field at all means a blank line, which is neither kept nor reported.
  if (field == 0) return LineVerdict::Dropped;
  // Under the closing-field rule acceptance happens inside the loop, so a line that gets here
  // without reaching its ";" is rejected.
  if (!bad && !rule.semicolon_terminated && field == header_fields) return LineVerdict::Accepted;
  return LineVerdict::Rejected;
}

// Meant for a line that ClassifyLine has rejected. The tests run from the whole line to single
// fields and the first cause found is returned, so a line with several faults is told about one.
SetAsideReason WhySetAside(std::string_view line, int header_fields, const FieldRule& rule) {
  using K = SetAsideKind;
  const std::vector<std::string> fields = SplitFields(line);
  if (header_fields < 1) return {K::extra_fields, "the header line names no columns"};
  const int count = static_cast<int>(fields.size());
  // The closing ";" is no value: with 4 header fields under that rule, 3 fields are examined
  // below.
  const int values = rule.semicolon_terminated ? header_fields - 1 : header_fields;
  // Nothing after the closing ";" counts.
  if (rule.semicolon_terminated ? count < header_fields : count != header_fields)
    return {count < header_fields ? K::missing_data : K::extra_fields,
            "it has " + std::to_string(count) + " fields where the header has " + std::to_string(header_fields)};
  // The count test above guarantees that this field exists, and a field from SplitFields is never
  // empty, so its first character can be read.
  if (rule.semicolon_terminated && fields[static_cast<std::size_t>(header_fields - 1)][0] != ';')
    return {K::no_closing_field, "field " + std::to_string(header_fields) + " (" +
                                     fields[static_cast<std::size_t>(header_fields - 1)] +
                                     ") should be the closing \";\" that the header ends with"};
  auto has_letter = [](const std::string& f) {
    for (char c : f)
      if ((c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z')) return true;
    return false;
  };
  // The whole field must be consumed, so "12x" is no number. The range is not looked at: a value
  // too large for a double still counts as written like one.
  auto reads_as_number = [](const std::string& f) {
    char* stop = nullptr;
    std::strtod(f.c_str(), &stop);
    return stop != f.c_str() && *stop == '\0';
  };
  for (int k = 0; k < values; ++k) {
    const std::string& f = fields[static_cast<std::size_t>(k)];
    const std::string at = "field " + std::to_string(k + 1) + " (" + f + ")";
    // These markers are recognised before the other explanations, so "NA" is reported as missing
    // data and not as a letter code.
    const bool missing = f == "." || f == "NA" || f == "na" || f == "*" || f == "-";
    if (k < rule.leading_integers) {
      if (f.find_first_not_of("0123456789") == std::string::npos) continue;
      if (missing) return {K::missing_data, at + " is a missing value"};
      // A code such as "1e3" holds a letter yet reads as a number; it falls through to the
      // design-code reason.
      if (has_letter(f) && !reads_as_number(f))
        return {K::letter_code, at + " is a letter code, not a whole-number design code"};
      return {K::design_code, at + " is not a whole-number design code" +
                                  (f.find(',') != std::string::npos
                                       ? std::string(" (fields are separated by blanks or tabs, not commas)")
                                       : std::string())};
    }
    // Judges the field alone, as a one-field line without leading integers, so that it counts as a
    // trait. Using ClassifyLine again keeps the explanation in agreement with the verdict: a field
    // it accepts cannot be blamed here.
    if (ClassifyLine(f, 1, {0, rule.signed_traits, false}) == LineVerdict::Accepted) continue;
    if (missing) return {K::missing_data, at + " is a missing value"};
    // Tested before the letter and number cases, so "3,5" gets the advice about the decimal point.
    if (f.find(',') != std::string::npos)
      return {K::decimal_comma, at + " is not a number: write decimals with a point, not a comma"};
    if (has_letter(f) && !reads_as_number(f)) return {K::letter_code, at + " is a letter code, not a number"};
    if (!rule.signed_traits && (f[0] == '-' || f[0] == '+'))
      return {K::sign, at + " has a sign, which this layout does not allow"};
    // 1e-3 and 1e-310 are numbers, in a form the programs' layout does not take.
    if (f.find_first_of("eE") != std::string::npos && reads_as_number(f))
      return {K::not_a_number, at + " is a number written with an exponent, which the layout does not take: write it "
                                    "with digits and one decimal point"};
    return {K::not_a_number, at + " is not a number (digits, one decimal point after a digit" +
                                 std::string(rule.signed_traits ? ", a leading sign" : "") + ")"};
  }
  // A fallback for a line in which none of the tests above finds a cause.
  return {K::not_a_number, "it does not fit the layout"};
}

std::string RejectionReason(std::string_view line, int header_fields, const FieldRule& rule) {
  return WhySetAside(line, header_fields, rule).text;
}

// With a count but no kind, the wording for missing data is used.
std::string RejectedSentence(int rejected) {
  if (rejected == 0) return std::string(texts::kNoObservationDeleted);
  return RejectedSentence(SetAsideKind::missing_data, rejected);
}

std::string RejectedSentence(SetAsideKind kind, int count) {
  // Missing data has complete sentences of its own in the texts; the other kinds build theirs
  // around a phrase looked up by the number of the kind.
  if (kind == SetAsideKind::missing_data) {
    if (count == 1) return std::string(texts::kOneObservationDeleted);
    return std::string(texts::kObservationsDeletedHead) + std::to_string(count) +
           std::string(texts::kObservationsDeletedTail);
  }
  const std::string_view why = texts::SetAsideText(static_cast<int>(kind));
  if (count == 1) return "Thers is 1 observation " + std::string(why) + " has been deleted";
  return std::string(texts::kObservationsDeletedHead) + std::to_string(count) + " observations " + std::string(why) +
         " have been deleted";
}

// Works in three passes: judge each line, let the record rule withdraw accepted ones, then write.
// bak_path receives the header and the accepted lines, cgb_path the refused lines followed by
// their reasons and a count by kind. Lines go out unchanged and in file order.
SplitCounts SplitDataLines(const std::string& data_path, const std::string& bak_path,
                           const std::string& cgb_path, const FieldRule& rule, const RecordRule& records) {
  LineReader in;
  // The reader is told to let NUL bytes through so that the refusals below can name the file and
  // the line.
  in.accept_nul_bytes();
  if (!in.open(data_path)) throw RunError(texts::CantOpenData(data_path, std::strerror(errno)));
  RefuseNonTextData(data_path);
  // Past the first 64 KiB a NUL byte stands in a line of text: the file is damaged there.
  auto refuse_nul = [&](const std::string& text) {
    if (text.find('\0') != std::string::npos)
      throw RunError("The data file " + data_path + ", line " + std::to_string(in.line_number()) +
                     " holds a NUL byte: this is not plain text. Save it as plain text (UTF-8) and start again.");
  };
  std::string line;
  if (!in.next(line)) throw RunError(texts::EmptyData(data_path));
  refuse_nul(line);
  // The closing ";" is included in the count: "Env Geno T1 ;" gives 4.
  int header_fields = CountFields(line);
  // Records close with ";" when the header names that closing field; a header without it keeps
  // records without it (the header tells the layout).
  FieldRule effective = rule;
  if (rule.semicolon_terminated) {
    // Finds the last field by hand, leaving out trailing blanks and a carriage return, so that a
    // header ending in ";" and a carriage return is still seen as closed.
    const auto last = line.find_last_not_of(" \t\r");
    const auto begin = last == std::string::npos ? std::string::npos : line.find_last_of(" \t", last);
    const std::string last_field =
        last == std::string::npos ? std::string() : line.substr(begin == std::string::npos ? 0 : begin + 1,
                                                                last - (begin == std::string::npos ? 0 : begin + 1) + 1);
    // From here on the local copy of the rule applies, to the verdict and to the explanation
    // alike. With the closing field dropped, the records must have exactly as many fields as the
    // header.
    if (last_field != ";") effective.semicolon_terminated = false;
  }
  // The lines are judged first and written after: a group's record rule looks at every record.
  struct Judged {
    std::string text;
    // The line number in the data file, kept because dropped blank lines make it differ from the
    // position in the vector.
    long number;
    bool accepted;
    SetAsideReason why;
  };
  std::vector<Judged> judged;
  std::vector<std::size_t> accepted;  // indices into judged
  const long header_line = in.line_number();
  const std::string header = line;
  while (in.next(line)) {
    refuse_nul(line);
    // Blank lines leave no entry, so they reach neither output file and are not counted.
    switch (ClassifyLine(line, header_fields, effective)) {
      case LineVerdict::Accepted:
        accepted.push_back(judged.size());
        judged.push_back({line, in.line_number(), true, {}});
        break;
      case LineVerdict::Rejected:
        judged.push_back({line, in.line_number(), false, WhySetAside(line, header_fields, effective)});
        break;
      case LineVerdict::Dropped:
        break;
    }
  }
  if (records) {
    std::vector<std::vector<std::string>> fields;
    fields.reserve(accepted.size());
    for (std::size_t k : accepted) fields.push_back(SplitFields(judged[k].text));
    for (RecordSetAside& s : records(fields)) {
      // A record number outside the list handed over is ignored.
      if (s.record >= accepted.size()) continue;
      Judged& j = judged[accepted[s.record]];
      // Only the flag and the reason change; the line keeps its place, so the refused lines still
      // come out in file order. If the rule names a record twice, the later reason stands.
      j.accepted = false;
      j.why = std::move(s.why);
    }
  }
  // Writing starts after the last line is judged, so a NUL byte found halfway down throws before
  // these two objects exist.
  TextOut bak(bak_path);
  TextOut cgb(cgb_path);
  bak.line(header);
  SplitCounts counts;
  std::vector<std::string> reasons;  // "line N: why."
  std::array<int, kSetAsideKinds> per_kind{};
  counts.kept_lines.push_back(header_line);
  for (const Judged& j : judged) {
    if (j.accepted) {
      bak.line(j.text);
      counts.kept_lines.push_back(j.number);
      ++counts.accepted;
      continue;
    }
    cgb.line(j.text);
    const std::string told = "line " + std::to_string(j.number) + ": " + j.why.text;
    // The count is raised after the comparison, so the first refused line alone sets
    // first_rejection.
    if (counts.rejected++ == 0) counts.first_rejection = told;
    reasons.push_back(told + ".");
    ++per_kind[static_cast<std::size_t>(j.why.kind)];
  }
  // After the lines as read (they can be mended and put back), why each was set aside, then the
  // count of each kind of reason.
  for (const auto& told : reasons) cgb.line(told);
  if (counts.rejected == 0) cgb.line(RejectedSentence(0));
  for (int k = 0; k < kSetAsideKinds; ++k)
    if (per_kind[static_cast<std::size_t>(k)] > 0)
      cgb.line(RejectedSentence(static_cast<SetAsideKind>(k), per_kind[static_cast<std::size_t>(k)]));
  bak.commit();
  if (counts.rejected > 0) {
    cgb.commit();
  } else {
    // The error code overload keeps remove from throwing when there is no such file.
    std::error_code ec;
    std::filesystem::remove(cgb_path, ec);  // a .cgb of an earlier split is stale now
  }
  return counts;
}

// A record rule for SplitDataLines: it reads four codes and the first trait of each record, asks
// missing_cells which cells are incomplete, and reports the records that belong to them.
std::vector<RecordSetAside> ClusterMissingCells(const std::vector<std::vector<std::string>>& records) {
  // Codes and the first trait as the generator reads them; a record whose codes do not read as
  // whole numbers is left to the generator, which refuses it with its line.
  std::vector<cluster_data::CellRecord> cells;
  // Maps a position in cells back to its record. Unreadable records are skipped, so the two
  // numberings drift apart: if record 0 is skipped, cell 0 is record 1.
  std::vector<std::size_t> index;
  for (std::size_t r = 0; r < records.size(); ++r) {
    const auto& f = records[r];
    // A record with no room for four codes and a trait turns the whole check off, not just that
    // record.
    if (f.size() < 5) return {};
    cluster_data::CellRecord c;
    long long* codes[4] = {&c.variety, &c.year, &c.location, &c.block};
    bool readable = true;
    for (int k = 0; k < 4 && readable; ++k) {
      // strtoll sets errno on overflow but does not clear it, so it is reset before each
      // conversion. A code must fit and be consumed to its end.
      errno = 0;
      char* end = nullptr;
      *codes[k] = std::strtoll(f[static_cast<std::size_t>(k)].c_str(), &end, 10);
      readable = errno == 0 && end != f[static_cast<std::size_t>(k)].c_str() && *end == '\0';
    }
    char* end = nullptr;
    c.first_trait = std::strtod(f[4].c_str(), &end);
    if (!readable || end == f[4].c_str()) continue;
    cells.push_back(c);
    index.push_back(r);
  }
  std::vector<RecordSetAside> out;
  for (const cluster_data::MissingCell& m : cluster_data::missing_cells(cells))
    for (std::size_t k : m.records)
      out.push_back({index[k], {SetAsideKind::missing_data, cluster_data::missing_cell_reason(m)}});
  // The results come grouped by cell; sorting puts them back in record order.
  std::sort(out.begin(), out.end(), [](const RecordSetAside& a, const RecordSetAside& b) { return a.record < b.record; });
  return out;
}

namespace {

// Ties a role to the word used for it in messages and to the column names that users give it.
struct RoleNames {
  DesignRole role;
  std::string_view what;
  // As the help shows them; a header name matches one in any case, singular or plural.
  std::vector<std::string_view> names;
};

// The one list of the names that tell a design column, for the header check, the layouts that
// the header settles and the help.
const std::vector<RoleNames>& role_table() {
  // The lists overlap on purpose: "Year" names both a year and an environment, "Geno" both a
  // variety and a genotype. A name therefore has no single role, and callers ask whether it fits a
  // given one. The table is built at the first call and then shared.
  static const std::vector<RoleNames> table = {
      {DesignRole::variety, "variety", {"Var", "Vari", "Variety", "Cultivar", "Cv", "Geno", "Genotype"}},
      {DesignRole::year, "year", {"Year", "Yr", "Season"}},
      {DesignRole::location, "location", {"Loca", "Loc", "Location", "Site"}},
      {DesignRole::environment, "environment",
       {"Env", "Envir", "Environment", "Year", "Yr", "Season", "Loca", "Loc", "Location", "Site"}},
      {DesignRole::treatment, "treatment", {"Trt", "Treat", "Treatment", "Trmt"}},
      {DesignRole::block, "block", {"Blk", "Block", "Rep", "Replication", "Replicate"}},
      {DesignRole::female, "female parent", {"Female", "Fem", "Mother", "Dam"}},
      {DesignRole::male, "male parent", {"Male", "Father", "Sire"}},
      {DesignRole::generation, "generation", {"Generation", "Gen", "Cross"}},
      {DesignRole::dam, "dam", {"Dam", "Female", "Mother"}},
      {DesignRole::sire, "sire", {"Sire", "Male", "Father"}},
      {DesignRole::sex, "sex", {"Sex"}},
      {DesignRole::entry, "accession", {"Entry", "Accession"}},
      {DesignRole::individual, "individual", {"Id", "Individual", "Ind"}},
      {DesignRole::genotype, "genotype", {"Geno", "Genotype", "Line", "Entry", "Var", "Variety", "Ril", "Individual",
                                          "Id", "Dh", "Family", "Clone"}},
      {DesignRole::gene, "gene", {"Gene"}},
      {DesignRole::array, "array", {"Array", "Chip", "Slide"}},
      {DesignRole::factor, "factor", {}},
      {DesignRole::dye, "dye", {"Dye"}},
      {DesignRole::replication, "replication", {"Rep", "Replication", "Replicate"}},
  };
  return table;
}

// The singular forms a lower-case name may be the plural of: "sites" site, "crosses" cross,
// "varieties" variety.
std::vector<std::string> singulars(const std::string& n) {
  // The name itself stays in the list, and forms that are no words, such as "crosse" from
  // "crosses", do no harm because they are only compared with known names.
  std::vector<std::string> forms = {n};
  // The name must be longer than the ending, so no form comes out empty.
  auto ends = [&](std::string_view tail) { return n.size() > tail.size() && n.ends_with(tail); };
  if (ends("s")) forms.push_back(n.substr(0, n.size() - 1));
  if (ends("es")) forms.push_back(n.substr(0, n.size() - 2));
  if (ends("ies")) forms.push_back(n.substr(0, n.size() - 3) + "y");
  return forms;
}

const RoleNames& role_names(DesignRole role) {
  for (const auto& r : role_table())
    if (r.role == role) return r;
  // A role without an entry gets the first row, variety, so the returned reference is valid in
  // that case too.
  return role_table().front();
}

std::string layout_line(const HeaderLayout& layout) {
  std::string line;
  for (const auto& c : layout.design) line += (line.empty() ? "" : " ") + c.name;
  // Joins the design names and the text for the further columns, as an example header for the
  // messages.
  return line + " " + layout.further;
}

std::string layout_of(const HeaderLayout& layout) {
  return "the " + (layout.model.empty() ? layout.group : layout.model) + " layout";
}

}  // namespace

std::string_view RoleText(DesignRole role) { return role_names(role).what; }

// Case, a trailing "." or ":" and plural endings are ignored: "Yr." and "Years" both name the year
// role.
bool NamesRole(std::string_view name, DesignRole role) {
  std::string n = lower_ascii(name);
  while (!n.empty() && (n.back() == '.' || n.back() == ':')) n.pop_back();
  // Single letters never match, so a trait headed with one letter is not taken for a design
  // column.
  if (n.size() < 2) return false;
  for (const std::string& form : singulars(n))
    for (std::string_view known : role_names(role).names)
      if (form.size() >= 2 && form == lower_ascii(known)) return true;
  return false;
}

std::string RoleNamesText(DesignRole role) {
  std::string text;
  for (std::string_view known : role_names(role).names) text += (text.empty() ? "" : ", ") + std::string(known);
  return text;
}

std::string CheckHeaderFields(const std::string& data_path, const std::vector<std::string>& header,
                              const HeaderLayout& layout) {
  const auto& design = layout.design;
  // A layout that lists no design columns has nothing to compare, so the header passes.
  if (design.empty()) return "";
  std::size_t columns = header.size();
  const std::string help = "verdane-run " + layout.group + " --help";
  // Tests how the field begins, so that a variant such as ";;" is caught and reported instead of
  // being counted as a trait.
  if (layout.closing_field && columns > 0 && header.back().rfind(';', 0) == 0) {
    // The programs take the closing field as ";" alone, in the header and in every record.
    if (header.back() != ";")
      return texts::HeaderClosingVariant(data_path, columns, header.back(), layout_line(layout), help);
    // The closing field is left out of the column count for all the tests that follow.
    --columns;
  }
  // Several design columns, all under the user's own names: the user chose names of their own for
  // the design, and a design name among the traits is a trait's. (A single design column under an
  // own name is no such sign: "Height Entry" is the entry column after a trait.)
  bool own_names = design.size() > 1;
  // Each field in the design area is compared with every role of the layout, present or absent,
  // and not just with the role of its place. One familiar name is enough to clear the flag: "Plot
  // Blk Height" under a two-column layout with a block is not treated as a user's own naming.
  for (std::size_t i = 0; i < design.size() && i < columns; ++i) {
    for (const auto& d : design) own_names = own_names && !NamesRole(header[i], d.role);
    for (DesignRole role : layout.absent) own_names = own_names && !NamesRole(header[i], role);
  }
  // A field named as another design column of the layout than the one in its place.
  for (std::size_t i = 0; i < columns; ++i) {
    if (i < design.size() && NamesRole(header[i], design[i].role)) continue;
    if (i >= design.size() && own_names) continue;
    // With the layout Env Blk Geno and the header "Blk Env Geno T1", field 1 names the block role,
    // whose place is 2, and is reported as out of place. The first such field ends the check.
    for (std::size_t j = 0; j < design.size(); ++j) {
      if (j == i || !NamesRole(header[i], design[j].role)) continue;
      // A trait named like a design column that stands in its own place shifts nothing.
      if (i >= design.size() && NamesRole(header[j], design[j].role)) continue;
      // Past the design columns the field stands where a trait belongs, which calls for a
      // different message from two design columns in the wrong order.
      if (i >= design.size())
        return texts::TraitNamedLikeDesign(data_path, i + 1, header[i], std::string(RoleText(design[j].role)),
                                           layout_of(layout), j + 1, j < columns ? header[j] : "", layout.value,
                                           layout_line(layout), help);
      const std::string here = "its " + std::string(RoleText(design[i].role)) + " column (" + design[i].name + ")";
      return texts::HeaderColumnOutOfPlace(data_path, i + 1, header[i], std::string(RoleText(design[j].role)),
                                           layout_of(layout), j + 1, here, layout_line(layout), help);
    }
  }
  // A design column of the group that this layout lacks (the options chose another layout).
  for (std::size_t i = 0; i < columns; ++i) {
    // With block switched off and the header "Env Geno Blk T1 ;", the third field names a role the
    // layout lacks and is reported as column 3.
    if (i < design.size() && NamesRole(header[i], design[i].role)) continue;
    if (i >= design.size() && own_names) continue;
    for (DesignRole role : layout.absent)
      if (NamesRole(header[i], role))
        return texts::HeaderColumnNotInLayout(data_path, i + 1, header[i], std::string(RoleText(role)), layout_of(layout),
                                              layout_line(layout), help);
  }
  // At least one trait must follow the design columns. This comes last so that a misplaced or
  // surplus column, which explains more, is reported first.
  if (columns < design.size() + 1) {
    std::string named;
    for (std::size_t i = 0; i < columns; ++i) named += (named.empty() ? "" : " ") + header[i];
    return texts::HeaderTooShort(data_path, columns, named, layout_of(layout), design.size(), layout.value,
                                 layout_line(layout), help);
  }
  return "";
}

std::string CheckDataHeader(const std::string& data_path, const HeaderLayout& layout) {
  LineReader in;
  in.accept_nul_bytes();
  // A file that cannot be opened, or has no line, passes here without a message; SplitDataLines
  // raises the error for both.
  if (!in.open(data_path)) return "";
  RefuseNonTextData(data_path);  // a header of UTF-16 or binary bytes names no columns
  std::string line;
  if (!in.next(line)) return "";
  const std::vector<std::string> header = SplitFields(line);
  // Every group's programs would take the first record for the names.
  if (holds_numbers_only(header)) return std::string(kHeaderMissing) + " (" + in.where() + ").";
  return CheckHeaderFields(data_path, header, layout);
}

// Copies bytes as they are, line ends included, without judging records.
void CopyDataFile(const std::string& from, const std::string& to) {
  std::ifstream in(from, std::ios::binary);
  if (!in) throw RunError(texts::CantOpenData(from, std::strerror(errno)));
  RefuseNonTextData(from);
  TextOut out(to);
  char buffer[65536];
  while (in) {
    // The last read usually comes up short and ends the loop, but gcount still tells how many
    // bytes arrived: 70000 bytes are written as 65536 and then 4464.
    in.read(buffer, sizeof buffer);
    out.write(std::string_view(buffer, static_cast<std::size_t>(in.gcount())));
  }
  // Tells a read error from the normal end of the file, and does so before the commit, so a
  // partial copy is not committed.
  if (in.bad()) throw RunError(texts::CantReadData(from));
  out.commit();
}

// Counts non-blank lines below the header without checking their fields, so lines that a split
// would set aside are included. A file without a header line gives 0.
int CountLinesAfterHeader(const std::string& data_path) {
  LineReader in;
  in.accept_nul_bytes();
  if (!in.open(data_path)) throw RunError(texts::CantOpenData(data_path, std::strerror(errno)));
  RefuseNonTextData(data_path);
  std::string line;
  int count = 0;
  if (!in.next(line)) return 0;
  while (in.next(line))
    if (!is_blank(line)) ++count;
  return count;
}

}  // namespace verdane::frontend
