// Helpers of the core-library tests: a plain dense double matrix, temporary working directories
// and exact-text death-test patterns.
#pragma once

#include <unistd.h>

#include <cmath>
#include <cstdlib>
#include <filesystem>
#include <random>
#include <string>
#include <vector>

#include "tests/common/files.h"

namespace verdane::testing {

// Row-major n x m matrix of doubles, 0-based.
struct Dense {
  int rows = 0, cols = 0;
  std::vector<double> a;
  Dense() = default;
  Dense(int r, int c) : rows(r), cols(c), a(static_cast<std::size_t>(r) * c, 0.0) {}
  double& operator()(int i, int j) { return a[static_cast<std::size_t>(i) * cols + j]; }
  double operator()(int i, int j) const { return a[static_cast<std::size_t>(i) * cols + j]; }
  static Dense identity(int n) {
    Dense d(n, n);
    for (int i = 0; i < n; ++i) d(i, i) = 1.0;
    return d;
  }
};

inline Dense operator*(const Dense& x, const Dense& y) {
  Dense z(x.rows, y.cols);
  for (int i = 0; i < x.rows; ++i)
    for (int k = 0; k < x.cols; ++k)
      for (int j = 0; j < y.cols; ++j) z(i, j) += x(i, k) * y(k, j);
  return z;
}
inline Dense operator-(const Dense& x, const Dense& y) {
  Dense z = x;
  for (std::size_t i = 0; i < z.a.size(); ++i) z.a[i] -= y.a[i];
  return z;
}
inline Dense operator+(const Dense& x, const Dense& y) {
  Dense z = x;
  for (std::size_t i = 0; i < z.a.size(); ++i) z.a[i] += y.a[i];
  return z;
}
inline Dense transpose(const Dense& x) {
  Dense z(x.cols, x.rows);
  for (int i = 0; i < x.rows; ++i)
    for (int j = 0; j < x.cols; ++j) z(j, i) = x(i, j);
  return z;
}
inline double trace(const Dense& x) {
  double s = 0;
  for (int i = 0; i < x.rows; ++i) s += x(i, i);
  return s;
}
// Inverse by Gauss-Jordan elimination with partial pivoting (the matrix must be regular).
inline Dense inverse(Dense x) {
  const int n = x.rows;
  Dense inv = Dense::identity(n);
  for (int c = 0; c < n; ++c) {
    int p = c;
    for (int r = c + 1; r < n; ++r)
      if (std::fabs(x(r, c)) > std::fabs(x(p, c))) p = r;
    for (int j = 0; j < n; ++j) {
      std::swap(x(c, j), x(p, j));
      std::swap(inv(c, j), inv(p, j));
    }
    const double d = x(c, c);
    for (int j = 0; j < n; ++j) {
      x(c, j) /= d;
      inv(c, j) /= d;
    }
    for (int r = 0; r < n; ++r) {
      if (r == c) continue;
      const double f = x(r, c);
      if (f == 0.0) continue;
      for (int j = 0; j < n; ++j) {
        x(r, j) -= f * x(c, j);
        inv(r, j) -= f * inv(c, j);
      }
    }
  }
  return inv;
}

// A fresh empty working directory for the duration of a test; the previous one is restored.
using TempWorkDir = test_support::WorkingDirectory;

// A pattern for EXPECT_EXIT that matches exactly `text` (POSIX extended regular expression).
inline std::string exact(const std::string& text) {
  std::string out = "^";
  for (char c : text) {
    if (std::string("\\.^$|()[]{}*+?").find(c) != std::string::npos) out += '\\';
    out += c;
  }
  return out + "$";
}

}  // namespace verdane::testing
