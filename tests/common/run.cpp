/*
 * Runs a program through fork and execv with its standard streams redirected to files in a scratch
 * directory, then waits and reads them back. Files, unlike pipes, cannot fill up and block the
 * child while the parent waits for it.
 */
#include "tests/common/run.h"

#include <fcntl.h>
#include <sys/wait.h>
#include <unistd.h>

#include <system_error>

#include "tests/common/files.h"

namespace verdane::test_support {

namespace fs = std::filesystem;

RunResult run_program(const std::string& program, const std::vector<std::string>& args, const fs::path& dir,
                      const std::string& stdin_text) {
  const fs::path streams = make_temp_dir("verdane-streams-");
  const fs::path in_path = streams / "stdin", out_path = streams / "stdout", err_path = streams / "stderr";
  write_file(in_path, stdin_text);
  std::vector<std::string> argv_text{program};
  argv_text.insert(argv_text.end(), args.begin(), args.end());
  std::vector<char*> argv;
  // The pointers lead into argv_text, which must not change from here until execv.
  for (std::string& a : argv_text) argv.push_back(a.data());
  argv.push_back(nullptr);
  const pid_t pid = ::fork();
  if (pid == 0) {
    // A relative program path is resolved from dir, because chdir comes before execv.
    if (::chdir(dir.c_str()) != 0) ::_exit(126);
    const int in = ::open(in_path.c_str(), O_RDONLY);
    const int out = ::open(out_path.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
    const int err = ::open(err_path.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
    if (in < 0 || out < 0 || err < 0) ::_exit(126);
    ::dup2(in, 0);
    ::dup2(out, 1);
    ::dup2(err, 2);
    ::execv(program.c_str(), argv.data());
    ::_exit(127);
  }
  RunResult result;
  int wstatus = 0;
  // A failed fork or a death by signal leaves status at -1.
  if (pid > 0 && ::waitpid(pid, &wstatus, 0) == pid && WIFEXITED(wstatus)) result.status = WEXITSTATUS(wstatus);
  result.out = read_file(out_path);
  result.err = read_file(err_path);
  std::error_code ignored;
  fs::remove_all(streams, ignored);
  return result;
}

}  // namespace verdane::test_support
