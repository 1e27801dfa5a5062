#include "analyses/common/records.h"

namespace verdane::analysis {

void write_record(FloatRowFile& file, std::int64_t index, const std::vector<float>& values) {
  file.write_at(index * static_cast<std::int64_t>(values.size()) * 4, values.data(), values.size());
}

bool read_record(FloatRowFile& file, std::int64_t index, int width, std::vector<float>& values) {
  const std::int64_t start = index * width * 4;
  if (start + static_cast<std::int64_t>(width) * 4 > file.size_in_bytes()) return false;
  values.assign(static_cast<std::size_t>(width), 0.0f);
  file.read_at(start, values.data(), values.size());
  return true;
}

std::vector<float> component_record(const MinqueEngine& eng) {
  std::vector<float> record(static_cast<std::size_t>(eng.m) + 1, 0.0f);
  for (int i = 1; i <= eng.m; ++i) record[static_cast<std::size_t>(i)] = eng.t[i];
  return record;
}

std::vector<float> prediction_record(const MinqueEngine& eng, int C, int R) {
  std::vector<float> record(static_cast<std::size_t>(C + R) + 1, 0.0f);
  for (int k = 1; k <= C + R; ++k) record[static_cast<std::size_t>(k)] = eng.p[k];
  return record;
}

}  // namespace verdane::analysis
