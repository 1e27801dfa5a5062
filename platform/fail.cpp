#include "platform/fail.h"

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <mutex>
#include <string>
#include <vector>

namespace verdane {
namespace {

// The first failing thread ends the process; another that fails meanwhile waits here, so that
// one message is printed.
std::recursive_mutex& ending() {
  static std::recursive_mutex m;
  return m;
}

std::vector<std::string>& partial_outputs() {
  static std::vector<std::string> paths;
  return paths;
}

}  // namespace

void track_partial_output(const std::string& path) { partial_outputs().push_back(path); }

void forget_partial_output(const std::string& path) {
  auto& paths = partial_outputs();
  auto it = std::find(paths.begin(), paths.end(), path);
  if (it != paths.end()) paths.erase(it);
}

void begin_failure() { ending().lock(); }

void exit_failure() {
  // The process ends without running static destructors, which would pull objects from under the
  // threads still at work (a crash instead of exit status 1).
  ending().lock();
  std::fflush(stdout);
  for (const auto& path : partial_outputs()) std::remove(path.c_str());
  partial_outputs().clear();
  std::fflush(stderr);
  std::_Exit(1);
}

void fail(std::string_view message) {
  ending().lock();
  std::fflush(stdout);
  std::fprintf(stderr, "%.*s\n", static_cast<int>(message.size()), message.data());
  exit_failure();
}

}  // namespace verdane
