/*
 * Words the messages and summary lines of a run from the values its callers hand over. The
 * functions keep no state and do not test the condition they report: the caller has found the
 * fault and chooses the function, which at most adapts the wording to an empty argument or a
 * number. The message builders return a new string with the arguments set in as they stand, so
 * these must fit the grammar around them. The lookups by number go through pick() and return views
 * of string literals, which stay valid for the whole run.
 */
#include "frontend/core/texts.h"

namespace verdane::frontend::texts {
namespace {

// The returned view points to a string literal, not into the table, so it outlives the temporary
// list that the caller builds.
std::string_view pick(std::initializer_list<std::string_view> table, int index) {
  // A number outside the table gives an empty text instead of a read past its end: with four
  // entries, 0 to 3 find a text, while -1 and 4 give "". The caller gets no other sign of a wrong
  // number.
  if (index < 0 || index >= static_cast<int>(table.size())) return "";
  return table.begin()[index];
}

}  // namespace

std::string CantOpenData(const std::string& path, const std::string& why) {
  return "Can't open data file " + path + ": " + why;
}
std::string CantReadData(const std::string& path) { return "Can't read data file " + path; }
std::string EmptyData(const std::string& path) {
  return "The data file " + path + " is empty: it has no header line.";
}
std::string NoRecord(const std::string& path) { return "Data file " + path + " holds no record."; }
// group is set into the command "verdane-run GROUP --help" as well as into the sentence, so it
// must be the name typed there, not a title. first closes the message and gets its full stop here,
// so it comes without one.
std::string NoRecordAccepted(const std::string& path, const std::string& group, const std::string& first) {
  return "No line of the data file " + path + " is a record of the " + group +
         " layout (see verdane-run " + group + " --help or the help page on data files), so nothing was started; " +
         first + ".";
}
// Both column numbers are printed as given, so they must already count from 1. role stands before
// the word "column" and here after "is": with column 2, name Blk, role "block" and layout_column
// 3, the text reads "column 2 is named Blk, the block column, which ... has in column 3; column 2
// is ...", and here completes it with what the layout expects in that place.
std::string HeaderColumnOutOfPlace(const std::string& path, std::size_t column, const std::string& name,
                                   const std::string& role, const std::string& layout, std::size_t layout_column,
                                   const std::string& here, const std::string& layout_line, const std::string& help) {
  return "Data file " + path + ", line 1 (the header): column " + std::to_string(column) + " is named " + name +
         ", the " + role + " column, which " + layout + " has in column " + std::to_string(layout_column) +
         "; column " + std::to_string(column) + " is " + here +
         ". A design column is missing or out of place, and the columns would be read as other columns than "
         "they are. The layout is \"" + layout_line + "\" (name the columns as you like, in this order); see " + help +
         ".";
}
// Differs from the out-of-place message in that there is no right column number to give: the
// layout lacks the role altogether, so the remedy is other options or another name.
std::string HeaderColumnNotInLayout(const std::string& path, std::size_t column, const std::string& name,
                                    const std::string& role, const std::string& layout, const std::string& layout_line,
                                    const std::string& help) {
  return "Data file " + path + ", line 1 (the header): column " + std::to_string(column) + " is named " + name +
         ", the " + role + " column, which " + layout +
         " does not have (as the options stand), so it would be read as another column than it is. The layout is \"" +
         layout_line + "\": give the options of a layout with that column, or rename it if it is not one; see " +
         help + ".";
}
// The name alone cannot settle whether the column is a trait or a misplaced design column, so the
// message gives the remedy for both cases. value is a singular noun that follows "a" and also
// stands before "columns", as "trait" does.
std::string TraitNamedLikeDesign(const std::string& path, std::size_t column, const std::string& name,
                                 const std::string& role, const std::string& layout, std::size_t layout_column,
                                 const std::string& own, const std::string& value, const std::string& layout_line,
                                 const std::string& help) {
  return "Data file " + path + ", line 1 (the header): column " + std::to_string(column) + " is named " + name +
         ", like the " + role + " column, which " + layout + " has in column " + std::to_string(layout_column) +
         (own.empty() ? std::string() : " (named " + own + " here)") + ", but it stands among the " + value +
         " columns: it may be a " + value + " or the " + role + " column out of place. If it is a " + value +
         ", give it another name (a " + value +
         " may bear a design column's name where several design columns all bear names of your own); if it is the " +
         role + " column, put it in column " + std::to_string(layout_column) + ". The layout is \"" + layout_line +
         "\"; see " + help + ".";
}
// layout_line is the layout as the user should type it; it is quoted, while name is printed bare,
// so a header ending in ";;" gives "is ;;, where the closing field is ";" alone".
std::string HeaderClosingVariant(const std::string& path, std::size_t column, const std::string& name,
                                 const std::string& layout_line, const std::string& help) {
  return "Data file " + path + ", line 1 (the header): its last field, column " + std::to_string(column) + ", is " +
         name + ", where the closing field is \";\" alone, in the header and at the end of every record. Write "
         "\";\" there (or leave the closing field out of the header and the records). The layout is \"" +
         layout_line + "\"; see " + help + ".";
}
// columns ends a sentence and options is the object of "give", so both come without a full stop.
// The three name lists are the spellings that would have settled the layout, passed in so that the
// message agrees with the check that uses them.
std::string QtlLayoutNotTold(const std::string& columns, const std::string& options, const std::string& environment_names,
                             const std::string& block_names, const std::string& genotype_names) {
  return "The header does not tell the QTL layout: " + columns +
         ". Say which design columns the data have: give " + options +
         " (--environment-effect yes: column 1 holds environment codes; --block-effect yes: the next column holds "
         "block codes; the genotype column follows). The header tells the layout only where its first columns "
         "are named as such, in any case, singular or plural: the environment " + environment_names +
         "; the block " + block_names + "; the genotype " + genotype_names + ". See verdane-run qtl --help.";
}
std::string QtlLayoutFromHeader(const std::string& columns, const std::string& options) {
  return "Layout from the header : " + columns + " (as " + options + ").";
}
// column is expected in the form "column 4 (Block)", number first and header name in parentheses,
// because the text uses it both whole and cut short.
std::string QtlColumnAfterGenotype(const std::string& column, const std::string& role, const std::string& genotype,
                                   const std::string& layout) {
  // The advice to rename needs the column without its present name, so the text is cut at the
  // first " (": "column 4 (Block)" becomes "column 4". Without such a parenthesis find gives npos
  // and the whole text is used.
  return "The columns are out of order: " + column + " is named as the " + role + ", but it stands after the genotype in " +
         genotype + ". " + layout + ". The QTL layout is [environment] [block] genotype, the traits, then \";\": put the " +
         role + " column before the genotype column, or give " + column.substr(0, column.find(" (")) +
         " another name if it holds a trait. See verdane-run qtl --help.";
}
// The counts choose singular or plural: columns 1 and design 3 give "1 column" and "3 design
// columns", and 0 takes the plural too. value gets a plain "s" in the last part, so it must be a
// noun that forms its plural that way.
std::string HeaderTooShort(const std::string& path, std::size_t columns, const std::string& named,
                           const std::string& layout, std::size_t design, const std::string& value,
                           const std::string& layout_line,
                           const std::string& help) {
  return "Data file " + path + ", line 1 (the header): it names " + std::to_string(columns) + " column" +
         (columns == 1 ? "" : "s") + (named.empty() ? std::string() : " (" + named + ")") + ", but " + layout +
         " has " + std::to_string(design) + " design column" + (design == 1 ? "" : "s") +
         " and then at least one " + value + " column. A design column or the " + value + "s are missing. The layout is \"" +
         layout_line + "\"; see " + help + ".";
}
// limit and fitting are separate because the run adds to the name: a data file name may be within
// limit and still lead to a file name that is not. fitting is the length that leaves room for the
// longest of them, worked out by the caller.
std::string NameTooLong(const std::string& path, std::size_t length, const std::string& longest,
                        std::size_t longest_length, std::size_t limit, std::size_t fitting) {
  std::string text = "The name of the data file " + path + " is too long: ";
  // The data file's own name is blamed first, and longest is then not mentioned. With a limit of
  // 255, a length of 260 reports 260 characters; a length of 252 with a longest_length of 257
  // reports the derived name and its 257 characters.
  if (length > limit)
    text += "it has " + std::to_string(length) + " characters";
  else
    text += "the run names its file " + longest + " after it, " + std::to_string(longest_length) + " characters";
  return text + ", and a file name may have at most " + std::to_string(limit) +
         ". Give the data file a name of at most " + std::to_string(fitting) + " characters.";
}
// The path is printed with its line break in it, so the message may run over more lines than the
// break written here.
std::string PathRefused(const std::string& path) {
  return "The direction of the file is not accepted: " + path +
         "\nIts name holds a line break, which the programs' parameter files cannot carry; rename the file or "
         "its folder.";
}

std::string NotDelivered(const std::string& program) {
  return "This analysis needs the program " + program +
         ", which is not part of this suite; nothing was started.";
}
// Unlike NotDelivered, this is for a program that was looked for in a folder, so dir tells the
// user where it should be.
std::string ProgramMissing(const std::string& program, const std::string& dir) {
  return "This analysis needs the program " + program + ", which is not in " + dir +
         "; nothing was started.";
}
std::string NameCollision(std::string_view what, const std::string& path, const std::string& other) {
  // what is a string_view, which operator+ does not join to a string, hence the conversions. It
  // follows "The" and "the", so it comes without an article.
  return "The " + std::string(what) + " " + path + " has the name of a file that this analysis writes or deletes (" +
         other + "); give the " + std::string(what) + " another name.";
}
// Here the two names may look unrelated, since a link or a second name joins them; the text
// therefore explains the link and advises a copy, as renaming would still leave the same file.
std::string SameFileCollision(std::string_view what, const std::string& path, const std::string& other) {
  return "The " + std::string(what) + " " + path + " is the file " + other +
         " that this analysis writes (through a link or under a second name), so the run would replace it; give "
         "the analysis a copy of it under another name.";
}
std::string CantPublish(const std::string& target, const std::string& why) {
  return "Can't put " + target + " beside the data file: " + why + ".";
}
// The two cases leave different things behind: without a backup the new file is still in place,
// with one the user needs its name to get the earlier content back.
std::string NotPutBack(const std::string& target, const std::string& backup) {
  if (backup.empty()) return "The new " + target + " could not be removed again: it is this run's.";
  return target + " could not be put back: its earlier version is kept as " + backup + ".";
}
// how continues the sentence after the program's name, and tail is the end of its output. tail
// should come without a closing newline: its last line would otherwise be empty and no reason
// would stand in the first line.
std::string ProgramFailed(const std::string& program, const std::string& how, const std::string& tail) {
  // The program's own last message leads, so that a one-line view (a status bar) shows the reason.
  const std::size_t last_end = tail.find_last_of('\n');
  // For the tail "reading\nno room \r" this takes "no room \r", and the loop below trims it to "no
  // room". A tail without a newline is taken whole.
  std::string last = last_end == std::string::npos ? tail : tail.substr(last_end + 1);
  while (!last.empty() && (last.back() == ' ' || last.back() == '\r')) last.pop_back();
  std::string text = "The program " + program + " " + how + (last.empty() ? "" : ": " + last) +
                     "\nThe analysis stopped there; the files beside the data file were left as they were.";
  // A tail of one line already stands in the first line of the message, so it is repeated only
  // when there are earlier lines to show.
  if (tail.find('\n') != std::string::npos) text += "\nIts last messages:\n" + tail;
  return text;
}

std::string RunCancelled(const std::string& program) {
  return "The run was cancelled while " + program +
         " ran; the analysis stopped there and the files beside the data file were left as they were.";
}

// The order must follow SetAsideKind, whose value is the index: 4, no_closing_field, gives the
// text on the closing ";". A new kind needs its text at the same position, or the later kinds get
// the wrong reason. Each text is a fragment that goes between "observation" and "has been
// deleted".
std::string_view SetAsideText(int kind) {
  return pick({"containing missing data", "with a decimal comma", "with a letter code",
               "with more fields than the header", "without the closing \";\" of the header",
               "with a sign where none is allowed", "with a design code that is not a whole number",
               "with a value that is not a number"},
              kind);
}

// Two runs of five in the same order, A, AD, AD-AA, ADM, ADMP: 0 to 4 with fixed and 5 to 9 with
// random environment effects. The random form of a model is thus its fixed number plus 5: AD-AA is
// 2 and 7.
std::string_view AgronomyModelSentence(int model) {
  return pick({"A model with fixed environment effect(s) for agronomic traits.",
               "AD model with fixed environment effect(s) for agronomic traits.",
               "AD-AA model with fixed environment effect(s) for agronomic traits.",
               "ADM model with fixed environment effect(s) for agronomic traits.",
               "ADMP model with fixed environment effect(s) for agornomic traits.",
               "A model with random environment effects for agronomic traits.",
               "AD model with random environment effects for agronomic traits.",
               "AD-AA model with random environment effects for agronomic traits.",
               "ADM model with random environment effects for agronomic traits.",
               "ADMP model with random environment effects for agronomic traits."},
              model);
}

// The same scheme with two models: 0 and 1 are Sex and SexM with fixed environment effects, and
// adding 2 gives the random form, so 3 is SexM with random effects.
std::string_view AnimalModelSentence(int model) {
  return pick({"Sex model with fixed environment effect(s) for animal traits.",
               "SexM model with fixed environment effect(s) for animal traits.",
               "Sex model with random environment effects for animal traits.",
               "SexM model with random environment effects for animal traits."},
              model);
}

// A plain list of six, 0 to 5, without the fixed and random halves of the two tables above.
std::string_view SeedModelSentence(int model) {
  return pick({"3nADM model for seed traits.", "GoGe model for seed traits.", "2nGoCGm model for seed traits.",
               "3nGoCGm model for seed traits.", "GoGeGm model for seed traits.", "GoGeCGm model for seed traits."},
              model);
}

// These texts bring their own "Model: " head, so they make a whole line and need no head before
// them. Adding 2 gives the "R" form: 1 is Treat and 3 is TreatR.
std::string_view TrialModelLine(int model) {
  return pick({"Model: Test Model", "Model: Treat Model", "Model: TestR Model", "Model: TreatR Model"}, model);
}

// Groups count from 1, unlike the other numbers here, hence the subtraction: group 1 reads entry 0
// and group 3 entry 2, while group 0 becomes -1 and gives "".
std::string_view ClusterGroupText(int group) {
  return pick({"For Variety, and (Year && Location).", "For Year, and (Variety && Location).",
               "For Location, and (Variety && Year)."},
              group - 1);
}

std::string_view SamplingText(int method) {
  return pick({"Random sampling.", "Preferred sampling.", "Deviation sampling."}, method);
}

// The position is the rule's number, 3 being "Centroid Method.", so an entry put in anywhere but
// at the end would rename the rules after it.
std::string_view LinkageRuleText(int rule) {
  return pick({"Single Linkage.", "Complete Linkage.", "Median Method.", "Centroid Method.",
               "Unweighted Pair-group Average.", "Weighted Pair-group Average.", "Flexiable-beta Method.",
               "Ward's Method."},
              rule);
}

}  // namespace verdane::frontend::texts
