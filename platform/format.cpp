/*
 * Builds printf-style text in a string by measuring it first and writing it second, and chooses
 * how reports show a number.
 */
#include "platform/format.h"

#include <cmath>
#include <cstdio>

namespace verdane {

std::string vformat_text(const char* format, std::va_list args) {
  std::va_list copy;
  // Measuring uses up a va_list, so it works on a copy and args stays fresh for the second pass.
  va_copy(copy, args);
  const int size = std::vsnprintf(nullptr, 0, format, copy);
  va_end(copy);
  if (size < 0) return format;
  std::string text(static_cast<std::size_t>(size) + 1, '\0');
  std::vsnprintf(text.data(), text.size(), format, args);
  text.resize(static_cast<std::size_t>(size));
  return text;
}

std::string format_text(const char* format, ...) {
  std::va_list args;
  va_start(args, format);
  std::string text = vformat_text(format, args);
  va_end(args);
  return text;
}

std::string six_digits(double value, int decimals) {
  const std::string fixed = format_text("%.*f", decimals, value);
  if (value == 0.0 || !std::isfinite(value)) return fixed;
  // The significant digits of the fixed form: from its first digit other than 0 to its end.
  int digits = 0;
  bool leading = true;
  for (char c : fixed) {
    if (c < '0' || c > '9') continue;
    if (leading && c == '0') continue;
    leading = false;
    ++digits;
  }
  // 0.001234567 is "0.001235" with 6 decimals, four significant digits, so it becomes
  // "0.00123457"; 12.5 is "12.500000", eight digits, and stays.
  return digits >= 6 ? fixed : format_text("%#.6g", value);
}

}  // namespace verdane
