// Questions on the console: the prompt goes to stdout, the answer comes from stdin.
// End of input or an answer that is not what was asked is a failure, never a default answer.
#pragma once

#include <cstdio>
#include <string>
#include <string_view>
#include <utility>

namespace verdane {

// Set (to "1") in a program's environment by a caller that answers its questions in advance
// (verdane-run): the program then reads the answers as usual but shows no question, since nobody
// is there to read it.
inline constexpr char kAnswersGivenVariable[] = "VERDANE_ANSWERS_GIVEN";
bool answers_given();
// A question, or the lines that introduce questions, unless the answers are given in advance.
void show_question(std::string_view text, std::FILE* on = stdout);

// "%d": one whole number (leading blanks and line ends skipped).
int ask_int(std::string_view prompt);
// The same with the prompt shown on another stream.
int ask_int(std::string_view prompt, std::FILE* shown_on);
// "%d,%d": two whole numbers separated by a comma.
std::pair<int, int> ask_int_pair(std::string_view prompt);
// "%f": one number.
double ask_double(std::string_view prompt);
// The same with the prompt shown on another stream.
double ask_double(std::string_view prompt, std::FILE* shown_on);
// " %c": the next non-blank character.
char ask_char(std::string_view prompt);
// A whole line (without its end).
std::string ask_line(std::string_view prompt);
// The same with the prompt shown on another stream (some programs put a question on stderr).
std::string ask_line(std::string_view prompt, std::FILE* shown_on);
// A Y/N question answered by a whole line: yes only when the line starts with 'y' or 'Y' (an
// empty line is no); end of input is a failure.
bool ask_yes(std::string_view prompt, std::FILE* shown_on);
// Discards the rest of the current input line; end of input here is not an error.
void discard_input_line();

// One progress line on the standard error stream, flushed at once so that a reader of a pipe sees
// it while the program works. On a terminal the line is rewritten in place ("\r") and ended when
// last is true; elsewhere every line ends with "\n".
void progress_line(std::string_view text, bool last);

}  // namespace verdane
