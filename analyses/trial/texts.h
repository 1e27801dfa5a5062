// Console and report texts of the regional-trial and cluster programs that differ from the
// diallel programs' (analyses/diallel/texts.h, whose shared lines these programs use as they are).
#pragma once

#include "platform/language.h"

namespace verdane::trial::texts {

// Report header and sections of the random-genotype trial programs.
extern const Text banner_var;          // "\n Variance Components Estimated by MINQUE(1) with XDVC01.EXE.\n\n"
extern const Text banner_cov;          // "\n Covariance Components Estimated by MINQUE(1) with XDCC01.EXE.\n\n"
extern const Text component_line;      // "(%d): %s, %g, %g, %.3g, "
extern const Text component_line_untestable;
extern const Text proportion_header;   // "\n\nProportion of  Var(G)/Var(T), ..."
extern const Text proportion_line;     // "(%d): %s/Vp, %g, %g, %.3g, "
extern const Text proportion_line_untestable;
extern const Text predictor_values;    // ", %f, %f, %.3g,"
extern const Text predictor_values_untestable;
extern const Text fixed_effect_empty;  // "Fixed Effect <%d>, .\n"

// Faults refused with a message.
extern const Text no_traits;
extern const Text too_few_samples;
extern const Text factor_count;
extern const Text handover_missing;
extern const Text handover_stale;
extern const Text design_bad;          // "Design file %s, line %d (%s): %s. Quit Analysis! "

// Component labels ("Var(G)" ...); the same in both languages.
extern const Text label_G, label_T, label_GT, label_Y, label_L, label_YL, label_GY, label_GL, label_TY,
    label_TL, label_GYL, label_TYL, label_GTY, label_GTL, label_B, label_e;

}  // namespace verdane::trial::texts
