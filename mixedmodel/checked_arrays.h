// Bounds-checked 0-based vector and matrix templates of the stand-alone tools (core collection,
// linkage map). Every allocation is zero-filled; `vector<t>::operator()(int)` tests its index;
// every failure ends the program through verdane::fail (message on stderr, exit status 1,
// uncommitted outputs removed).
//
// The linkage-map program takes the plain message style:
//   template <class t> using vector = verdane::checked::vector<t, verdane::checked::VectorMessage::plain>;
//
// The fields are public on purpose: the routines of both programs read and write data[i] and
// row[i][j] directly; rows of a matrix are separate blocks, so one row can be handed on alone.
#pragma once

#include <cmath>
#include <cstddef>
#include <new>
#include <string>
#include <type_traits>
#include <utility>

#include "platform/fail.h"

namespace verdane::checked {

// How `vector_error` lays out its message: the core-collection program puts a tab before the
// message text, the linkage-map program does not.
enum class VectorMessage { tabbed, plain };

template <class t, VectorMessage Style = VectorMessage::tabbed>
class vector {
 public:
  int size = 0;
  t* data = nullptr;

  vector() = default;
  explicit vector(int n) { allocate(n); }
  vector(const vector& other) {
    allocate(other.size);
    for (int i = 0; i < size; ++i) data[i] = other.data[i];
  }
  vector(vector&& other) noexcept
      : size(std::exchange(other.size, 0)), data(std::exchange(other.data, nullptr)) {}
  ~vector() { release(); }

  // Frees the elements; the vector is empty afterwards.
  void release() {
    delete[] data;
    data = nullptr;
    size = 0;
  }

  // A fresh zero-filled block of n elements; old contents are lost.
  void resize(int n) {
    release();
    allocate(n);
  }

  // Resizes to the right-hand size when the sizes differ, then copies element by element.
  vector& operator=(const vector& rhs) {
    if (this == &rhs) return *this;
    if (size != rhs.size) resize(rhs.size);
    for (int i = 0; i < size; ++i) data[i] = rhs(i);
    return *this;
  }
  vector& operator=(vector&& rhs) noexcept {
    if (this != &rhs) {
      delete[] data;
      size = std::exchange(rhs.size, 0);
      data = std::exchange(rhs.data, nullptr);
    }
    return *this;
  }

  t& operator()(int i) {
    if (i < 0 || i >= size) vector_error("program stoped in function operator()(int)");
    return data[i];
  }
  const t& operator()(int i) const {
    if (i < 0 || i >= size) vector_error("program stoped in function operator()(int)");
    return data[i];
  }

  [[noreturn]] static void vector_error(const char* msg) {
    std::string text = "Numerical Recipes run_time error in class vector<t>...\n";
    if (Style == VectorMessage::tabbed) text += "\t";
    text += msg;
    text += "\n...now exiting to system...";
    verdane::fail(text);
  }

 private:
  void allocate(int n) {
    if (n < 0) vector_error("allocation failure in vector(int)");
    size = n;
    if (n == 0) return;
    data = new (std::nothrow) t[static_cast<std::size_t>(n)]();
    if (data == nullptr) {
      size = 0;
      vector_error("allocation failure in vector(int)");
    }
  }
};

template <class t>
class matcls {
 public:
  int rows = 0;
  int cols = 0;
  t** row = nullptr;

  matcls() = default;
  matcls(int r, int c) : rows(r), cols(c), row(mdist(r, c)) { zero(); }
  matcls(const matcls& other) : rows(other.rows), cols(other.cols), row(mdist(rows, cols)) {
    copy_from(other);
  }
  matcls(matcls&& other) noexcept
      : rows(std::exchange(other.rows, 0)),
        cols(std::exchange(other.cols, 0)),
        row(std::exchange(other.row, nullptr)) {}
  ~matcls() { release(); }

  // A new row-pointer array of r rows of c elements each (not zero-filled).
  static t** mdist(int r, int c) {
    if (r < 0 || c < 0) matcls_error("Allocation failure 1 in mdist(int,int)");
    t** rows_out = new (std::nothrow) t*[static_cast<std::size_t>(r)];
    if (rows_out == nullptr) matcls_error("Allocation failure 1 in mdist(int,int)");
    for (int i = 0; i < r; ++i) {
      rows_out[i] = new (std::nothrow) t[static_cast<std::size_t>(c)];
      if (rows_out[i] == nullptr) {
        free_rows(rows_out, i);
        matcls_error("Allocation failure 2 in mdist(int,int)");
      }
    }
    return rows_out;
  }

