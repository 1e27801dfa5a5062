/*
 * Keeps a constant table of program profiles and looks them up by name. Both lookups end in the
 * same linear scan: profile_for calls find_profile, which walks the table through all_profiles,
 * and they differ only in how they treat a miss. Results refer to the table's own elements, so
 * nothing is copied and callers must not free them.
 */
#include "mixedmodel/profile.h"

#include <string>

#include "mixedmodel/fatal.h"

namespace verdane {
namespace {

// The two enums are scoped and do not convert to each other, so no_line cannot stand in for
// MarkSet::none in the second field.
constexpr MarkSet seed_het = MarkSet::seed_het;
constexpr MarkSet diallel_het = MarkSet::diallel_het;
constexpr LineMarkSet spaced = LineMarkSet::spaced;
constexpr LineMarkSet plain = LineMarkSet::plain;
constexpr LineMarkSet tight = LineMarkSet::tight;
constexpr LineMarkSet no_line = LineMarkSet::none;

// Fields follow the member order of Profile; a row with only a name, such as cdn_qtl_step, gets
// none for both mark sets from the member defaults. The vector is built during static
// initialization, so initializers of static objects in other source files must not rely on it.
const std::vector<Profile> table = {
    // Diallel analyses.
    {"fit_var_diallel_raw", MarkSet::none, plain},
    {"fit_var_diallel_cell", MarkSet::none, plain},
    {"fit_het_diallel_raw", diallel_het, no_line},
    {"fit_het_diallel_cell", diallel_het, no_line},
    {"fit_cov_diallel_raw", MarkSet::none, plain},
    {"fit_cov_diallel_cell", MarkSet::none, spaced},
    // Seed analyses.
    {"fit_het_seed_raw", seed_het, spaced},
    {"fit_het_seed_cell", seed_het, plain},
    {"fit_var_seed_raw", MarkSet::none, tight},
    {"fit_var_seed_cell", MarkSet::none, tight},
    {"fit_cov_seed_raw", MarkSet::none, tight},
    {"fit_cov_seed_cell", MarkSet::none, tight},
    {"fit_cov_seed_agro", MarkSet::none, tight},
    // Conditional, contribution and QTL analyses.
    {"contrib_seed", MarkSet::none, plain},
    {"contrib_diallel", MarkSet::none, plain},
    {"cdn_seed_final"},
    {"cdn_qtl_final"},
    {"cdn_diallel_step"},
    {"cdn_diallel_final"},
    {"cdn_seed_step"},
    {"cdn_qtl_step"},
    {"qtl_ratios"},
    // Regional-trial and cluster analyses.
    {"trial_varcomp", MarkSet::none, plain},
    {"trial_covcomp", MarkSet::none, spaced},
    {"trial_single"},
    {"trial_weighted"},
    {"popclass_fit"},
    // Generators.
    {"gen_popclass"},
    {"gen_trial_factorial"},
    {"gen_trial_factorial_rand"},
    {"gen_add"},
    {"gen_add_dom"},
    {"gen_add_dom_env"},
    {"gen_add_dom_epi"},
    {"gen_add_dom_mat"},
    {"gen_add_dom_mat_pat"},
    {"gen_add_env"},
    {"gen_add_dom_epi_env"},
    {"gen_add_dom_mat_env"},
    {"gen_add_dom_mat_pat_env"},
    {"gen_sexlinked"},
    {"gen_sexlinked_env"},
    {"gen_sexlinked_mat_env"},
    {"gen_seed_emb_end"},
    {"gen_seed_emb_end_mat"},
    {"gen_seed_emb_end_cyt_mat"},
    {"gen_seed_diploid_cyt_mat"},
    {"gen_seed_triploid_cyt_mat"},
    {"gen_qtl"},
};

}  // namespace

const std::vector<Profile>& all_profiles() { return table; }

const Profile* find_profile(std::string_view program) {
  // Whole names are compared, case included: "gen_add" does not match "gen_add_dom". With
  // duplicate names the first row would win.
  for (const Profile& p : all_profiles())
    if (p.name == program) return &p;
  return nullptr;
}

const Profile& profile_for(std::string_view program) {
  const Profile* p = find_profile(program);
  // The dereference below relies on fatal_exit not returning.
  if (p == nullptr) fatal_exit("Unknown program profile: " + std::string(program));
  return *p;
}

}  // namespace verdane
