// verdane-run: one analysis of the Method menu without the window. The same method groups, option
// records and chains as the dialogs; the programs share this terminal.
#include <atomic>
#include <csignal>
#include <cstdio>
#include <exception>
#include <string>
#include <vector>

#include "frontend/core/command_line.h"
#include "platform/fail.h"
#include "platform/process.h"

using namespace verdane;
using namespace verdane::frontend;

namespace {

// Ctrl-C or a termination request cancels the running program; the run then still removes its
// working directory and leaves the files beside the data as they were.
std::atomic<bool> cancel_requested{false};
extern "C" void request_cancel(int) { cancel_requested = true; }

// The programs' console: their output passes through the runner, which thus knows whether the last
// line is finished (a question answered from the options leaves it open) before it writes its own.
class RunnerConsole : public ProcessConsole {
 public:
  int input_fd() const override { return -1; }   // nothing is read from the user's terminal
  int output_fd() const override { return -1; }  // piped to write_output
  void write_output(std::string_view text) override {
    if (text.empty()) return;
    terminal_.write_output(text);
    at_line_start_ = text.back() == '\n';
  }
  void write_error(std::string_view text) override { terminal_.write_error(text); }
  // One line of the runner's own, on a line of its own.
  void line(const std::string& text) {
    if (!at_line_start_) terminal_.write_output("\n");
    terminal_.write_output(text + "\n");
    at_line_start_ = true;
  }

 private:
  TerminalConsole terminal_;
  bool at_line_start_ = true;
};

void cancel_on_signals() {
  struct sigaction action {};
  action.sa_handler = request_cancel;
  sigemptyset(&action.sa_mask);
  sigaction(SIGINT, &action, nullptr);
  sigaction(SIGTERM, &action, nullptr);
  sigaction(SIGHUP, &action, nullptr);
}

}  // namespace

int main(int argc, char** argv) {
  RunCommand command;
  if (std::string error = ParseRunCommand(std::vector<std::string>(argv + 1, argv + argc), command); !error.empty())
    fail(error);
  if (command.help) {
    std::fputs(RunHelpText(command.help_group, HelpPagesDirectory(executable_directory())).c_str(), stdout);
    return 0;
  }
  auto group = command.group->make();
  RunnerConsole console;
  RunContext context;
  context.program_dir = command.bin_dir.empty() ? executable_directory() : command.bin_dir;
  context.console = &console;
  context.note = [&console](std::string_view line) { console.line("verdane-run: " + std::string(line)); };
  context.cancel = &cancel_requested;
  context.feed_answers = true;  // the programs' questions are answered from the options
  context.summary_lines = {"", OptionsGivenLine(command)};
  if (!command.settled.empty()) context.summary_lines.push_back(command.settled);
  cancel_on_signals();
  RunOutcome outcome;
  try {
    outcome = RunMethodCommand(*group, command.model_index, command.records, command.data_file, context);
  } catch (const std::exception& refused) {  // RunError, or no working directory
    fail(refused.what());
  }
  if (!command.settled.empty()) console.line(command.settled);
  for (const auto& result : outcome.result_files) console.line("Result: " + result);
  for (const auto& other : outcome.other_files) console.line("Also written: " + other);
  if (!outcome.summary_path.empty()) console.line("Summary: " + outcome.summary_path);
  if (!outcome.rejected_path.empty()) console.line("Rejected lines: " + outcome.rejected_path);
  if (!outcome.ok) fail(outcome.failure);
  return 0;
}
