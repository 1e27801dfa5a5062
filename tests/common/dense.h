// Plain dense double-precision matrices for the tests' independent computations: rows of
// doubles, 0-based, with the few operations a dense MINQUE(1) or a hand check needs.
#pragma once

#include <vector>

namespace verdane::test_support {

using Matrix = std::vector<std::vector<double>>;

// An r x c matrix of zeros.
Matrix zeros(int r, int c);

// The n x n diagonal matrix with value on the diagonal.
Matrix identity(int n, double value = 1.0);

// The inverse by Gauss-Jordan elimination with partial pivoting. A pivot smaller than
// singular_below in magnitude throws std::runtime_error naming its column; by default none does.
Matrix inverse(Matrix a, double singular_below = 0.0);

Matrix multiply(const Matrix& a, const Matrix& b);
Matrix transpose(const Matrix& a);
double trace(const Matrix& a);

}  // namespace verdane::test_support
