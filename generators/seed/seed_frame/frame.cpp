/*
 * Runs a seed generator from its program name to its two output files. The name selects a profile,
 * and the data set, its summary, the design plan, the priors and the built design are then made in
 * that order, each step using the earlier ones. The level lists are added to the built design
 * after it is made and before it is written. Reports go to two streams that the profile may swap,
 * so the flushes between steps keep the lines in order.
 */
#include "generators/seed/seed_frame/frame.h"

#include <cstdio>
#include <set>
#include <utility>

#include "generators/agronomy/frame/texts.h"
#include "generators/seed/seed_frame/texts.h"
#include "mixedmodel/fatal.h"
#include "platform/console.h"
#include "platform/fail.h"
#include "platform/language.h"

namespace verdane::gen {
namespace {

// fmt must take exactly one int; text beyond 63 characters is cut.
std::string format_int(const char* fmt, int value) {
  char buffer[64];
  std::snprintf(buffer, sizeof buffer, fmt, value);
  return buffer;
}

// A data file without traits is a simulation set-up: the fixed values and the priors are typed.
Priors ask_seed_priors(const SeedProfile& profile, const DesignPlan& plan, const DataSet& data) {
  Priors priors;
  // With traits present nothing is asked and the priors stay as constructed.
  if (data.traits > 0) return priors;
  const int R = static_cast<int>(plan.components.size());
  for (int e = 1; e <= plan.summary.environments; ++e)
    priors.fixed_values.push_back(ask_int(format_int(texts::fixed_effect_prompt, plan.environment_code(e))));
  // The residual is counted too: 4 components announce 5 variances. The answers are read in the
  // order of the prompts, environments first and the residual last.
  std::printf(seed_texts::variance_count, R + 1);
  for (int k = 1; k <= R; ++k) priors.components.push_back(ask_int(format_int(texts::variance_prompt, k)));
  priors.residual = ask_int(profile.base.residual_prompt);
  return priors;
}

void print_dropping(const BuiltDesign& built) {
  std::printf("\n\n");
  // levels_before and file.levels share the component index, so entry k of both describes the same
  // component.
  for (std::size_t k = 0; k < built.levels_before.size(); ++k) {
    std::printf(texts::drop_before, static_cast<int>(k + 1), static_cast<long long>(built.levels_before[k]));
    std::printf(texts::drop_after, built.file.levels[k]);
  }
  std::printf("\n\n");
}

void print_unpaired(const std::vector<UnpairedLevel>& levels, std::FILE* on) {
  for (const UnpairedLevel& u : levels) {
    if (u.environment == 0) std::fprintf(on, seed_texts::f1_unpaired, u.female, u.male);
    else std::fprintf(on, seed_texts::f1_unpaired_in, u.female, u.male, u.environment);
  }
}

}  // namespace

// Looks up each kept embryo dominance level among the kept maternal dominance levels, first for
// the main components, then for their interactions with environments.
std::vector<UnpairedLevel> unpaired_levels(const DesignPlan& plan, const BuiltDesign& built) {
  std::vector<UnpairedLevel> out;
  auto check = [&](int embryo, int maternal) {
    // A negative index means the model lacks that component, so there is nothing to pair.
    if (embryo < 0 || maternal < 0) return;
    const auto& kept_maternal = built.kept[static_cast<std::size_t>(maternal)];
    const std::set<std::pair<int, std::int64_t>> maternal_levels(kept_maternal.begin(), kept_maternal.end());
    for (const auto& level : built.kept[static_cast<std::size_t>(embryo)]) {
      // The whole pair of environment and level must match: a level kept in another environment
      // does not count. If the embryo keeps (0, 5) and (0, 9) but the maternal side only (0, 5),
      // level 9 is reported.
      if (maternal_levels.count(level)) continue;
      auto [female, male] = plan.dominance.level_pair(level.second, level.first);
      out.push_back({female, male, level.first == 0 ? 0 : plan.environment_code(level.first)});
    }
  };
  check(plan.genetic_index(Role::dominance), plan.genetic_index(Role::maternal_dominance));
  if (plan.interactions)
    check(plan.interaction_index(Role::dominance), plan.interaction_index(Role::maternal_dominance));
  return out;
}

int run_seed_generator(std::string_view program, int argc, char** argv) {
  const SeedProfile* found = find_seed_profile(program);
  if (!found) fail("No seed generator is named " + std::string(program) + ".");
  const SeedProfile& profile = *found;
  const GeneratorProfile& base = profile.base;
  const int language = language_from_args(argc, argv);
  set_program_identity({nullptr, language});
  std::FILE* progress = profile.swapped_streams ? stderr : stdout;
  std::FILE* checks = profile.swapped_streams ? stdout : stderr;

  const RunFiles files = open_run_files(base, language);
  const std::string& path = files.parameters.data_path;

  const DataSet data = read_data_file(path, base);
  print_last_reading(base, data, progress);
  std::fflush(progress);
  const DataSummary summary = summarize(data, base);
  const DesignPlan plan = plan_design(base, data, summary, files.parameters.block_effect == 1);
  // Must come before build_design, which takes the priors as input.
  const Priors priors = ask_seed_priors(profile, plan, data);

  BuiltDesign built = build_design(plan, data, priors);
  print_dropping(built);
  std::string echo;
  built.file.list_lines = level_list_lines(plan, built, &echo);
  // Pushes out the dropping lines before the unpaired levels, which may go to the other stream.
  std::fflush(stdout);
  print_unpaired(unpaired_levels(plan, built), checks);
  // The echo was collected while the lists were built and is held back until the unpaired levels
  // are shown.
  std::fputs(echo.c_str(), stdout);
  std::fflush(stdout);

  write_outputs(data, built.file, files.trait_path, files.design_path);
  std::fputs(tr_c(*base.closing, language), stderr);
  texts::end_closing_line(tr(*base.closing, language));
  return 0;
}

}  // namespace verdane::gen
