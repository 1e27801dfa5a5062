/*
 * Counts the degrees of freedom a design leaves beyond its fixed effects and ends the program when
 * nothing can be estimated; the first function's result serves as the second's input.
 */
#include "analyses/trial/estimable.h"

#include "analyses/common/data_files.h"
#include "analyses/common/handover_files.h"
#include "analyses/common/run.h"
#include "analyses/trial/texts.h"
#include "mixedmodel/dense.h"

namespace verdane::trial {

int degrees_beyond_fixed_fit(const CrossProducts& products) {
  // Without fixed columns the inverse is skipped and the rank is 0, so all records count as
  // degrees.
  const int rank = products.XtX().rows > 0 ? symmetric_inverse(products.XtX(), MinqueOptions{}.fixed_tolerance).rank : 0;
  return products.records() - rank;
}

void refuse_nothing_estimable(int degrees, const MinqueSetup* setup, const std::string& data_path, int records,
                              int language) {
  if (degrees > 0) {
    if (setup == nullptr) return;
    for (int c = 0; c < setup->components(); ++c)
      if (setup->estimable(c)) return;
    for (const ConfoundedGroup& g : setup->confounded())
      if (g.sum_estimable) return;
  }
  analysis::fail_text(language, texts::nothing_estimable, data_path.c_str(), records, degrees > 0 ? degrees : 0);
}

}  // namespace verdane::trial
