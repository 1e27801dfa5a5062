// Per-program choices of the core library: every routine exists once, and each program picks
// its variant (keep rule, sum precision, linked forms, mark texts, fatal-exit line) by name.
#pragma once

#include <string_view>
#include <vector>

namespace verdane {

// The accumulator of a routine family: 4-byte float, double, or extended (long double).
enum class Precision { single, dual, extended };

// SVD keep test: w > threshold (strict) or w >= threshold (at_least).
enum class KeepTest { strict, at_least };

enum class SvdDiagnostic {
  none,
  latent_log,       // "%d: %f\t" (index, value) to "c:\latent.VDN" for each dropped w <= 0
  stderr_negative,  // "Eigenvalue Value is Negative (%g) for %d.\n" on stderr for each dropped w
};

struct SvdRule {
  double threshold = 1e-6;
  KeepTest test = KeepTest::strict;
  SvdDiagnostic diagnostic = SvdDiagnostic::none;
  bool present = true;  // false: the program carries no generalized inverse
};

// Which builder of the inverse variance matrix a set-up links.
enum class QBuilder { none, with_fixed, random, ucov, columns };
// Which fixed-effect sweep a set-up links and how it inverts X'QX.
enum class SweepForm { none, lists, blocks, ucov };
enum class FixedInverse { svd, sweep_double, sweep_float, sweep_extended };
// Which MINQUE matrix builder a set-up links.
enum class LhsBuilder { none, full, full_both_orders, var, var_trial, cov };
// Which set-up the program's main routine calls.
enum class SetupForm { none, stored, in_memory, two_trait, ucov };

// Mark texts of print_significance (mark followed by a comma).
enum class MarkSet { none, seed_het, diallel_het };
// Mark texts of print_significance_line (mark ending the line).
enum class LineMarkSet { none, spaced, plain, tight };

struct Profile {
  std::string_view name;

  // Fatal exits.
  bool allocators_use_fatal_exit = false;  // else fatal_error_exit

  // Generalized inverse.
  SvdRule svd;

  // Inverse variance matrix.
  QBuilder q_builder = QBuilder::none;
  Precision q_precision = Precision::dual;
  double q_columns_threshold = 1e-10;  // build_q_inverse_columns skips abs(prior) <= this

  // Fixed-effect sweep.
  SweepForm sweep = SweepForm::none;
  FixedInverse fixed_inverse = FixedInverse::svd;
  Precision sweep_precision = Precision::dual;

  // Traces and the MINQUE matrix.
  LhsBuilder lhs = LhsBuilder::none;
  Precision trace_qviq_precision = Precision::dual;
  Precision trace_qviqvj_precision = Precision::dual;
  Precision lhs_residual_precision = Precision::dual;  // S[m][m] of build_minque_lhs_var
  Precision lhs_cov_precision = Precision::extended;   // build_minque_lhs_cov and its traces

  // Set-up.
  SetupForm setup = SetupForm::none;
  bool setup_resets_priors = false;
  bool setup_prints_mat_done = false;  // "Mat Done! \n" on stderr before the generalized inverse
  Precision setup_rows_precision = Precision::dual;  // the rows Q u_k

  // Right-hand sides.
  Precision rhs_factor_precision = Precision::dual;
  Precision rhs_residual_precision = Precision::dual;
  Precision rhs_residual_memory_precision = Precision::dual;
  Precision rhs_two_trait_precision = Precision::dual;

  // Significance marks.
  MarkSet marks = MarkSet::none;
  LineMarkSet line_marks = LineMarkSet::none;
};

// The profile of a program of the suite; an unknown name is a programming error (fatal exit).
const Profile& profile_for(std::string_view program);
// Null when the name is not in the table.
const Profile* find_profile(std::string_view program);
// Every entry of the table.
const std::vector<Profile>& all_profiles();

}  // namespace verdane
