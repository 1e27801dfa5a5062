#include "platform/fail.h"

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <vector>

namespace verdane {
namespace {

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

void exit_failure() {
  std::fflush(stdout);
  for (const auto& path : partial_outputs()) std::remove(path.c_str());
  partial_outputs().clear();
  std::fflush(stderr);
  std::exit(1);
}

void fail(std::string_view message) {
  std::fflush(stdout);
  std::fprintf(stderr, "%.*s\n", static_cast<int>(message.size()), message.data());
  exit_failure();
}

}  // namespace verdane
