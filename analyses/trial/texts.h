// Console and report texts of the regional-trial and cluster programs alone; the lines they share
// with the other families are in analyses/common/texts.h.
#pragma once

#include "platform/language.h"

namespace verdane::trial::texts {

// Report header and sections of the random-genotype trial programs.
extern const Text banner_var;          // "\n Variance Components Estimated by MINQUE(1) with %s.\n\n"
extern const Text banner_cov;          // "\n Covariance Components Estimated by MINQUE(1) with %s.\n\n"
extern const Text component_line;      // "(%d): %s, %g, %g, %.3g, "
extern const Text component_line_untestable;
extern const Text proportion_header;   // "\n\nProportion of  Var(G)/Var(T), ..."
extern const Text proportion_line;     // "(%d): %s/Vp, %g, %g, %.3g, "
extern const Text proportion_line_untestable;
extern const Text predictor_values;    // ", %s, %s, %.3g," (estimate and S.E. by six_digits)
extern const Text predictor_values_untestable;
extern const Text fixed_effect_empty;  // "Fixed Effect <%d>, .\n"

// Components that the design cannot tell apart (from each other or from the fixed effects).
extern const Text component_confounded;  // "(%d): %s, confounded, , , \n"
extern const Text estimate_confounded;   // "Estimate of %s =, confounded\n"
extern const Text confounded_header;
extern const Text confounded_group;      // "Confounded Group %d: %s\n"
extern const Text confounded_sum;        // "Sum(%s), %g\n": the group's sum, estimable
extern const Text confounded_no_sum;     // "Sum(%s), not estimable\n"

// Faults refused with a message.
extern const Text no_traits;
extern const Text no_random_factor;  // one year, one location, one block: no random factor
extern const Text nothing_estimable;  // no component, nor a sum of components, can be estimated
extern const Text too_few_samples;
extern const Text factor_count;
extern const Text handover_missing;
extern const Text handover_stale;
extern const Text design_bad;          // "Design file %s, line %d (%s): %s. Quit Analysis! "

// Component labels ("Var(G)" ...); the same in both languages.
extern const Text label_G, label_T, label_GT, label_Y, label_L, label_YL, label_GY, label_GL, label_TY,
    label_TL, label_GYL, label_TYL, label_GTY, label_GTL, label_GTYL, label_B, label_e;

// trial_single and trial_weighted.
extern const Text parameter_line_bad;   // the parameter file's line is missing or not a number
extern const Text count_block_single;   // " \n Traits =, %d\n Variance components =, %d\n File name is %s \n "
extern const Text banner_single;        // "\n Variance Components Estimated by MINQUE(1) with %s. \n\n"
extern const Text trait_console;        // "\nAnalysis of trait %s.\n"
extern const Text trait_report;         // "\n\nAnalysis of trait %s\n"
extern const Text estimate_line;        // "Estimate of %s =, %g\n"
extern const Text check_variety_bad;    // CK with a check variety without a positive sum
extern const Text check_variety_line;   // " CK Transformation: ... Check Variety %d ...\n\n"
extern const Text contrast_setting;     // "\n\nSeting Contrast Test of %d Varieties.\n"
extern const Text contrast_input;
extern const Text contrast_number;      // "\n Contrast %d\n"
extern const char* const contrast_variety_zh;  // " 品种 %d: " (Chinese only, before the English prompt)
extern const Text contrast_variety;     // " Variety %d: "
extern const Text contrast_header;
// The weights question names the number of traits in English only.
extern const char* const trait_weights_en;  // "\n Input Weights Value for %d Traits. ..."
extern const char* const trait_weights_zh;  // no argument
extern const Text trait_weight;         // "Weight for Trait %d:     "
extern const Text stability_header;
extern const Text stability_a, stability_b, stability_r;
extern const Text stability_not_estimable;

}  // namespace verdane::trial::texts
