// Text formatted as printf formats it, of any length.
#pragma once

#include <cstdarg>
#include <string>

namespace verdane {

// The text printf would print; the format itself where it cannot be formatted.
[[gnu::format(printf, 1, 0)]] std::string vformat_text(const char* format, std::va_list args);
[[gnu::format(printf, 1, 2)]] std::string format_text(const char* format, ...);

// How the reports print an estimate, an S.E., a mean or a distance: with `decimals` fixed decimals
// ("%.6f" for 6) where that form shows at least six significant digits, else with six significant
// digits, trailing zeros kept as the fixed form keeps them ("%#.6g"), so that a trait in small
// units keeps its digits (0.668311 stays 0.668311, 6.68311e-07 is not 0.000001; 0.0500000 is not
// 0.050000). An exact 0 and a value that is not finite keep the fixed form.
std::string six_digits(double value, int decimals = 6);

}  // namespace verdane
