// Runs a built program in a working directory for the benches: its time and its memory peak.
#pragma once

#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <filesystem>
#include <string>

namespace verdane::bench {

struct Run {
  double seconds = 0;
  long max_rss_kb = 0;  // maximum resident set of the program
  int status = -1;      // exit status, -1 when it did not exit normally
};

// Runs bin_dir/program without arguments in dir, standard input empty, standard output and error
// into "<program>.out" and "<program>.err" there.
inline Run run_program(const std::filesystem::path& dir, const std::string& bin_dir, const std::string& program) {
  const std::string exe = bin_dir + "/" + program;
  const auto start = std::chrono::steady_clock::now();
  const pid_t pid = fork();
  if (pid == 0) {
    if (chdir(dir.c_str()) != 0) _exit(127);
    std::freopen("/dev/null", "r", stdin);
    std::freopen((program + ".out").c_str(), "w", stdout);
    std::freopen((program + ".err").c_str(), "w", stderr);
    execl(exe.c_str(), exe.c_str(), static_cast<char*>(nullptr));
    _exit(127);
  }
  int status = 0;
  rusage usage{};
  wait4(pid, &status, 0, &usage);
  Run r;
  r.seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
  r.max_rss_kb = usage.ru_maxrss;
  r.status = WIFEXITED(status) ? WEXITSTATUS(status) : -1;
  return r;
}

}  // namespace verdane::bench