  // Frees the rows (last to first) and the pointer array; rows and cols keep their values.
  void release() {
    if (row == nullptr) return;
    free_rows(row, rows);
    row = nullptr;
  }

  // Shape r x c, every element 0; old contents are lost.
  void resize(int r, int c) {
    release();
    rows = r;
    cols = c;
    row = mdist(r, c);
    zero();
  }

  matcls& operator=(const matcls& rhs) {
    if (this == &rhs) return *this;
    if (rows != rhs.rows || cols != rhs.cols || row == nullptr) resize(rhs.rows, rhs.cols);
    copy_from(rhs);
    return *this;
  }
  matcls& operator=(matcls&& rhs) noexcept {
    if (this != &rhs) {
      release();
      rows = std::exchange(rhs.rows, 0);
      cols = std::exchange(rhs.cols, 0);
      row = std::exchange(rhs.row, nullptr);
    }
    return *this;
  }

  // Element access with an index test (row[i][j] is the unchecked way).
  t& operator()(int i, int j) {
    if (i < 0 || i >= rows || j < 0 || j >= cols || row == nullptr)
      matcls_error("program stoped in function operator()(int,int)");
    return row[i][j];
  }
  const t& operator()(int i, int j) const {
    if (i < 0 || i >= rows || j < 0 || j >= cols || row == nullptr)
      matcls_error("program stoped in function operator()(int,int)");
    return row[i][j];
  }

  // A new cols x rows matrix with element [i][j] = this[j][i].
  matcls transpose() const {
    matcls result(cols, rows);
    for (int i = 0; i < cols; ++i)
      for (int j = 0; j < rows; ++j) result.row[i][j] = row[j][i];
    return result;
  }

  // this := this x b; each running sum is kept in t, added in ascending order.
  matcls& operator*=(const matcls& b) {
    if (b.rows != cols) matcls_error("The two matrixs cann't time");
    t** product = mdist(rows, b.cols);
    for (int k = 0; k < rows; ++k)
      for (int l = 0; l < b.cols; ++l) {
        t sum = 0;
        for (int m = 0; m < cols; ++m) sum = static_cast<t>(sum + row[k][m] * b.row[m][l]);
        product[k][l] = sum;
      }
    release();
    row = product;
    cols = b.cols;
    return *this;
  }

  // Singular value decomposition a = u diag(w) v' of this m x n matrix (Golub-Reinsch:
  // Householder bidiagonalisation, then implicitly shifted QR). u becomes m x n, w receives n
  // values (not sorted, all >= 0), v becomes n x n; this matrix is unchanged. Scalars are
  // carried in double precision.
  void svdcmp(matcls& u, t* w, matcls& v) const
    requires std::is_floating_point_v<t>;

  [[noreturn]] static void matcls_error(const char* msg) {
    std::string text = "Numerical Recipes run_time error...\n";
    text += msg;
    text += "\n...now exiting to system...";
    verdane::fail(text);
  }

