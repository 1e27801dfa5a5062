/*
 * Decomposes a square matrix in place into U diag(w) V' and, on request, turns the result into a
 * generalized inverse. Householder steps first reduce the matrix to a diagonal w and a
 * superdiagonal e, then shifted QR rotations drive e to zero while U builds up in a and V in v.
 * The keep test next decides which singular values are inverted, and dropped ones may be reported
 * to a log. That log writes straight to its file, or holds text in memory until it is handed to
 * another log.
 */
#include "mixedmodel/svd.h"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <vector>

#include "mixedmodel/fatal.h"
#include "mixedmodel/texts.h"
#include "platform/fail.h"
#include "platform/paths.h"

namespace verdane {

// ---- LatentLog

LatentLog::LatentLog(const std::string& path) : path_(path) {
  // Mode w+ empties an existing file, so a log starts without the records of an earlier run.
  file_ = std::fopen(path.c_str(), "w+");
  if (file_ == nullptr) fail("Can't create the singular-value log " + path + ".");
}

LatentLog::~LatentLog() {
  if (file_ != nullptr) std::fclose(file_);
}

std::string LatentLog::default_path() { return fixed_path("c:\\latent.VDN"); }

// Leaves file_ null, which is what makes write_text keep the text in kept_.
LatentLog::LatentLog(InMemory) {}

void LatentLog::record(int index, double value) {
  // The first call only measures the text. The buffer gets one more character for the terminator,
  // which pop_back removes again; a formatting error (negative size) gives an empty record.
  const int size = std::snprintf(nullptr, 0, core_texts::latent_record_format, index, value);
  std::string text(static_cast<std::size_t>(std::max(size, 0)) + 1, '\0');
  std::snprintf(text.data(), text.size(), core_texts::latent_record_format, index, value);
  text.pop_back();
  write_text(text);
}

void LatentLog::move_records_to(LatentLog& target) {
  // A target that is itself in memory collects the text behind its own records. For a log with a
  // file kept_ is empty, so nothing moves.
  if (!kept_.empty()) target.write_text(kept_);
  kept_.clear();
}

void LatentLog::write_text(const std::string& text) {
  if (file_ == nullptr) {
    kept_ += text;
    return;
  }
  // Flushing after each write brings a failure to light at the record that caused it and leaves
  // earlier records in the file if the program ends abruptly.
  if (std::fwrite(text.data(), 1, text.size(), file_) != text.size() || std::fflush(file_) != 0)
    fail("Can't write the singular-value log " + path_ + ".");
}

// A value equal to the threshold passes at_least and fails the strict test. NaN fails both and is
// therefore dropped.
bool svd_keeps(const SvdRule& rule, double w) {
  return rule.test == KeepTest::at_least ? w >= rule.threshold : w > rule.threshold;
}

namespace {

// sqrt(a^2 + b^2) as the larger magnitude times sqrt(1 + ratio^2); the ratio is formed in the
// storage type (float in the programs).
template <class Real, class Acc>
Acc hypotenuse(Acc a, Acc b) {
  // Dividing by the larger magnitude avoids squaring large values: for 3 and 4 the ratio is 0.75
  // and the result 4 * sqrt(1.5625) = 5. The zero test below prevents 0/0 when both are zero.
  const Acc absa = std::fabs(a), absb = std::fabs(b);
  if (absa > absb) {
    const Acc r = static_cast<Real>(absb / absa);
    return absa * std::sqrt(Acc(1) + r * r);
  }
  if (absb == Acc(0)) return Acc(0);
  const Acc r = static_cast<Real>(absa / absb);
  return absb * std::sqrt(Acc(1) + r * r);
}

// A product of two stored values, formed in the storage type (float in the programs) and then
// added to a wider sum.
template <class Real>
Real product(Real x, Real y) {
  return static_cast<Real>(x * y);
}

// Whether x is lost beside the norm at the precision the values are stored in. A test at the
// precision of the sums asks more than float storage can give: the off-diagonal elements then
// stall at the float rounding of the norm and the iteration never ends.
template <class Real, class Acc>
bool negligible(Acc x, Acc anorm) {
  return static_cast<Real>(std::fabs(Acc(x)) + anorm) == static_cast<Real>(anorm);
}

// Zero counts as positive, so the result has a definite sign even for b = 0.
template <class Acc>
Acc with_sign(Acc a, Acc b) {
  return b >= Acc(0) ? std::fabs(a) : -std::fabs(a);
}

}  // namespace

template <class Real, class Acc>
void SVDCMP(IndexMatrix<Real>& a, IndexVector<Real>& w, IndexMatrix<Real>& v, int n, int ginv,
            const SvdOptions& options) {
  const int lo = options.first + 1;
  if (n < lo) return;
  std::vector<Real> e_store(static_cast<std::size_t>(n) + 1, Real(0));
  Real* e = e_store.data();
  Acc g = 0, scale = 0, anorm = 0, s = 0, f = 0, h = 0;
  int l = lo;

  // 1. Householder reduction to bidiagonal form.
  for (int i = lo; i <= n; ++i) {
    l = i + 1;
    // The superdiagonal element comes from the row step of the previous pass. On the first pass
    // scale and g are still 0, so e[lo] = 0, which the split search in step 4 relies on.
    e[i] = static_cast<Real>(scale * g);
    g = s = scale = 0;
    for (int k = i; k <= n; ++k) scale += std::fabs(Acc(a[k][i]));
    // A zero column needs no reflection; skipping it avoids dividing by zero and leaves w[i] = 0.
    if (scale != Acc(0)) {
      for (int k = i; k <= n; ++k) {
        a[k][i] = static_cast<Real>(a[k][i] / scale);
        s += product(a[k][i], a[k][i]);
      }
      f = a[i][i];
      // g takes the sign opposite to f, so f - g adds magnitudes and loses no digits by
      // cancellation.
      g = -with_sign(std::sqrt(s), f);
      h = f * g - s;
      a[i][i] = static_cast<Real>(f - g);
      for (int j = l; j <= n; ++j) {
        s = 0;
        for (int k = i; k <= n; ++k) s += product(a[k][i], a[k][j]);
        f = s / h;
        for (int k = i; k <= n; ++k) a[k][j] = static_cast<Real>(a[k][j] + f * a[k][i]);
      }
      for (int k = i; k <= n; ++k) a[k][i] = static_cast<Real>(a[k][i] * scale);
    }
    // For the column (3, 4), scale is 7 and g is -5/7, so w[i] becomes -5: the column norm with a
    // sign that step 4 later removes.
    w[i] = static_cast<Real>(scale * g);
    g = s = scale = 0;
    if (i != n) {
      for (int k = l; k <= n; ++k) scale += std::fabs(Acc(a[i][k]));
      if (scale != Acc(0)) {
        for (int k = l; k <= n; ++k) {
          a[i][k] = static_cast<Real>(a[i][k] / scale);
          s += product(a[i][k], a[i][k]);
        }
        f = a[i][l];
        g = -with_sign(std::sqrt(s), f);
        h = f * g - s;
        a[i][l] = static_cast<Real>(f - g);
        // The part of e not yet final serves as scratch space here; each element is overwritten at
        // the start of its own pass.
        for (int k = l; k <= n; ++k) e[k] = static_cast<Real>(a[i][k] / h);
        for (int j = l; j <= n; ++j) {
          s = 0;
          for (int k = l; k <= n; ++k) s += product(a[j][k], a[i][k]);
          for (int k = l; k <= n; ++k) a[j][k] = static_cast<Real>(a[j][k] + s * e[k]);
        }
        for (int k = l; k <= n; ++k) a[i][k] = static_cast<Real>(a[i][k] * scale);
      }
    }
    // The largest |w| + |e| is the yardstick for every negligible test in step 4.
    anorm = std::max(anorm, Acc(std::fabs(Acc(w[i])) + std::fabs(Acc(e[i]))));
  }

  // 2. Right-hand transformations.
  for (int i = n; i >= lo; --i) {
    // g and l still hold e[i+1] and i + 1 from the previous turn, so the loop must run downwards.
    if (i < n) {
      if (g != Acc(0)) {
        // Two divisions replace one by the product a[i][l] * g, which could underflow.
        for (int j = l; j <= n; ++j) v[j][i] = static_cast<Real>((Acc(a[i][j]) / a[i][l]) / g);
        for (int j = l; j <= n; ++j) {
          s = 0;
          for (int k = l; k <= n; ++k) s += product(a[i][k], v[k][j]);
          for (int k = l; k <= n; ++k) v[k][j] = static_cast<Real>(v[k][j] + s * v[k][i]);
        }
      }
      for (int j = l; j <= n; ++j) v[i][j] = v[j][i] = Real(0);
    }
    v[i][i] = Real(1);
    g = e[i];
    l = i;
  }

  // 3. Left-hand transformations.
  for (int i = n; i >= lo; --i) {
    l = i + 1;
    g = w[i];
    // These elements held the row reflection that step 2 needed, so step 2 has to come first.
    for (int j = l; j <= n; ++j) a[i][j] = Real(0);
    if (g != Acc(0)) {
      g = Acc(1) / g;
      for (int j = l; j <= n; ++j) {
        s = 0;
        for (int k = l; k <= n; ++k) s += product(a[k][i], a[k][j]);
        f = (s / a[i][i]) * g;
        for (int k = i; k <= n; ++k) a[k][j] = static_cast<Real>(a[k][j] + f * a[k][i]);
      }
      for (int j = i; j <= n; ++j) a[j][i] = static_cast<Real>(a[j][i] * g);
    } else {
      for (int j = i; j <= n; ++j) a[j][i] = Real(0);
    }
    a[i][i] = static_cast<Real>(a[i][i] + Real(1));
  }

  // 4. Diagonalization of the bidiagonal form.
  for (int k = n; k >= lo; --k) {
    for (int its = 1; its <= 30; ++its) {
      bool cancel = true;
      int nm = k - 1;
      // Looks upwards for a negligible e[l], where the block splits. Since e[lo] is 0, the search
      // stops there before w[lo-1] is read.
      for (l = k; l >= lo; --l) {
        nm = l - 1;
        if (negligible<Real, Acc>(e[l], anorm)) {
          cancel = false;
          break;
        }
        if (negligible<Real, Acc>(w[nm], anorm)) break;
      }
      // Here w[l-1] is negligible but e[l] is not. Rotations of row l-1 with rows l..k remove
      // e[l], and the columns of U follow.
      if (cancel) {
        Acc c = 0;
        s = 1;
        for (int i = l; i <= k; ++i) {
          f = s * e[i];
          e[i] = static_cast<Real>(c * e[i]);
          if (negligible<Real, Acc>(f, anorm)) break;
          g = w[i];
          h = hypotenuse<Real>(f, g);
          w[i] = static_cast<Real>(h);
          h = Acc(1) / h;
          c = g * h;
          s = -f * h;
          for (int j = lo; j <= n; ++j) {
            const Acc y = a[j][nm], z = a[j][i];
            a[j][nm] = static_cast<Real>(y * c + z * s);
            a[j][i] = static_cast<Real>(z * c - y * s);
          }
        }
      }
      Acc z = w[k];
      // The block has shrunk to one element, so w[k] is final. A negative value is made positive
      // by flipping column k of V; the values are not sorted.
      if (l == k) {
        if (z < Acc(0)) {
          w[k] = static_cast<Real>(-z);
          for (int j = lo; j <= n; ++j) v[j][k] = -v[j][k];
        }
        break;
      }
      // The test comes after the convergence check, so a value may still be accepted on pass 30,
      // after at most 29 QR steps.
      if (its == 30) fatal_error_exit(core_texts::svd_no_convergence);
      Acc x = w[l];
      nm = k - 1;
      Acc y = w[nm];
      g = e[nm];
      h = e[k];
      // The shift comes from the bottom 2x2 block. The divisors h, y and x belong to elements that
      // the search found not negligible.
      f = ((y - z) * (y + z) + (g - h) * (g + h)) / (Acc(2) * h * y);
      g = hypotenuse<Real>(f, Acc(1));
      f = ((x - z) * (x + z) + h * ((y / (f + with_sign(g, f))) - h)) / x;
      Acc c = 1;
      s = 1;
      for (int j = l; j <= nm; ++j) {
        const int i = j + 1;
        g = e[i];
        y = w[i];
        h = s * g;
        g = c * g;
        z = hypotenuse<Real>(f, h);
        e[j] = static_cast<Real>(z);
        c = f / z;
        s = h / z;
        f = x * c + g * s;
        g = g * c - x * s;
        h = y * s;
        y *= c;
        for (int jj = lo; jj <= n; ++jj) {
          const Acc xv = v[jj][j], zv = v[jj][i];
          v[jj][j] = static_cast<Real>(xv * c + zv * s);
          v[jj][i] = static_cast<Real>(zv * c - xv * s);
        }
        z = hypotenuse<Real>(f, h);
        w[j] = static_cast<Real>(z);
        // With z = 0 any rotation will do, so the previous c and s stay in use.
        if (z != Acc(0)) {
          z = Acc(1) / z;
          c = f * z;
          s = h * z;
        }
        f = c * g + s * y;
        x = c * y - s * g;
        for (int jj = lo; jj <= n; ++jj) {
          const Acc ya = a[jj][j], za = a[jj][i];
          a[jj][j] = static_cast<Real>(ya * c + za * s);
          a[jj][i] = static_cast<Real>(za * c - ya * s);
        }
      }
      e[l] = Real(0);
      e[k] = static_cast<Real>(f);
      w[k] = static_cast<Real>(x);
    }
  }

  // A nonzero first leads to the inverse even when ginv is 0.
  if (ginv == 0 && options.first == 0) return;

  // 5. Generalized inverse from the kept singular values.
  for (int i = lo; i <= n; ++i) {
    const double value = static_cast<double>(w[i]);
    if (svd_keeps(options.rule, value)) {
      w[i] = static_cast<Real>(Acc(1) / Acc(w[i]));
      continue;
    }
    switch (options.rule.diagnostic) {
      case SvdDiagnostic::latent_log:
        // Dropped values above zero are not logged; the stderr form reports every dropped value.
        if (value <= 0.0 && options.latent != nullptr) options.latent->record(i, value);
        break;
      case SvdDiagnostic::stderr_negative:
        std::fprintf(stderr, core_texts::svd_negative_format, value, i);
        break;
      case SvdDiagnostic::none:
        break;
    }
    w[i] = Real(0);
  }
  // V stands on both sides, so U is overwritten and the result is a generalized inverse of a only
  // if a is symmetric without negative eigenvalues. Rows and columns up to first keep their
  // contents.
  for (int i = lo; i <= n; ++i) {
    for (int j = lo; j <= i; ++j) {
      Acc sum = 0;
      for (int k = lo; k <= n; ++k) sum += static_cast<Real>(v[i][k] * v[j][k] * w[k]);
      a[i][j] = a[j][i] = static_cast<Real>(sum);
    }
  }
}

// The template body is visible only here, so another pair of storage and sum types needs its own
// instantiation.
template void SVDCMP<float, double>(IndexMatrix<float>&, IndexVector<float>&, IndexMatrix<float>&, int, int,
                                    const SvdOptions&);
template void SVDCMP<double, double>(IndexMatrix<double>&, IndexVector<double>&, IndexMatrix<double>&, int, int,
                                     const SvdOptions&);
template void SVDCMP<double, long double>(IndexMatrix<double>&, IndexVector<double>&, IndexMatrix<double>&, int, int,
                                          const SvdOptions&);
template void SVDCMP<float, long double>(IndexMatrix<float>&, IndexVector<float>&, IndexMatrix<float>&, int, int,
                                         const SvdOptions&);

}  // namespace verdane
