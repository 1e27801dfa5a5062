#include "tools/linkagemap/types.h"

#include <cstdarg>
#include <cstdio>

namespace verdane::linkagemap {
namespace {

void append_v(std::string& text, const char* pattern, va_list args) {
  va_list copy;
  va_copy(copy, args);
  const int length = std::vsnprintf(nullptr, 0, pattern, copy);
  va_end(copy);
  if (length <= 0) return;
  const std::size_t old_size = text.size();
  text.resize(old_size + static_cast<std::size_t>(length) + 1);
  std::vsnprintf(text.data() + old_size, static_cast<std::size_t>(length) + 1, pattern, args);
  text.resize(old_size + static_cast<std::size_t>(length));
}

}  // namespace

std::string format(const char* pattern, ...) {
  std::string text;
  va_list args;
  va_start(args, pattern);
  append_v(text, pattern, args);
  va_end(args);
  return text;
}

void append(std::string& text, const char* pattern, ...) {
  va_list args;
  va_start(args, pattern);
  append_v(text, pattern, args);
  va_end(args);
}

}  // namespace verdane::linkagemap
