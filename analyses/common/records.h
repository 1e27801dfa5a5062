// Hand-over records: fixed-width records of 4-byte floats in a binary file, addressed by number.
#pragma once

#include <cstdint>
#include <vector>

#include "platform/binary_rows.h"

namespace verdane::analysis {

// Writes values[0..width-1] as record `index`.
void write_record(FloatRowFile& file, std::int64_t index, const std::vector<float>& values);
// Reads record `index` of `width` floats; false when the file ends before it.
bool read_record(FloatRowFile& file, std::int64_t index, int width, std::vector<float>& values);

}  // namespace verdane::analysis
