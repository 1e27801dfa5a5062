// Singular value decomposition of a square float matrix and the generalized inverse built from
// the singular values that pass the program's keep test.
#pragma once

#include <cstdio>
#include <string>

#include "mixedmodel/arrays.h"
#include "mixedmodel/profile.h"

namespace verdane {

// The singular-value log "c:\latent.VDN" (latent.VDN in the working directory): created empty by
// the main routine of the programs that keep it; the generalized inverse appends "%d: %f\t" for
// every dropped singular value that is zero or negative. Open and writes are checked (a failure
// ends the program with a message naming the file).
class LatentLog {
 public:
  // Creates (truncates) the log at path.
  explicit LatentLog(const std::string& path = default_path());
  LatentLog(const LatentLog&) = delete;
  LatentLog& operator=(const LatentLog&) = delete;
  ~LatentLog();
  // A log that keeps its records in memory until they are moved to a log with a file (set-ups
  // made side by side log into logs of their own, moved in set-up order).
  struct InMemory {};
  explicit LatentLog(InMemory);
  // The suite's fixed location: latent.VDN in the working directory.
  static std::string default_path();
  void record(int index, double value);
  // Appends the records kept so far to `target` and forgets them.
  void move_records_to(LatentLog& target);
  const std::string& path() const { return path_; }

 private:
  void write_text(const std::string& text);

  std::string path_;
  std::FILE* file_ = nullptr;
  std::string kept_;  // records of an in-memory log
};

struct SvdOptions {
  SvdRule rule;                 // keep test and diagnostic of the program
  LatentLog* latent = nullptr;  // where latent_log diagnostics go (none when null)
  int first = 0;                // decompose a[first+1..n][first+1..n] (fit_cov_seed_agro's form)
};

// Golub-Reinsch decomposition a = U diag(w) V' of a[1+first..n][1+first..n].
// ginv == 0: a holds U, w the singular values, v holds V.
// ginv != 0: w[k] becomes 1/w[k] for kept values and 0 otherwise; a becomes V diag(w) V' (both
// triangles); v keeps V. Sums in Acc, storage in Real.
// No convergence within 30 iterations: fatal_error_exit("No convergence in 30 SVDCMP iterations").
template <class Real, class Acc = double>
void SVDCMP(IndexMatrix<Real>& a, IndexVector<Real>& w, IndexMatrix<Real>& v, int n, int ginv,
            const SvdOptions& options);

// Whether a singular value survives the program's keep test (double comparison).
bool svd_keeps(const SvdRule& rule, double w);

}  // namespace verdane
