// Helpers shared by the core-collection tests.
#pragma once

#include <filesystem>
#include <fstream>
#include <initializer_list>
#include <sstream>
#include <string>
#include <vector>

#include <unistd.h>

#include "tools/corecollection/collection.h"

namespace corecollection_test {

using verdane::corecollection::matcls;
using verdane::corecollection::vector;

inline matcls<float> matrix_of(const std::vector<std::vector<float>>& rows) {
  matcls<float> m(static_cast<int>(rows.size()), rows.empty() ? 0 : static_cast<int>(rows[0].size()));
  for (int i = 0; i < m.rows; ++i)
    for (int j = 0; j < m.cols; ++j) m.row[i][j] = rows[static_cast<std::size_t>(i)][static_cast<std::size_t>(j)];
  return m;
}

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

inline std::vector<int> as_std(const vector<int>& v) { return std::vector<int>(v.data, v.data + v.size); }

// A fresh directory under the system temporary directory, removed at the end of the scope.
class TempDir {
 public:
  TempDir() {
    static int counter = 0;
    path_ = std::filesystem::temp_directory_path() /
            ("corecollection_test_" + std::to_string(::getpid()) + "_" + std::to_string(counter++));
    std::filesystem::remove_all(path_);
    std::filesystem::create_directories(path_);
  }
  ~TempDir() { std::filesystem::remove_all(path_); }
  const std::filesystem::path& path() const { return path_; }
  std::string file(const std::string& name) const { return (path_ / name).string(); }
  void write(const std::string& name, const std::string& text) const {
    std::ofstream out(path_ / name, std::ios::binary);
    out << text;
  }
  std::string read(const std::string& name) const {
    std::ifstream in(path_ / name, std::ios::binary);
    std::ostringstream text;
    text << in.rdbuf();
    return text.str();
  }
  bool exists(const std::string& name) const { return std::filesystem::exists(path_ / name); }

 private:
  std::filesystem::path path_;
};

}  // namespace corecollection_test
