/*
 * Runs one program to its end with fork and execve and turns the way it ended into a
 * ProcessResult. Argument and environment arrays are built before the fork, because the child may
 * make only async-signal-safe calls: it sets up descriptors 0 to 2, execs, and sends back an errno
 * when a step fails. The parent learns from that report whether the program runs, then takes turns
 * at passing pipe data to the console, looking at the cancel flag and calling waitpid. A last read
 * without waiting collects what is still in the pipes.
 */
#include "platform/process.h"

#include <cerrno>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <stdexcept>
#include <system_error>

#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

namespace verdane {
namespace {

constexpr std::size_t kTailBytes = 4096;
constexpr int kTailLines = 12;

// One write may take only part of the text, so the rest is sent again until nothing is left.
void write_all(int fd, std::string_view text) {
  while (!text.empty()) {
    ssize_t n = ::write(fd, text.data(), text.size());
    if (n < 0) {
      if (errno == EINTR) continue;
      return;  // the terminal went away; nothing sensible is left to do with the text
    }
    text.remove_prefix(static_cast<std::size_t>(n));
  }
}

// Each round moves pos back to the previous newline; after 12 rounds it is the one before the 12th
// line from the end, and the text up to it is erased. Of 13 lines only the first is dropped; with
// 12 or fewer the search runs out, pos becomes 0 and all lines stay.
std::string last_lines(const std::string& text) {
  std::string tail = text;
  while (!tail.empty() && (tail.back() == '\n' || tail.back() == '\r' || tail.back() == ' '))
    tail.pop_back();
  std::size_t pos = tail.size();
  for (int lines = 0; lines < kTailLines && pos > 0; ++lines) {
    std::size_t nl = tail.rfind('\n', pos - 1);
    if (nl == std::string::npos) {
      pos = 0;
      break;
    }
    pos = nl;
  }
  if (pos > 0) tail.erase(0, pos + 1);
  while (!tail.empty() && (tail.front() == '\n' || tail.front() == '\r')) tail.erase(0, 1);
  return tail;
}

// Owns both ends. A closed end becomes -1, so the destructor cannot close a number that has since
// been given to another file.
struct Pipe {
  int read = -1;
  int write = -1;
  bool open() {
    int fds[2];
    // Close-on-exec keeps the pipe ends out of the started program; the copies that dup2 puts on 0
    // to 2 do not inherit the flag and stay open.
    if (::pipe2(fds, O_CLOEXEC) != 0) return false;
    read = fds[0];
    write = fds[1];
    return true;
  }
  void close_read() {
    if (read >= 0) ::close(read);
    read = -1;
  }
  void close_write() {
    if (write >= 0) ::close(write);
    write = -1;
  }
  ~Pipe() {
    close_read();
    close_write();
  }
};

// In the child, after fork: only async-signal-safe calls. Reports errno through report_fd.
[[noreturn]] void exec_child(const char* program, char* const* argv, char* const* envp, const char* dir, int in_fd,
                             int out_fd, int err_fd, int report_fd) {
  // Holds the first failure. Every later step is skipped once it is set, so the program is never
  // started in the wrong directory or with a wrong descriptor.
  int err = 0;
  if (::chdir(dir) != 0) err = errno;
  if (!err && in_fd < 0) {
    in_fd = ::open("/dev/null", O_RDONLY);
    if (in_fd < 0) err = errno;
  }
  if (!err && ::dup2(in_fd, 0) < 0) err = errno;
  if (!err && ::dup2(out_fd, 1) < 0) err = errno;
  if (!err && ::dup2(err_fd, 2) < 0) err = errno;
  if (!err) {
    ::execve(program, argv, envp);
    err = errno;
  }
  // Reached only when a step failed, since a successful execve does not return.
  ssize_t ignored = ::write(report_fd, &err, sizeof err);
  (void)ignored;
  ::_exit(127);
}

}  // namespace

void TerminalConsole::write_output(std::string_view text) { write_all(1, text); }
void TerminalConsole::write_error(std::string_view text) { write_all(2, text); }

ScriptedConsole::ScriptedConsole(std::string answers) : answers_(std::move(answers)) {}

ScriptedConsole::~ScriptedConsole() {
  if (fd_ >= 0) ::close(fd_);
}

// The child shares the file offset with this descriptor, so a file already read by one program
// would be at its end for the next; each call therefore makes a new one. It also closes the
// descriptor returned before. On failure -1 is returned, which run_program treats as empty input.
int ScriptedConsole::input_fd() const {
  if (fd_ >= 0) ::close(fd_);
  fd_ = -1;
  // The answers sit in an unlinked temporary file, so a program may read them at its own pace.
  char name[] = "/tmp/verdane-answers-XXXXXX";
  int fd = ::mkostemp(name, O_CLOEXEC);  // the programs see the answers on standard input only
  if (fd < 0) return -1;
  ::unlink(name);
  // Writing leaves the offset at the end of the answers, hence the rewind before the descriptor is
  // handed out.
  write_all(fd, answers_);
  ::lseek(fd, 0, SEEK_SET);
  fd_ = fd;
  return fd_;
}

// Cancellation is tested first: a cancelled program may also have a signal or an exit status, and
// one cancelled before its start has started == false.
std::string ProcessResult::describe() const {
  if (cancelled) return "was cancelled";
  if (!started) return "could not be started: " + start_error;
  if (signal != 0) return "was killed by signal " + std::to_string(signal);
  return "ended with exit status " + std::to_string(exit_status);
}

ProcessResult run_program(const std::string& program, const std::vector<std::string>& args,
                          const std::string& working_dir, ProcessConsole& console) {
  return run_program(program, args, working_dir, console, ProcessControl{});
}

ProcessResult run_program(const std::string& program, const std::vector<std::string>& args,
                          const std::string& working_dir, ProcessConsole& console, const ProcessControl& control) {
  ProcessResult result;
  auto cancel_requested = [&control] { return control.cancel && control.cancel->load(); };
  if (cancel_requested()) {
    result.cancelled = true;
    result.start_error = "cancelled before it started";
    return result;
  }
  std::vector<std::string> strings;
  // The child changes to working_dir before it starts the program: a relative path means the
  // caller's directory, so it is made absolute here.
  std::string path = program;
  if (!path.empty() && path.front() != '/') {
    std::error_code ec;
    auto absolute = std::filesystem::absolute(path, ec);
    if (!ec) path = absolute.string();
  }
  // argv[0] is also the path given to execve, so a bare name means a file in the caller's
  // directory and is not looked up in PATH.
  strings.push_back(path);
  strings.insert(strings.end(), args.begin(), args.end());
  std::vector<char*> argv;
  // argv points into the buffers of strings, which must not be changed from here until the fork.
  for (auto& s : strings) argv.push_back(s.data());
  argv.push_back(nullptr);
  // The caller's environment with the control's entries in place of those of the same name.
  std::vector<std::string> environment = control.environment;
  // Names are compared together with their "=": an own PATH=/x replaces the caller's PATH=/bin but
  // leaves PATHS=1 alone.
  auto named_again = [&environment](const char* entry) {
    const std::string_view e(entry);
    for (const auto& own : environment)
      if (e.substr(0, e.find('=') + 1) == std::string_view(own).substr(0, own.find('=') + 1)) return true;
    return false;
  };
  std::vector<char*> envp;
  for (char** e = environ; *e; ++e)
    if (!named_again(*e)) envp.push_back(*e);
  for (auto& own : environment) envp.push_back(own.data());
  envp.push_back(nullptr);

  Pipe err_pipe, out_pipe, report;
  if (!err_pipe.open() || !report.open()) {
    result.start_error = std::string("no pipe: ") + std::strerror(errno);
    return result;
  }
  int out_fd = console.output_fd();
  // With a descriptor from the console, out_pipe stays unopened: its ends are -1, closing them
  // does nothing and it is not polled below.
  if (out_fd < 0) {
    if (!out_pipe.open()) {
      result.start_error = std::string("no pipe: ") + std::strerror(errno);
      return result;
    }
    out_fd = out_pipe.write;
  }
  int in_fd = console.input_fd();

  // Text still buffered here would otherwise appear after the program's own output on a shared
  // terminal.
  std::fflush(stdout);
  std::fflush(stderr);
  pid_t pid = ::fork();
  if (pid < 0) {
    result.start_error = std::string("fork failed: ") + std::strerror(errno);
    return result;
  }
  if (pid == 0)
    exec_child(argv[0], argv.data(), envp.data(), working_dir.c_str(), in_fd, out_fd, err_pipe.write, report.write);

  // The parent must give up its write ends, or the reads below would never see end of file; for
  // the report pipe that would block forever after a successful exec.
  err_pipe.close_write();
  out_pipe.close_write();
  report.close_write();

  int child_errno = 0;
  ssize_t got;
  do got = ::read(report.read, &child_errno, sizeof child_errno);
  while (got < 0 && errno == EINTR);
  // A successful exec closes the last write end and the read gives 0 bytes; a whole int means that
  // the child failed before the program ran. That child is still waited for below, so that no
  // zombie is left.
  bool exec_failed = got == static_cast<ssize_t>(sizeof child_errno);
  if (!exec_failed && control.on_start) control.on_start(static_cast<int>(pid));

  std::string error_text;
  std::vector<pollfd> fds;
  if (err_pipe.read >= 0) fds.push_back({err_pipe.read, POLLIN, 0});
  if (out_pipe.read >= 0) fds.push_back({out_pipe.read, POLLIN, 0});
  char buffer[4096];
  // Reads what is ready; false when nothing was.
  auto pump = [&](int timeout_ms) {
    int ready = ::poll(fds.data(), fds.size(), timeout_ms);
    if (ready <= 0) return false;
    for (std::size_t i = 0; i < fds.size();) {
      if (fds[i].revents == 0) {
        ++i;
        continue;
      }
      // Cleared before the read, so that after EINTR the loop steps over this entry and the next
      // poll reports it again.
      fds[i].revents = 0;
      ssize_t n = ::read(fds[i].fd, buffer, sizeof buffer);
      if (n < 0 && errno == EINTR) continue;
      if (n <= 0) {
        fds.erase(fds.begin() + static_cast<long>(i));
        continue;
      }
      std::string_view text(buffer, static_cast<std::size_t>(n));
      if (fds[i].fd == err_pipe.read) {
        console.write_error(text);
        error_text.append(text);
        // Cutting only above 8192 bytes, back to the last 4096, bounds the memory without moving
        // the text on each read.
        if (error_text.size() > 2 * kTailBytes) error_text.erase(0, error_text.size() - kTailBytes);
      } else {
        console.write_output(text);
      }
      ++i;
    }
    return true;
  };

  // The program has ended when its own process has, even if a process it started still holds
  // the pipes open: what is left in them is passed on, then the chain goes on.
  // A cancelled program gets SIGTERM, and SIGKILL when it has not ended after the grace period.
  using Clock = std::chrono::steady_clock;
  bool term_sent = false, kill_sent = false;
  Clock::time_point term_time;
  int status = 0;
  bool ended = false;
  while (!ended) {
    if (!exec_failed && !kill_sent && cancel_requested()) {
      if (!term_sent) {
        ::kill(pid, SIGTERM);
        term_sent = true;
        term_time = Clock::now();
        result.cancelled = true;
      } else if (Clock::now() - term_time >= std::chrono::milliseconds(control.grace_ms)) {
        ::kill(pid, SIGKILL);
        kill_sent = true;
      }
    }
    // While a cancel flag has to be watched the wait must not block. Once there are no pipes left
    // and no flag to look at, waitpid blocks instead of spinning.
    const bool watch_cancel = control.cancel != nullptr && !kill_sent;
    if (!fds.empty())
      pump(100);
    else if (watch_cancel)
      ::poll(nullptr, 0, 50);
    pid_t got_pid = ::waitpid(pid, &status, fds.empty() && !watch_cancel ? 0 : WNOHANG);
    if (got_pid == pid) {
      ended = true;
    } else if (got_pid < 0 && errno != EINTR) {
      result.start_error = std::string("wait failed: ") + std::strerror(errno);
      return result;
    }
  }
  // Each round reads at most 4096 bytes per pipe, so 1024 rounds pass on up to 4 MiB each; the
  // limit stops a surviving descendant that keeps writing from holding the caller here.
  for (int rounds = 0; rounds < 1024 && !fds.empty() && pump(0); ++rounds) {
  }
  if (exec_failed) {
    result.start_error = program + ": " + std::strerror(child_errno);
    return result;
  }
  result.started = true;
  if (WIFSIGNALED(status)) {
    result.signal = WTERMSIG(status);
  } else {
    result.exit_status = WEXITSTATUS(status);
  }
  result.error_tail = last_lines(error_text);
  return result;
}

bool is_executable_file(const std::string& path) {
  struct stat st {};
  // stat follows links, so a link to a program counts. Directories need the S_ISREG test because
  // their execute bit means search permission.
  return ::stat(path.c_str(), &st) == 0 && S_ISREG(st.st_mode) && ::access(path.c_str(), X_OK) == 0;
}

PrivateWorkDir::PrivateWorkDir(std::string_view prefix) {
  std::error_code ec;
  std::string base = std::filesystem::temp_directory_path(ec).string();
  if (ec || base.empty()) base = "/tmp";
  std::string pattern = base + "/" + std::string(prefix) + "-XXXXXX";
  // mkdtemp writes the chosen name over the X's, so it needs a writable buffer that ends in a null
  // character.
  std::vector<char> name(pattern.begin(), pattern.end());
  name.push_back('\0');
  if (!::mkdtemp(name.data()))
    throw std::runtime_error("Can't create a working directory in " + base + ": " + std::strerror(errno));
  path_ = name.data();
}

PrivateWorkDir::~PrivateWorkDir() {
  // Removal errors end up in ec and are dropped, as a destructor must not throw them.
  std::error_code ec;
  std::filesystem::remove_all(path_, ec);
}

std::string executable_directory() {
  std::error_code ec;
  auto exe = std::filesystem::read_symlink("/proc/self/exe", ec);
  if (ec) return ".";
  return exe.parent_path().string();
}

}  // namespace verdane
