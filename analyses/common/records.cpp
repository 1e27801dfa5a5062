/*
 * Reads and writes fixed-width float records by number, counted from 0.
 */
#include "analyses/common/records.h"

namespace verdane::analysis {

void write_record(FloatRowFile& file, std::int64_t index, const std::vector<float>& values) {
  // The offset comes from the vector's own length, so every record of a file must have the same
  // width.
  file.write_at(index * static_cast<std::int64_t>(values.size()) * 4, values.data(), values.size());
}

bool read_record(FloatRowFile& file, std::int64_t index, int width, std::vector<float>& values) {
  const std::int64_t start = index * width * 4;
  // A record cut short by the file's end is refused before values is touched.
  if (start + static_cast<std::int64_t>(width) * 4 > file.size_in_bytes()) return false;
  values.assign(static_cast<std::size_t>(width), 0.0f);
  file.read_at(start, values.data(), values.size());
  return true;
}

}  // namespace verdane::analysis
