// Starting the suite's console programs: an argument vector (never a shell), a private working
// directory per chain, the exit status read back, the console connected through an interface so
// that a terminal program passes its own terminal on and a window can show a console pane.
#pragma once

#include <atomic>
#include <functional>
#include <string>
#include <string_view>
#include <vector>

namespace verdane {

// Where a started program's console goes.
class ProcessConsole {
 public:
  virtual ~ProcessConsole() = default;
  // Descriptor the program reads as standard input; -1 gives it an empty input (/dev/null).
  virtual int input_fd() const = 0;
  // Descriptor the program writes its standard output to; -1 means the output is piped to write_output.
  virtual int output_fd() const { return -1; }
  virtual void write_output(std::string_view text) = 0;
  // The program's standard error, always piped (the runner keeps its tail for the failure message).
  virtual void write_error(std::string_view text) = 0;
};

// The caller's own terminal: input and output are inherited, error lines are passed on to stderr.
class TerminalConsole : public ProcessConsole {
 public:
  int input_fd() const override { return 0; }
  int output_fd() const override { return 1; }
  void write_output(std::string_view text) override;
  void write_error(std::string_view text) override;
};

// A console with answers given in advance and everything the programs print kept in memory.
class ScriptedConsole : public ProcessConsole {
 public:
  explicit ScriptedConsole(std::string answers = "");
  ~ScriptedConsole() override;
  ScriptedConsole(const ScriptedConsole&) = delete;
  ScriptedConsole& operator=(const ScriptedConsole&) = delete;
  int input_fd() const override;  // a fresh read position on the answers for every program
  void write_output(std::string_view text) override { output_.append(text); }
  void write_error(std::string_view text) override { error_.append(text); }
  const std::string& output() const { return output_; }
  const std::string& error() const { return error_; }

 private:
  std::string answers_;
  mutable int fd_ = -1;
  std::string output_;
  std::string error_;
};

struct ProcessResult {
  bool started = false;     // false: the program could not be started (see start_error)
  bool cancelled = false;   // the caller cancelled the program (see ProcessControl)
  int exit_status = -1;     // valid when started and not killed by a signal
  int signal = 0;           // the signal that ended the program, 0 when it exited
  std::string start_error;  // why it could not be started
  std::string error_tail;   // the last lines the program wrote to its standard error

  bool ok() const { return started && !cancelled && signal == 0 && exit_status == 0; }
  // "exit status 1", "killed by signal 9", "could not be started: ...", "was cancelled"
  std::string describe() const;
};

// Runs program (a path; a relative one is taken from the caller's directory) with args in
// working_dir and waits for it to end.
ProcessResult run_program(const std::string& program, const std::vector<std::string>& args,
                          const std::string& working_dir, ProcessConsole& console);

// How a caller may end a running program from another thread (or a signal handler): it sets
// *cancel to true; the runner then sends the program SIGTERM and, when it has not ended after
// grace_ms, SIGKILL, and reports the program as cancelled. A flag already set when run_program is
// called starts nothing. on_start receives the program's process id once it runs (on the
// runner's thread), for a caller that wants to signal the program itself.
struct ProcessControl {
  const std::atomic<bool>* cancel = nullptr;
  std::function<void(int pid)> on_start;
  int grace_ms = 2000;
  std::vector<std::string> environment;  // "NAME=value" entries the program gets besides the caller's
};

ProcessResult run_program(const std::string& program, const std::vector<std::string>& args,
                          const std::string& working_dir, ProcessConsole& console, const ProcessControl& control);

// True when path names a regular file that may be executed.
bool is_executable_file(const std::string& path);

// A fresh private directory (mode 0700) under the system's temporary directory, removed with
// everything in it when the object goes away.
class PrivateWorkDir {
 public:
  // Throws std::runtime_error when it cannot be created.
  explicit PrivateWorkDir(std::string_view prefix = "verdane");
  ~PrivateWorkDir();
  PrivateWorkDir(const PrivateWorkDir&) = delete;
  PrivateWorkDir& operator=(const PrivateWorkDir&) = delete;
  const std::string& path() const { return path_; }

 private:
  std::string path_;
};

// The directory of the running executable (from /proc/self/exe), without a trailing "/".
std::string executable_directory();

}  // namespace verdane
