// The arrays of a linkage-map run: the bounds-checked 0-based templates shared with the
// core-collection program, and a printf-style formatter for messages and reports.
#pragma once

#include <string>

#include "mixedmodel/checked_arrays.h"

namespace verdane::linkagemap {

using IntVector = checked::vector<int, checked::VectorMessage::plain>;
using IntMatrix = checked::matcls<int>;
using FloatMatrix = checked::matcls<float>;

// printf into a string.
[[gnu::format(printf, 1, 2)]] std::string format(const char* pattern, ...);
// printf appended to a string.
[[gnu::format(printf, 2, 3)]] void append(std::string& text, const char* pattern, ...);

}  // namespace verdane::linkagemap
