// Runs one built program of the suite in a working directory, as the front end does, and measures
// its wall time, CPU time and memory peak (maximum resident set of the child, kB; for a program
// that starts others, such as verdane-run, the CPU time includes theirs and the peak is the largest
// of them). Standard input is empty or the file `input` names (answers to the program's
// questions), `args` are its arguments; the program's output goes to "<program>.out" and
// "<program>.err" in the directory. VERDANE_BENCH_BIN_DIR, when set,
// names another directory of built programs (the figures of an earlier build, for comparison).
#pragma once

#include <stdlib.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <string>
#include <vector>

namespace verdane::bench {

struct Run {
  double seconds = 0;
  double cpu_seconds = 0;  // user + system time of the child
  long max_rss_kb = 0;
  int status = -1;
};

inline Run run_program(const std::filesystem::path& dir, const std::string& program,
                       const std::string& input = "/dev/null", const std::vector<std::string>& args = {}) {
  const char* other = std::getenv("VERDANE_BENCH_BIN_DIR");
  const std::string exe = std::string(other != nullptr && *other != '\0' ? other : VERDANE_BIN_DIR) + "/" + program;
  std::vector<char*> argv{const_cast<char*>(exe.c_str())};
  for (const std::string& a : args) argv.push_back(const_cast<char*>(a.c_str()));
  argv.push_back(nullptr);
  const auto start = std::chrono::steady_clock::now();
  const pid_t pid = fork();
  if (pid == 0) {
    if (chdir(dir.c_str()) != 0) _exit(127);
    if (!std::freopen(input.c_str(), "r", stdin)) _exit(127);
    std::freopen((program + ".out").c_str(), "w", stdout);
    std::freopen((program + ".err").c_str(), "w", stderr);
    execv(exe.c_str(), argv.data());
    _exit(127);
  }
  int status = 0;
  rusage usage{};
  wait4(pid, &status, 0, &usage);
  Run r;
  r.seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
  r.max_rss_kb = usage.ru_maxrss;
  r.cpu_seconds = static_cast<double>(usage.ru_utime.tv_sec + usage.ru_stime.tv_sec) +
                  1e-6 * static_cast<double>(usage.ru_utime.tv_usec + usage.ru_stime.tv_usec);
  r.status = WIFEXITED(status) ? WEXITSTATUS(status) : -1;
  return r;
}

// The 1-minute load average of the machine (-1 when it cannot be read): the benches run on a
// shared machine, and their counters give it beside the times.
inline double load_average() {
  double load[1] = {0.0};
  return getloadavg(load, 1) == 1 ? load[0] : -1.0;
}

}  // namespace verdane::bench
