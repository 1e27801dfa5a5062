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
// intermediates and working directory and marks its summary as failed.
std::atomic<bool> cancel_requested{false};
extern "C" void request_cancel(int) { cancel_requested = true; }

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
  TerminalConsole terminal;
  RunContext context;
  context.program_dir = command.bin_dir.empty() ? executable_directory() : command.bin_dir;
  context.console = &terminal;
  context.note = [](std::string_view line) { std::printf("verdane-run: %.*s\n", int(line.size()), line.data()); };
  context.cancel = &cancel_requested;
  context.feed_answers = true;  // the programs' questions are answered from the options
  cancel_on_signals();
  RunOutcome outcome;
  try {
    outcome = RunMethodCommand(*group, command.model_index, command.records, command.data_file, context);
  } catch (const std::exception& refused) {  // RunError, or no working directory
    fail(refused.what());
  }
  for (const auto& result : outcome.result_files) std::printf("Result: %s\n", result.c_str());
  if (!outcome.summary_path.empty()) std::printf("Summary: %s\n", outcome.summary_path.c_str());
  if (!outcome.rejected_path.empty()) std::printf("Rejected lines: %s\n", outcome.rejected_path.c_str());
  if (!outcome.ok) fail(outcome.failure);
  return 0;
}
