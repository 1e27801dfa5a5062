/*
 * Guards the hand-over files at both ends. Opening one for creation first drops its
 * identification, and a failed open ends the program except in update mode, where the caller is
 * told. The value check scans an open file and stops the program at the first value that is not
 * finite or beyond the file's limit.
 */
#include "analyses/common/handover_files.h"

#include <cmath>
#include <iostream>

#include "analyses/common/data_checks.h"
#include "analyses/common/handover.h"
#include "analyses/common/texts.h"
#include "platform/fail.h"

namespace verdane::analysis {

void check_handover_values(int language, const std::string& name, FloatRowFile& file) {
  const std::int64_t bad = first_value_outside(file, handover_value_limit(name));
  if (bad < 0) return;
  float value = 0.0f;
  // Values are 4-byte floats numbered from 0, so value 10 is read again at byte 40; what it holds
  // decides the message.
  file.read_at(bad * 4, &value, 1);
  if (!std::isfinite(value)) fail_text(language, texts::handover_not_finite, name.c_str(), static_cast<long long>(bad));
  fail_text(language, texts::handover_out_of_range, name.c_str(), static_cast<long long>(bad), static_cast<double>(value));
}

namespace {

// The matrix-file failure: the message names the file (and the extra line, if any); the
// covariance programs write it to standard output.
[[noreturn]] void fail_to_open_matrix(const AnalysisRun& run, const std::string& path, const Text* second_line,
                                      bool to_stdout) {
  std::string message(run.tr(texts::cannot_open_matrix));
  message.append(" (").append(path).append(")");
  if (second_line) message.append("\n").append(run.tr(*second_line));
  if (to_stdout) {
    std::cout << message << std::endl;
    exit_failure();
  }
  fail(message);
}

}  // namespace

bool open_handover(const AnalysisRun& run, FloatRowFile& file, const std::string& path, FloatRowFile::Mode mode,
                   const Text* second_line, bool to_stdout) {
  // Done before the open, so that a run stopped while writing leaves no old identification beside
  // new, incomplete records.
  if (mode == FloatRowFile::Mode::create) forget_identity(path);
  if (file.open(path, mode)) return true;
  if (mode == FloatRowFile::Mode::update) return false;
  fail_to_open_matrix(run, path, second_line, to_stdout);
}

}  // namespace verdane::analysis
