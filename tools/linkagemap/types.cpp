/*
 * Both functions pack their variable arguments into a va_list for vformat_text; one returns the
 * resulting text, the other adds it to the end of an existing string.
 */
#include "tools/linkagemap/types.h"

#include <cstdarg>
#include <cstdio>

#include "platform/format.h"

namespace verdane::linkagemap {

std::string format(const char* pattern, ...) {
  va_list args;
  va_start(args, pattern);
  std::string text = vformat_text(pattern, args);
  va_end(args);
  return text;
}

void append(std::string& text, const char* pattern, ...) {
  va_list args;
  va_start(args, pattern);
  text += vformat_text(pattern, args);
  va_end(args);
}

}  // namespace verdane::linkagemap
