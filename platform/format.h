// Text formatted as printf formats it, of any length.
#pragma once

#include <cstdarg>
#include <string>

namespace verdane {

// The text printf would print; the format itself where it cannot be formatted.
[[gnu::format(printf, 1, 0)]] std::string vformat_text(const char* format, std::va_list args);
[[gnu::format(printf, 1, 2)]] std::string format_text(const char* format, ...);

}  // namespace verdane
