/*
 * Takes one run from the parameter file to the two committed results. The language is settled
 * first because the failure messages need it, and the parameters come next because they name the
 * data file and, through it, both outputs. The trait statistics of the whole collection are
 * computed once and then shared by the range check, the construction of the core and the report.
 * The core's own statistics follow from the finished core, and the commits come last.
 */
#include "tools/corecollection/run.h"

#include <cmath>

#include "platform/fail.h"
#include "platform/output.h"
#include "platform/paths.h"
#include "tools/corecollection/report.h"
#include "tools/corecollection/sampling.h"
#include "tools/corecollection/statistics.h"
#include "tools/corecollection/texts.h"

namespace verdane::corecollection {

int report_language(int argc, char** argv) {
  // Only the first character counts, so "c", "Chinese" and "cat" all give 1. An empty argument
  // gives 0, since its first character is the terminating null.
  return argc > 1 && (argv[1][0] == 'c' || argv[1][0] == 'C') ? 1 : 0;
}

void check_target(const Collection& collection, const std::string& data_path, float proportion, int language) {
  const int n = collection.entries();
  if (n < 2) fail(format_message(tr_c(texts::too_few_entries, language), data_path.c_str(), n));
  // For 30 entries and a proportion of 0.25 the target is trunc(7.5) = 7.
  const int m = target_size(n, proportion);
  if (m < 2 || m > n)
    fail(format_message(tr_c(texts::bad_target, language), m, n, static_cast<double>(proportion)));
}

int run_core(int argc, char** argv) {
  const int language = report_language(argc, argv);
  const CoreParameters parameters = read_parameters(fixed_path("c:\\model1.txt"), language);
  // The results replace their files on success: a data file named like one would be lost.
  if (report_name(parameters.data_path) == parameters.data_path ||
      core_list_name(parameters.data_path) == parameters.data_path)
    fail(format_message(tr_c(texts::data_is_result, language), parameters.data_path.c_str()));
  OutputFile report(report_name(parameters.data_path));
  OutputFile core_list(core_list_name(parameters.data_path));
  const Collection collection = read_collection(parameters.data_path, language);
  check_target(collection, parameters.data_path, parameters.proportion, language);

  const std::vector<TraitStatistics> whole = trait_statistics(collection.data);
  // Values whose squares leave the float range would stop the run later in a p-value routine.
  for (int t = 0; t < collection.traits(); ++t) {
    const TraitStatistics& s = whole[static_cast<std::size_t>(t)];
    // The values 0 and 1e20 have a finite mean of 5e19, but the squared deviation 2.5e39 exceeds
    // the float maximum of about 3.4e38, so the variance is what turns infinite.
    if (!std::isfinite(s.range) || !std::isfinite(s.mean) || !std::isfinite(s.variance))
      fail(format_message(tr_c(texts::values_too_large, language), parameters.data_path.c_str(),
                          collection.trait_names[static_cast<std::size_t>(t)].c_str()));
  }
  SamplingState state;
  const vector<int> core = construct_core(state, parameters.method, parameters.proportion, collection.data, whole,
                                          parameters.rule, parameters.distance, parameters.beta);
  const std::vector<TraitStatistics> core_stats = core_statistics(collection.data, core);
  write_core_report(language, report, core_list, parameters, collection, whole, core, core_stats);
  core_list.commit();
  report.commit();
  return 0;
}

}  // namespace verdane::corecollection
