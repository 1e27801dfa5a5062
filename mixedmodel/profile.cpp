#include "mixedmodel/profile.h"

#include <string>

#include "mixedmodel/fatal.h"

namespace verdane {
namespace {

using P = Precision;
constexpr P F = P::single;
constexpr P D = P::dual;
constexpr P X = P::extended;

SvdRule keep(double threshold, KeepTest test, SvdDiagnostic diagnostic = SvdDiagnostic::none) {
  return SvdRule{threshold, test, diagnostic, true};
}
constexpr KeepTest GT = KeepTest::strict;
constexpr KeepTest GE = KeepTest::at_least;
constexpr SvdDiagnostic LOG = SvdDiagnostic::latent_log;
constexpr SvdDiagnostic NEG = SvdDiagnostic::stderr_negative;

Profile named(std::string_view name) {
  Profile p;
  p.name = name;
  return p;
}

// A program that only uses the arrays and the fatal exit (generators and the like).
Profile plain(std::string_view name) {
  Profile p = named(name);
  p.svd.present = false;
  return p;
}

// The MINQUE(1) forms that sum in float throughout (fit_var_diallel_raw and _cell): random-column Q builder, block sweep with SVD, build_minque_lhs_var, and the
// float right-hand sides; stored set-ups read the residual from the block file, in-memory ones
// from Q (and write their rows with float sums).
Profile float_minque1(std::string_view name, SvdRule svd, SetupForm setup) {
  Profile p = named(name);
  p.svd = svd;
  p.q_builder = QBuilder::random, p.q_precision = F;
  p.sweep = SweepForm::blocks, p.fixed_inverse = FixedInverse::svd, p.sweep_precision = F;
  p.lhs = LhsBuilder::var, p.trace_qviq_precision = F, p.trace_qviqvj_precision = F, p.lhs_residual_precision = F;
  p.setup = setup;
  p.rhs_factor_precision = F;
  if (setup == SetupForm::stored) {
    p.rhs_residual_precision = F;
  } else {
    p.setup_rows_precision = F;
    p.rhs_residual_memory_precision = F;
  }
  p.line_marks = LineMarkSet::plain;
  return p;
}

std::vector<Profile> make_table() {
  std::vector<Profile> t;

  // ---- Diallel analysis programs.
  t.push_back(float_minque1("fit_var_diallel_raw", keep(1e-6, GE, LOG), SetupForm::stored));
  t.push_back(float_minque1("fit_var_diallel_cell", keep(1e-6, GT, LOG), SetupForm::in_memory));
  {
    Profile p = named("fit_het_diallel_raw");
    p.svd = keep(1e-6, GE, NEG);
    p.q_builder = QBuilder::random;
    p.sweep = SweepForm::blocks, p.fixed_inverse = FixedInverse::svd;
    p.lhs = LhsBuilder::var;
    p.setup = SetupForm::stored, p.setup_prints_mat_done = true;
    p.marks = MarkSet::diallel_het;
    t.push_back(p);
  }
  {
    Profile p = named("fit_het_diallel_cell");
    p.svd = keep(1e-6, GE, NEG);
    p.q_builder = QBuilder::random;
    p.sweep = SweepForm::blocks, p.fixed_inverse = FixedInverse::svd;
    p.lhs = LhsBuilder::var;
    p.setup = SetupForm::in_memory;
    p.marks = MarkSet::diallel_het;
    t.push_back(p);
  }
  {
    Profile p = named("fit_cov_diallel_raw");
    p.svd.present = false;  // reads S^- from the block files
    p.line_marks = LineMarkSet::plain;
    t.push_back(p);
  }
  {
    Profile p = named("fit_cov_diallel_cell");
    p.svd = keep(1e-10, GT);
    p.q_builder = QBuilder::random;
    p.sweep = SweepForm::blocks, p.fixed_inverse = FixedInverse::sweep_double;
    p.lhs = LhsBuilder::var;
    p.setup = SetupForm::in_memory;
    p.line_marks = LineMarkSet::spaced;
    t.push_back(p);
  }

  // ---- Seed analysis programs. They estimate on the column-space core (analyses/seed/fit.h); the
  // forms below are those of the float engine they used, kept while other programs still use it.
  {
    Profile p = named("fit_het_seed_raw");
    p.svd = keep(1e-8, GT);
    p.q_builder = QBuilder::with_fixed;
    p.sweep = SweepForm::lists, p.fixed_inverse = FixedInverse::svd;
    p.lhs = LhsBuilder::full;
    p.setup = SetupForm::stored;
    p.marks = MarkSet::seed_het, p.line_marks = LineMarkSet::spaced;
    t.push_back(p);
  }
  {
    Profile p = named("fit_het_seed_cell");
    p.svd = keep(1e-6, GE);
    p.q_builder = QBuilder::random;
    p.sweep = SweepForm::blocks, p.fixed_inverse = FixedInverse::svd;
    p.lhs = LhsBuilder::full;
    p.setup = SetupForm::in_memory, p.setup_resets_priors = true;
    p.marks = MarkSet::seed_het, p.line_marks = LineMarkSet::plain;
    t.push_back(p);
  }
  {
    Profile p = named("fit_var_seed_raw");
    p.svd = keep(1e-6, GE, LOG);
    p.q_builder = QBuilder::with_fixed;
    p.sweep = SweepForm::lists, p.fixed_inverse = FixedInverse::svd;
    p.lhs = LhsBuilder::full;
    p.setup = SetupForm::stored;
    p.line_marks = LineMarkSet::tight;
    t.push_back(p);
  }
  {
    Profile p = named("fit_var_seed_cell");
    p.svd = keep(1e-6, GT, LOG);
    p.q_builder = QBuilder::with_fixed;
    p.sweep = SweepForm::lists, p.fixed_inverse = FixedInverse::svd;
    p.lhs = LhsBuilder::full;
    p.setup = SetupForm::in_memory, p.setup_resets_priors = true;
    p.line_marks = LineMarkSet::tight;
    t.push_back(p);
  }
  {
    Profile p = named("fit_cov_seed_raw");
    p.svd.present = false;  // reads S^- from the block files
    p.line_marks = LineMarkSet::tight;
    t.push_back(p);
  }
  {
    Profile p = named("fit_cov_seed_cell");
    p.svd = keep(1e-6, GT);
    p.q_builder = QBuilder::with_fixed;
    p.sweep = SweepForm::lists, p.fixed_inverse = FixedInverse::svd;
    p.lhs = LhsBuilder::full_both_orders;
    p.setup = SetupForm::two_trait, p.setup_resets_priors = true;
    p.line_marks = LineMarkSet::tight;
    t.push_back(p);
  }
  // fit_cov_seed_agro estimates on the column-space core too; its entry keeps the halved-Q forms of
  // the float engine (minque_setup_ucov), which the engine's tests still exercise, and its marks.
  {
    Profile p = named("fit_cov_seed_agro");
    p.svd = keep(1e-8, GT, NEG);
    p.q_builder = QBuilder::ucov, p.q_precision = X;
    p.sweep = SweepForm::ucov, p.fixed_inverse = FixedInverse::sweep_extended, p.sweep_precision = X;
    p.lhs = LhsBuilder::cov, p.lhs_cov_precision = X;
    p.trace_qviq_precision = X, p.trace_qviqvj_precision = X;
    p.setup = SetupForm::ucov, p.setup_rows_precision = X;
    p.rhs_two_trait_precision = X;
    p.line_marks = LineMarkSet::tight;
    t.push_back(p);
  }

  // ---- Conditional, contribution and QTL analyses: they run on the column-space core. The
  // contribution reports keep their mark spelling; the float engine's forms of cdn_seed_step,
  // cdn_qtl_step and qtl_ratios stay while the engine's own tests use them.
  for (std::string_view name : {"contrib_seed", "contrib_diallel"}) {
    Profile p = plain(name);
    p.line_marks = LineMarkSet::plain;
    t.push_back(p);
  }
  for (std::string_view name : {"cdn_seed_final", "cdn_qtl_final", "cdn_diallel_step", "cdn_diallel_final"})
    t.push_back(plain(name));
  {
    Profile p = named("cdn_seed_step");
    p.svd = keep(1e-6, GE, NEG);
    p.q_builder = QBuilder::columns, p.q_precision = F;
    p.sweep = SweepForm::blocks, p.fixed_inverse = FixedInverse::sweep_float;
    p.lhs = LhsBuilder::full_both_orders, p.trace_qviq_precision = F, p.trace_qviqvj_precision = F;
    p.setup = SetupForm::stored;
    t.push_back(p);
  }
  {
    Profile p = named("cdn_qtl_step");
    p.svd = keep(1e-8, GE, NEG);
    p.q_builder = QBuilder::columns;
    p.sweep = SweepForm::blocks, p.fixed_inverse = FixedInverse::sweep_float;
    p.lhs = LhsBuilder::var, p.trace_qviq_precision = F;
    p.setup = SetupForm::stored;
    t.push_back(p);
  }
  {
    Profile p = named("qtl_ratios");
    p.svd = keep(1e-8, GT);
    p.q_builder = QBuilder::columns, p.q_precision = F, p.q_columns_threshold = 1e-8;
    p.sweep = SweepForm::blocks, p.fixed_inverse = FixedInverse::svd;
    p.lhs = LhsBuilder::var, p.lhs_residual_precision = F;
    t.push_back(p);
  }

  // ---- Regional-trial and cluster analyses.
  {
    Profile p = named("trial_varcomp");
    p.svd = keep(1e-6, GT);
    p.q_builder = QBuilder::with_fixed;
    p.sweep = SweepForm::lists, p.fixed_inverse = FixedInverse::svd;
    p.lhs = LhsBuilder::var_trial, p.trace_qviq_precision = F, p.lhs_residual_precision = F;
    p.rhs_factor_precision = F, p.rhs_residual_memory_precision = F;
    p.line_marks = LineMarkSet::plain;
    t.push_back(p);
  }
  {
    Profile p = named("trial_covcomp");
    p.svd = keep(1e-6, GT);
    // The set-up of trial_varcomp, so that a trait's covariance with itself is its variance.
    p.q_builder = QBuilder::with_fixed;
    p.sweep = SweepForm::lists, p.fixed_inverse = FixedInverse::svd;
    p.lhs = LhsBuilder::var_trial;
    p.line_marks = LineMarkSet::spaced;
    t.push_back(p);
  }
  {
    Profile p = named("trial_single");
    p.svd = keep(1e-6, GT);
    p.q_builder = QBuilder::with_fixed;
    p.sweep = SweepForm::lists, p.fixed_inverse = FixedInverse::svd;
    p.lhs = LhsBuilder::var_trial, p.lhs_residual_precision = F;
    t.push_back(p);
  }
  {
    Profile p = named("trial_weighted");
    p.svd = keep(1e-6, GT);
    p.q_builder = QBuilder::random;
    p.sweep = SweepForm::lists, p.fixed_inverse = FixedInverse::svd;
    p.lhs = LhsBuilder::var_trial, p.trace_qviq_precision = F, p.lhs_residual_precision = F;
    t.push_back(p);
  }
  // The cluster program fits its unit pairs on the column-space core: only its identity is here.
  t.push_back(plain("popclass_fit"));

  // ---- Generators.
  {
    Profile p = plain("gen_popclass");
    t.push_back(p);
  }
  for (std::string_view name : {"gen_trial_factorial", "gen_trial_factorial_rand"}) {
    Profile p = plain(name);
    p.allocators_use_fatal_exit = true;
    t.push_back(p);
  }
  for (std::string_view name :
       {"gen_add", "gen_add_dom", "gen_add_dom_env", "gen_add_dom_epi", "gen_add_dom_mat", "gen_add_dom_mat_pat",
        "gen_add_env", "gen_add_dom_epi_env", "gen_add_dom_mat_env", "gen_add_dom_mat_pat_env", "gen_sexlinked",
        "gen_sexlinked_env", "gen_sexlinked_mat_env", "gen_seed_emb_end", "gen_seed_emb_end_mat",
        "gen_seed_emb_end_cyt_mat", "gen_seed_diploid_cyt_mat", "gen_seed_triploid_cyt_mat", "gen_qtl"}) {
    t.push_back(plain(name));
  }
  return t;
}

}  // namespace

const std::vector<Profile>& all_profiles() {
  static const std::vector<Profile> table = make_table();
  return table;
}

const Profile* find_profile(std::string_view program) {
  for (const Profile& p : all_profiles())
    if (p.name == program) return &p;
  return nullptr;
}

const Profile& profile_for(std::string_view program) {
  const Profile* p = find_profile(program);
  if (p == nullptr) fatal_exit("Unknown program profile: " + std::string(program));
  return *p;
}

}  // namespace verdane
