// Helpers shared by the core-collection tests.
#pragma once

#include <filesystem>
#include <fstream>
#include <initializer_list>
#include <sstream>
#include <string>
#include <vector>

#include <unistd.h>

#include "tests/common/files.h"
#include "tools/corecollection/collection.h"

namespace corecollection_test {

using verdane::corecollection::matcls;
using verdane::corecollection::vector;

inline matcls<float> matrix_of(const std::vector<std::vector<float>>& rows) {
  // The first row sets the number of columns, so the other rows must be at least as long or the
  // loop reads past their end. An empty list gives a 0 x 0 matrix without touching rows[0].
  matcls<float> m(static_cast<int>(rows.size()), rows.empty() ? 0 : static_cast<int>(rows[0].size()));
  for (int i = 0; i < m.rows; ++i)
    for (int j = 0; j < m.cols; ++j) m.row[i][j] = rows[static_cast<std::size_t>(i)][static_cast<std::size_t>(j)];
  return m;
}

// Keeps the given order, so a test can pass core rows out of sequence.
inline vector<int> ints(std::initializer_list<int> values) {
  vector<int> v(static_cast<int>(values.size()));
  int i = 0;
  for (int x : values) v(i++) = x;
  return v;
}

inline vector<int> all_entries(int n) {
  vector<int> v(n);
  for (int i = 0; i < n; ++i) v(i) = i;
  return v;
}

// Copies the elements, so the result still holds the old values when v is sorted afterwards.
inline std::vector<int> as_std(const vector<int>& v) { return std::vector<int>(v.data, v.data + v.size); }

// A fresh directory under the system temporary directory, removed at the end of the scope.
class TempDir : public verdane::test_support::TempDir {
 public:
  // The base class owns the directory; the methods here take plain file names and resolve them
  // inside it.
  TempDir() : verdane::test_support::TempDir("corecollection_test_") {}
  std::string file(const std::string& name) const { return (path() / name).string(); }
  void write(const std::string& name, const std::string& text) const {
    verdane::test_support::write_file(path() / name, text);
  }
  std::string read(const std::string& name) const { return verdane::test_support::read_file(path() / name); }
  bool exists(const std::string& name) const { return std::filesystem::exists(path() / name); }
};

}  // namespace corecollection_test