 private:
  static void free_rows(t** rows_in, int count) {
    for (int i = count - 1; i >= 0; --i) delete[] rows_in[i];
    delete[] rows_in;
  }
  void zero() {
    for (int i = 0; i < rows; ++i)
      for (int j = 0; j < cols; ++j) row[i][j] = t{};
  }
  // A released matrix keeps its shape fields but holds no rows: its copy is zero-filled.
  void copy_from(const matcls& other) {
    if (other.row == nullptr) {
      zero();
      return;
    }
    for (int i = 0; i < rows; ++i)
      for (int j = 0; j < cols; ++j) row[i][j] = other.row[i][j];
  }
};

namespace detail {

// sqrt(a^2 + b^2) without overflow.
inline double pythag(double a, double b) {
  const double absa = std::fabs(a), absb = std::fabs(b);
  if (absa > absb) return absa * std::sqrt(1.0 + (absb / absa) * (absb / absa));
  return absb == 0.0 ? 0.0 : absb * std::sqrt(1.0 + (absa / absb) * (absa / absb));
}

inline double sign_of(double a, double b) { return b >= 0.0 ? std::fabs(a) : -std::fabs(a); }

}  // namespace detail

template <class t>
void matcls<t>::svdcmp(matcls& u, t* w_out, matcls& v) const
  requires std::is_floating_point_v<t>
{
  using detail::pythag;
  using detail::sign_of;
  const int m = rows, n = cols;
  u = *this;
  v.resize(n, n);
  if (n == 0) return;
  vector<double> rv1_store(n + 1);
  vector<double> w_store(n + 1);
  double* rv1 = rv1_store.data;
  double* w = w_store.data;
  // 1-based views of the working copy and of v, as the method is usually written.
  auto a = [&](int i, int j) -> t& { return u.row[i - 1][j - 1]; };
  auto vv = [&](int i, int j) -> t& { return v.row[i - 1][j - 1]; };

  double g = 0.0, scale = 0.0, anorm = 0.0, s = 0.0, f = 0.0, h = 0.0;
  int l = 0;
  for (int i = 1; i <= n; ++i) {  // Householder reduction to bidiagonal form
    l = i + 1;
    rv1[i] = scale * g;
    g = s = scale = 0.0;
    if (i <= m) {
      for (int k = i; k <= m; ++k) scale += std::fabs(a(k, i));
      if (scale != 0.0) {
        for (int k = i; k <= m; ++k) {
          a(k, i) = static_cast<t>(a(k, i) / scale);
          s += static_cast<double>(a(k, i)) * a(k, i);
        }
        f = a(i, i);
        g = -sign_of(std::sqrt(s), f);
        h = f * g - s;
        a(i, i) = static_cast<t>(f - g);
        for (int j = l; j <= n; ++j) {
          s = 0.0;
          for (int k = i; k <= m; ++k) s += static_cast<double>(a(k, i)) * a(k, j);
          f = s / h;
          for (int k = i; k <= m; ++k) a(k, j) = static_cast<t>(a(k, j) + f * a(k, i));
        }
        for (int k = i; k <= m; ++k) a(k, i) = static_cast<t>(a(k, i) * scale);
      }
    }
    w[i] = scale * g;
    g = s = scale = 0.0;
    if (i <= m && i != n) {
      for (int k = l; k <= n; ++k) scale += std::fabs(a(i, k));
      if (scale != 0.0) {
        for (int k = l; k <= n; ++k) {
          a(i, k) = static_cast<t>(a(i, k) / scale);
          s += static_cast<double>(a(i, k)) * a(i, k);
        }
        f = a(i, l);
        g = -sign_of(std::sqrt(s), f);
        h = f * g - s;
        a(i, l) = static_cast<t>(f - g);
        for (int k = l; k <= n; ++k) rv1[k] = a(i, k) / h;
        for (int j = l; j <= m; ++j) {
          s = 0.0;
          for (int k = l; k <= n; ++k) s += static_cast<double>(a(j, k)) * a(i, k);
          for (int k = l; k <= n; ++k) a(j, k) = static_cast<t>(a(j, k) + s * rv1[k]);
        }
        for (int k = l; k <= n; ++k) a(i, k) = static_cast<t>(a(i, k) * scale);
      }
    }
    const double size_here = std::fabs(w[i]) + std::fabs(rv1[i]);
    if (size_here > anorm) anorm = size_here;
  }
  for (int i = n; i >= 1; --i) {  // accumulation of right-hand transformations
    if (i < n) {
      if (g != 0.0) {
        for (int j = l; j <= n; ++j) vv(j, i) = static_cast<t>((a(i, j) / a(i, l)) / g);
        for (int j = l; j <= n; ++j) {
          s = 0.0;
          for (int k = l; k <= n; ++k) s += static_cast<double>(a(i, k)) * vv(k, j);
          for (int k = l; k <= n; ++k) vv(k, j) = static_cast<t>(vv(k, j) + s * vv(k, i));
        }
      }
      for (int j = l; j <= n; ++j) vv(i, j) = vv(j, i) = 0;
    }
    vv(i, i) = 1;
    g = rv1[i];
    l = i;
  }
  for (int i = (m < n ? m : n); i >= 1; --i) {  // accumulation of left-hand transformations
    l = i + 1;
    g = w[i];
    for (int j = l; j <= n; ++j) a(i, j) = 0;
    if (g != 0.0) {
      g = 1.0 / g;
      for (int j = l; j <= n; ++j) {
        s = 0.0;
        for (int k = l; k <= m; ++k) s += static_cast<double>(a(k, i)) * a(k, j);
        f = (s / a(i, i)) * g;
        for (int k = i; k <= m; ++k) a(k, j) = static_cast<t>(a(k, j) + f * a(k, i));
      }
      for (int j = i; j <= m; ++j) a(j, i) = static_cast<t>(a(j, i) * g);
    } else {
      for (int j = i; j <= m; ++j) a(j, i) = 0;
    }
    a(i, i) = static_cast<t>(a(i, i) + 1);
  }
  for (int k = n; k >= 1; --k) {  // diagonalisation of the bidiagonal form
    for (int its = 1;; ++its) {
      bool flag = true;
      int nm = 0;
      for (l = k; l >= 1; --l) {  // test for splitting; rv1[1] is always 0
        nm = l - 1;
        if (std::fabs(rv1[l]) + anorm == anorm) {
          flag = false;
          break;
        }
        if (std::fabs(w[nm]) + anorm == anorm) break;
      }
      if (flag) {  // cancellation of rv1[l] when l > 1
        double c = 0.0;
        s = 1.0;
        for (int i = l; i <= k; ++i) {
          f = s * rv1[i];
          rv1[i] = c * rv1[i];
          if (std::fabs(f) + anorm == anorm) break;
          g = w[i];
          h = pythag(f, g);
          w[i] = h;
          h = 1.0 / h;
          c = g * h;
          s = -f * h;
          for (int j = 1; j <= m; ++j) {
            const double y = a(j, nm), z = a(j, i);
            a(j, nm) = static_cast<t>(y * c + z * s);
            a(j, i) = static_cast<t>(z * c - y * s);
          }
        }
      }
      double z = w[k];
      if (l == k) {  // convergence: make the singular value non-negative
        if (z < 0.0) {
          w[k] = -z;
          for (int j = 1; j <= n; ++j) vv(j, k) = -vv(j, k);
        }
        break;
      }
      if (its >= 3000) matcls_error("no convergence in 3000 svdcmp iterations");
      double x = w[l];  // shift from the bottom 2 x 2 minor
      nm = k - 1;
      double y = w[nm];
      g = rv1[nm];
      h = rv1[k];
      f = ((y - z) * (y + z) + (g - h) * (g + h)) / (2.0 * h * y);
      g = pythag(f, 1.0);
      f = ((x - z) * (x + z) + h * ((y / (f + sign_of(g, f))) - h)) / x;
      double c = 1.0;
      s = 1.0;
      for (int j = l; j <= nm; ++j) {  // next QR transformation
        const int i = j + 1;
        g = rv1[i];
        y = w[i];
        h = s * g;
        g = c * g;
        z = pythag(f, h);
        rv1[j] = z;
        c = f / z;
        s = h / z;
        f = x * c + g * s;
        g = g * c - x * s;
        h = y * s;
        y *= c;
        for (int jj = 1; jj <= n; ++jj) {
          const double xv = vv(jj, j), zv = vv(jj, i);
          vv(jj, j) = static_cast<t>(xv * c + zv * s);
          vv(jj, i) = static_cast<t>(zv * c - xv * s);
        }
        z = pythag(f, h);
        w[j] = z;  // the rotation may be arbitrary when z = 0
        if (z != 0.0) {
          z = 1.0 / z;
          c = f * z;
          s = h * z;
        }
        f = c * g + s * y;
        x = c * y - s * g;
        for (int jj = 1; jj <= m; ++jj) {
          const double ya = a(jj, j), za = a(jj, i);
          a(jj, j) = static_cast<t>(ya * c + za * s);
          a(jj, i) = static_cast<t>(za * c - ya * s);
        }
      }
      rv1[l] = 0.0;
      rv1[k] = f;
      w[k] = x;
    }
  }
  for (int i = 0; i < n; ++i) w_out[i] = static_cast<t>(w[i + 1]);
}

}  // namespace verdane::checked
