#include "platform/paths.h"

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <system_error>

namespace verdane {

std::string fixed_path(std::string_view path) {
  if (path.size() > 3 && (path[0] == 'c' || path[0] == 'C') && path[1] == ':' &&
      (path[2] == '\\' || path[2] == '/'))
    return std::string(path.substr(3));
  return std::string(path);
}

std::string_view file_name_of(std::string_view path) {
  auto slash = path.find_last_of('/');
  return slash == std::string_view::npos ? path : path.substr(slash + 1);
}

std::string stem_of(std::string_view path) {
  auto name_start = path.size() - file_name_of(path).size();
  auto dot = path.find_last_of('.');
  if (dot == std::string_view::npos || dot < name_start) return std::string(path);
  return std::string(path.substr(0, dot));
}

std::string with_suffix(std::string_view path, std::string_view suffix) {
  const std::string_view name = file_name_of(path);
  std::string made(path);
  if (name.size() + suffix.size() <= kLongestFileName) return made.append(suffix);
  const std::size_t name_at = path.size() - name.size();
  // The characters left out are the last of the name's longest part between dots (the data file's
  // stem, as a rule), so that every extension stays and the names made for different files differ.
  std::size_t end = name.size(), longest = 0;
  for (std::size_t from = 0; from <= name.size();) {
    std::size_t dot = name.find('.', from);
    if (dot == std::string_view::npos) dot = name.size();
    if (dot - from > longest) longest = dot - from, end = dot;
    from = dot + 1;
  }
  const std::size_t cut = std::min(suffix.size(), longest >= suffix.size() ? suffix.size() : end);
  made.erase(name_at + end - cut, cut);
  return made.append(suffix);
}

std::string sibling(std::string_view path, std::string_view extension) {
  return stem_of(path) + std::string(extension);
}

std::string directory_of(std::string_view path) {
  auto slash = path.find_last_of('/');
  if (slash == std::string_view::npos) return ".";
  if (slash == 0) return "/";
  return std::string(path.substr(0, slash));
}

bool readable(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  return static_cast<bool>(in);
}

bool same_file(const std::string& a, const std::string& b) {
  if (a == b) return true;
  std::error_code ignored;
  return std::filesystem::equivalent(a, b, ignored);
}

// By identity alone: on a file system that ignores letter case an output spelt like the input but for case
// already names the input's file, and elsewhere it is another file.
std::string output_overwriting(const std::string& input, const std::vector<std::string>& outputs) {
  for (const std::string& output : outputs)
    if (same_file(input, output)) return output;
  return {};
}

}  // namespace verdane
