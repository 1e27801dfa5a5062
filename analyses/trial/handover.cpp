/*
 * Keeps the two matrices of the MINQUE set-up on disk so that a later run on the same design can
 * skip computing them. open_handover decides between reuse and creation and returns true when
 * build_handover must run before any estimate. The estimate functions then read slots 2 and 3 for
 * the trait or pair held in the engine, and close_handover ends the use of both slots. A file
 * counts as reusable only by its exact length and the fingerprint stored behind its matrix floats.
 */
#include "analyses/trial/handover.h"

#include <cstdint>
#include <cstring>
#include <filesystem>

#include "analyses/common/estimation.h"
#include "analyses/diallel/frame.h"
#include "analyses/diallel/texts.h"
#include "mixedmodel/minque.h"

namespace verdane::trial {

namespace {

constexpr const char* uq3 = "matrix.uq3";
constexpr const char* uq4 = "matrix.uq4";

// The matrix part holds mt rows of nt + 1 floats, and this count is also the position of the
// fingerprint: mt = 2 and nt = 9 give 20 floats, so it starts at byte 80.
std::int64_t uq3_floats(const TrialDesign& d) { return static_cast<std::int64_t>(d.mt) * (d.nt + 1); }
std::int64_t uq4_floats(const TrialDesign& d) { return block_elements(d.nt, d.ml); }

// Sizes and a 20-bit check sum of the lists, exact in floats.
std::vector<float> fingerprint(const TrialDesign& d) {
  std::uint32_t h = 2166136261u;
  auto mix = [&h](std::uint32_t v) { h = (h ^ v) * 16777619u; };
  for (int l = 1; l <= d.nx; ++l)
    for (int o : d.whole.fixedObs[static_cast<std::size_t>(l)]) mix(static_cast<std::uint32_t>(o + l));
  for (int c = 1; c <= d.mt; ++c)
    for (const DesignEntry& e : d.whole.columns[static_cast<std::size_t>(c)]) mix(static_cast<std::uint32_t>(e.obs + c));
  return {8117.0f, static_cast<float>(d.nt), static_cast<float>(d.nx), static_cast<float>(d.mt), static_cast<float>(d.ml),
          static_cast<float>(h & 0xFFFFFu)};
}

bool matches(const std::string& path, std::int64_t floats, const std::vector<float>& print) {
  FloatRowFile f;
  if (!f.open(path, FloatRowFile::Mode::read)) return false;
  // The length must fit exactly before the tail is read: 20 matrix floats and 6 of fingerprint
  // make 104 bytes.
  if (f.size_in_bytes() != (floats + static_cast<std::int64_t>(print.size())) * 4) return false;
  std::vector<float> found(print.size());
  f.read_at(floats * 4, found.data(), found.size());
  return found == print;
}

void open_slot(const FixedTrialRun& run, MinqueEngine& eng, int slot, const char* path, FloatRowFile::Mode mode) {
  if (!eng.files.open(slot, path, mode))
    diallel::fail_text(run.language, diallel::texts::cannot_open_matrix);
}

}  // namespace

bool open_handover(const FixedTrialRun& run, MinqueEngine& eng, bool create) {
  const TrialDesign& d = run.design;
  const std::vector<float> print = fingerprint(d);
  // Both files must match, since one set-up writes them together; a single mismatch recreates
  // both.
  const bool reuse = !create && matches(uq3, uq3_floats(d), print) && matches(uq4, uq4_floats(d), print);
  const FloatRowFile::Mode mode = reuse ? FloatRowFile::Mode::update : FloatRowFile::Mode::create;
  open_slot(run, eng, 2, uq3, mode);
  open_slot(run, eng, 3, uq4, mode);
  if (reuse) {
    // Matrices of this design that were damaged since are refused, not used.
    diallel::check_handover_values(run.language, uq3, *eng.files.file(2));
    diallel::check_handover_values(run.language, uq4, *eng.files.file(3));
  }
  return !reuse;
}

void build_handover(const FixedTrialRun& run, MinqueEngine& eng) {
  const TrialDesign& d = run.design;
  eng.t.set_priors(1.0f);
  // Slots 2 and 3 must already be open from open_handover.
  minque_setup(eng, 2, 3, 0, 0);
  const std::vector<float> print = fingerprint(d);
  eng.files.file(2)->write_at(uq3_floats(d) * 4, print.data(), print.size());
  eng.files.file(3)->write_at(uq4_floats(d) * 4, print.data(), print.size());
}

std::vector<float> estimate_from_handover(MinqueEngine& eng) {
  analysis::EstimationRule rule;
  rule.solve = Precision::single;
  analysis::estimate_and_predict(eng, {2, 0, 3, 0}, rule);
  // Element 0 stays 0 so that the indices agree with the engine's 1-based components.
  std::vector<float> theta(static_cast<std::size_t>(eng.m) + 1, 0.0f);
  for (int i = 1; i <= eng.m; ++i) theta[static_cast<std::size_t>(i)] = eng.t[i];
  return theta;
}

std::vector<float> estimate_pair_from_handover(MinqueEngine& eng) {
  return analysis::estimate_covariance(eng, {2, 0, 3, 0}, Precision::single);
}

void close_handover(MinqueEngine& eng, bool remove) {
  for (int slot : {2, 3}) {
    if (remove)
      eng.files.close_and_remove(slot);
    else
      eng.files.close(slot);
  }
}

}  // namespace verdane::trial
