/*
 * Asks questions on the console and turns the answers into values. The ask functions show their
 * prompt through show(), read stdin with scanf or getchar, and pass a failed read to no_answer(),
 * which ends the process through fail(). Number and character reads leave the rest of their line
 * in stdin, line end included, so a caller that next wants a whole line has to call
 * discard_input_line() first.
 */
#include "platform/console.h"

#include <cstdio>
#include <cstdlib>
#include <string>

#include <unistd.h>

#include "platform/fail.h"
#include "platform/language.h"

namespace verdane {
namespace {

void show(std::string_view prompt, std::FILE* on = stdout) { show_question(prompt, on); }

// Trims line ends and blanks around the prompt so that the message quotes it compactly: "\nHow
// many? " is reported as "How many?".
[[noreturn]] void no_answer(std::string_view prompt, bool end_of_input) {
  std::string question(prompt);
  while (!question.empty() && (question.front() == '\n' || question.front() == ' ')) question.erase(0, 1);
  while (!question.empty() && (question.back() == '\n' || question.back() == ' ')) question.pop_back();
  fail(std::string(end_of_input ? "End of input" : "Unreadable answer") + " at the console prompt \"" +
       question + "\"");
}

void check_scan(int got, int wanted, std::string_view prompt) {
  // scanf gives EOF when input ends before the first conversion. A pair answered "3" and then end
  // of input gives 1, so it counts as unreadable.
  if (got == EOF) no_answer(prompt, true);
  if (got != wanted) no_answer(prompt, false);
}

}  // namespace

bool answers_given() {
  const char* given = std::getenv(kAnswersGivenVariable);
  return given && std::string_view(given) == "1";
}

void show_question(std::string_view text, std::FILE* on) {
  if (answers_given()) return;
  std::fwrite(text.data(), 1, text.size(), on);
  // A prompt without a line end could stay in the stream's buffer while the program already waits
  // for the answer.
  std::fflush(on);
}

int language_from_args(int argc, char** argv) {
  for (int i = 1; i < argc; ++i) {
    std::string_view arg = argv[i];
    if (arg == "c" || arg == "C") return 1;
  }
  return 0;
}

int ask_int(std::string_view prompt) { return ask_int(prompt, stdout); }

int ask_int(std::string_view prompt, std::FILE* shown_on) {
  show(prompt, shown_on);
  int value = 0;
  check_scan(std::scanf("%d", &value), 1, prompt);
  return value;
}

std::pair<int, int> ask_int_pair(std::string_view prompt) {
  show(prompt);
  int first = 0, second = 0;
  // The blank before the comma admits "3 ,4", and "%d" itself skips blanks after it. "3 4" stops
  // at the missing comma with one conversion and fails.
  check_scan(std::scanf("%d ,%d", &first, &second), 2, prompt);
  return {first, second};
}

double ask_double(std::string_view prompt) { return ask_double(prompt, stdout); }

double ask_double(std::string_view prompt, std::FILE* shown_on) {
  show(prompt, shown_on);
  double value = 0;
  check_scan(std::scanf("%lf", &value), 1, prompt);
  return value;
}

char ask_char(std::string_view prompt) {
  show(prompt);
  char value = 0;
  check_scan(std::scanf(" %c", &value), 1, prompt);
  return value;
}

std::string ask_line(std::string_view prompt) { return ask_line(prompt, stdout); }

std::string ask_line(std::string_view prompt, std::FILE* shown_on) {
  show(prompt, shown_on);
  std::string line;
  int c;
  // Tells an empty line from the end of input: "\n" returns "", while end of input before the
  // first character fails. A last line without a line end is still an answer.
  bool any = false;
  while ((c = std::getchar()) != EOF) {
    any = true;
    if (c == '\n') break;
    line.push_back(static_cast<char>(c));
  }
  if (!any) no_answer(prompt, true);
  if (!line.empty() && line.back() == '\r') line.pop_back();
  return line;
}

bool ask_yes(std::string_view prompt, std::FILE* shown_on) {
  const std::string answer = ask_line(prompt, shown_on);
  return !answer.empty() && (answer[0] == 'y' || answer[0] == 'Y');
}

void discard_input_line() {
  int c;
  while ((c = std::getchar()) != EOF && c != '\n') {
  }
}

void progress_line(std::string_view text, bool last) {
  // Tested once for stderr (descriptor 2), the stream the progress is written to.
  static const bool terminal = ::isatty(2) == 1;
  std::string line;
  if (terminal) line.push_back('\r');
  line.append(text);
  if (!terminal || last) line.push_back('\n');
  std::fflush(stdout);  // what the program printed before the progress comes first
  std::fwrite(line.data(), 1, line.size(), stderr);
  std::fflush(stderr);
}

}  // namespace verdane
