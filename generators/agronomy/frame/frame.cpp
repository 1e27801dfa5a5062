/*
 * Runs a design generator from start to end: it reads the parameter and data files, numbers the
 * levels of each component, builds the design columns and writes the trait and design files.
 * run_generator hands the result of each step to the next, from DataSet and DataSummary to
 * DesignPlan, Priors and BuiltDesign, and the GeneratorProfile settles where generators differ.
 * Once read_data_file returns, a record's environment is a level 1..E and not the code in the
 * file, so text for the user must look the code up again. A design column is known by its
 * component, environment and level, with environment 0 for the main effects.
 */
#include "generators/agronomy/frame/frame.h"

#include <algorithm>
#include <cerrno>
#include <climits>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <optional>
#include <string_view>
#include <tuple>

#include "generators/agronomy/frame/templates.h"
#include "generators/agronomy/frame/texts.h"
#include "mixedmodel/fatal.h"
#include "platform/console.h"
#include "platform/fail.h"
#include "platform/language.h"
#include "platform/lines.h"
#include "platform/output.h"
#include "platform/paths.h"

namespace verdane::gen {
namespace {

constexpr const char* kParameterFile = "c:\\model1.txt";

std::string format(const char* fmt, long long a) {
  char buffer[64];
  std::snprintf(buffer, sizeof buffer, fmt, a);
  return buffer;
}

// ---------------------------------------------------------------------------------------------
// Reading the data file.

const char* const kDesignColumnNames[] = {"Environment", "Female parent", "Male parent", "Generation",
                                          "Block",       "Sex"};

[[noreturn]] void bad_record(const LineReader& in, const std::string& problem) {
  fail(problem + " (" + in.where() + ").");
}

// The design numbers the records environment by environment: the records of one environment
// stand together, the environments in ascending order of their codes (gaps allowed).
void check_environment_order(const LineReader& in, int environment, int previous) {
  // Compares the codes as the file has them, before they become levels. Codes 3, 3, 7 pass; 3, 7,
  // 3 is refused at the third record. summarize relies on this order when it takes E from the last
  // record.
  if (environment < previous)
    bad_record(in, "Records are not grouped by environment in ascending order: environment " +
                       std::to_string(environment) + " follows environment " + std::to_string(previous) +
                       " (the records of one environment stand together, the environment codes ascending)");
}

// ---------------------------------------------------------------------------------------------

std::int64_t level_of(const DesignPlan& plan, LevelOf level, const Record& r, int environment) {
  // The environment matters only for a pair, whose first-appearance number can differ between
  // environments. The sex2 levels follow the P plain ones: with P = 10, female 3 is level 3, or
  // level 13 for female_sex2. pair_level needs unequal parents, which read_data_file ensures for
  // generation codes other than 0.
  switch (level) {
    case LevelOf::female: return r.female;
    case LevelOf::male: return r.male;
    case LevelOf::pair: return plan.dominance.pair_level(r.female, r.male, environment);
    case LevelOf::female_sex2: return plan.sizes.parents + r.female;
    case LevelOf::male_sex2: return plan.sizes.parents + r.male;
  }
  return 0;
}

// One non-zero of the design matrix: component, environment and level name its column, record is
// its 1-based row.
struct ColumnEntry {
  int component;
  int environment;
  std::int64_t level;
  int record;
  float value;
};

}  // namespace

Parameters read_parameters(const GeneratorProfile& profile) {
  const std::string path = fixed_path(kParameterFile);
  LineReader in;
  if (!in.open(path)) fail("Can't open the parameter file " + path + ": " + std::strerror(errno));
  Parameters p;
  std::string line;
  if (!in.next(line) || is_blank(line)) fail("Parameter file " + path + ", line 1: the data file path is missing.");
  // Only blanks and tabs at the two ends are cut, so a path with blanks inside stays whole.
  auto first = line.find_first_not_of(" \t");
  auto last = line.find_last_not_of(" \t");
  p.data_path = line.substr(first, last - first + 1);
  if (profile.block_choice == BlockChoice::parameter_file) {
    if (!in.next(line)) fail("Parameter file " + path + ", line 2: the block effect (0 or 1) is missing.");
    auto fields = split_whitespace(line);
    if (fields.empty() || !parse_whole_number(fields[0], p.block_effect))
      fail("Parameter file " + path + ", line 2: the block effect \"" + line + "\" is not a whole number.");
    if (p.block_effect != 0 && p.block_effect != 1)
      fail("Parameter file " + path + ", line 2: the block effect is " + std::to_string(p.block_effect) +
           "; it must be 0 (no block effect) or 1 (block effect).");
  }
  return p;
}

// The data file is missing: offer a template. Returns only when a readable template was written.
void offer_template(const GeneratorProfile& profile, const std::string& path, int language) {
  std::fprintf(stderr, "\n Can't open data file %s: %s\n", path.c_str(), std::strerror(errno));
  if (!ask_yes(tr(texts::create_new_file, language), stderr)) fatal_error_exit(tr(texts::exit_no_file, language));
  OutputFile out(path);
  if (profile.template_kind == TemplateKind::with_generations) write_design_template(out);
  else write_cross_template(out);
  out.commit();
  discard_input_line();
  if (profile.template_kind == TemplateKind::crosses_only)
    fail("The template " + path +
         " has been written. It has no header line and no trait values, so it can't be read as a data file:"
         " add a header line of column names and the trait columns (fields separated by blanks), then start"
         " the analysis again.");
}

// ---------------------------------------------------------------------------------------------

DataSet read_data_file(const std::string& path, const GeneratorProfile& profile) {
  LineReader in;
  if (!in.open(path)) fail("Can't open data file " + path + ": " + std::strerror(errno));
  DataSet data;
  data.path = path;
  const int columns = profile.design_columns;
  std::string line;
  bool have_header = false;
  std::vector<std::string> names;
  // The first line that isn't blank is the header, and it sets how many traits each record must
  // carry. With five design columns, seven names mean two traits; five names mean none, and
  // ask_priors then asks for the values.
  while (!have_header && in.next(line)) {
    if (is_blank(line)) continue;
    names = split_whitespace(line);
    if (static_cast<int>(names.size()) < columns)
      bad_record(in, "The header line names " + std::to_string(names.size()) + " columns; a record of " +
                         std::string(profile.name) + " starts with " + std::to_string(columns) + " design columns");
    // Without this test, the first record of a file that lacks a header would be taken for column
    // names and lost.
    if (holds_numbers_only(names)) bad_record(in, kHeaderMissing);
    data.traits = static_cast<int>(names.size()) - columns;
    have_header = true;
  }
  if (!have_header) fail("Data file " + path + " holds no header line and no record.");
  data.trait_values.resize(static_cast<std::size_t>(data.traits));
  std::vector<TraitSquares> squares(static_cast<std::size_t>(data.traits));

  int previous_environment = 0;
  while (in.next(line)) {
    if (is_blank(line)) continue;
    auto fields = split_whitespace(line);
    if (static_cast<int>(fields.size()) != columns + data.traits)
      bad_record(in, "A record has " + std::to_string(fields.size()) + " fields where the header names " +
                         std::to_string(columns + data.traits));
    int codes[6] = {0, 0, 0, 0, 0, 0};
    for (int i = 0; i < columns; ++i)
      if (!parse_whole_number(fields[i], codes[i]))
        bad_record(in, std::string(kDesignColumnNames[i]) + " code \"" + fields[i] +
                           "\" is not a whole number within the range of a design code");
    Record r{codes[0], codes[1], codes[2], codes[3], codes[4], codes[5]};
    if (r.environment <= 0)
      bad_record(in, "Environment code " + std::to_string(r.environment) + " is not positive");
    // Unlike environments, parents and blocks are not renumbered: their codes serve directly as
    // 1-based levels. A largest parent code of 50 gives P = 50 even if few parents occur.
    if (r.female <= 0) bad_record(in, "Female parent code " + std::to_string(r.female) + " is not positive");
    if (r.male <= 0) bad_record(in, "Male parent code " + std::to_string(r.male) + " is not positive");
    if (r.block <= 0) bad_record(in, "Block code " + std::to_string(r.block) + " is not positive");
    check_environment_order(in, r.environment, previous_environment);
    previous_environment = r.environment;
    if (!profile.model->knows(r.code)) {
      // stdout is flushed so that this text comes before the message on stderr when both share a
      // terminal.
      std::printf("%s", texts::no_such_case);
      std::fflush(stdout);
      std::fprintf(stderr, "\nGeneration code %d is not a code of the %.*s model (%s).\n", r.code,
                   static_cast<int>(profile.model->name.size()), profile.model->name.data(), in.where().c_str());
      fatal_error_exit(texts::no_such_case_exit);
    }
    // Such a record would have no pair level: (i, i) is a homozygous level, and pair_level takes
    // unequal parents only.
    if (r.code != 0 && r.female == r.male)
      bad_record(in, "A cross (generation code " + std::to_string(r.code) + ") has equal parent codes " +
                         std::to_string(r.female) + " and " + std::to_string(r.male));
    for (int t = 0; t < data.traits; ++t) {
      double value = 0;
      const std::string& text = fields[columns + t];
      switch (read_trait_value(text.c_str(), value)) {
        case TraitValueReading::number: break;
        case TraitValueReading::not_a_number: bad_record(in, "Trait value \"" + text + "\" is not a number");
        case TraitValueReading::too_large:
          bad_record(in, "Trait value \"" + text + "\" of field " + std::to_string(columns + t + 1) + " " +
                             kTraitValueTooLarge);
      }
      data.trait_values[t].push_back(squares[static_cast<std::size_t>(t)].add(value));
    }
    if (data.records.size() >= static_cast<std::size_t>(INT_MAX) / 2)
      bad_record(in, "Too many records for a design file");
    data.records.push_back(r);
  }
  if (data.records.empty()) fail("Data file " + path + " holds no record.");
  {
    // Levels can be given only when all codes are known. Codes 3, 3, 7, 12 make E = 3, and the
    // records get 1, 1, 2, 3. From here on r.environment - 1 is an index into the tables per
    // environment, and data.environments holds the way back to the codes.
    std::vector<int> codes;
    codes.reserve(data.records.size());
    for (const Record& r : data.records) codes.push_back(r.environment);
    data.environments = CodeLevels(std::move(codes));
    for (Record& r : data.records) r.environment = data.environments.level(r.environment);
  }
  // Judged after the last record, because the squares cover a whole trait column.
  for (int t = 0; t < data.traits; ++t)
    if (!squares[static_cast<std::size_t>(t)].fit_float())
      fail(trait_scale_refusal(path, names[static_cast<std::size_t>(columns + t)]));
  return data;
}

DataSummary summarize(const DataSet& data, const GeneratorProfile& profile) {
  DataSummary s;
  s.environments = data.records.back().environment;  // levels ascend with the records
  s.blocks.assign(static_cast<std::size_t>(s.environments), 1);
  s.environment_records.assign(static_cast<std::size_t>(s.environments), 0);
  for (const Record& r : data.records) {
    s.parents = std::max({s.parents, r.female, r.male});
    s.largest_block = std::max(s.largest_block, r.block);
    s.largest_code = std::max(s.largest_code, r.code);
    // A reference, so the maximum goes back into the table. An environment's block count is its
    // largest block code, gaps included.
    int& blocks = s.blocks[r.environment - 1];
    blocks = std::max(blocks, r.block);
    ++s.environment_records[r.environment - 1];
    if (r.female != r.male) s.crosses.add(r.female, r.male);
  }
  // Largest block codes of 2 and 4 in two environments become 4 and 4, so plan_design counts 8
  // block levels instead of 6.
  if (profile.block_table == BlockTable::data_maximum) std::fill(s.blocks.begin(), s.blocks.end(), s.largest_block);
  return s;
}

// Position of the role's main component, or -1 when the model lacks the role. Callers use the
// result as an index without a test, so the roles of the model's coefficients and of the main list
// must be among the model's roles.
int DesignPlan::genetic_index(Role role) const {
  for (std::size_t k = 0; k < components.size(); ++k)
    if (components[k].kind == ComponentKind::genetic && components[k].role == role) return static_cast<int>(k);
  return -1;
}

// Also gives -1 when the data have a single environment, so callers test plan.interactions first.
int DesignPlan::interaction_index(Role role) const {
  for (std::size_t k = 0; k < components.size(); ++k)
    if (components[k].kind == ComponentKind::interaction && components[k].role == role) return static_cast<int>(k);
  return -1;
}

// Fixes the components and their order: main effects, interactions, random environments, blocks. A
// component's position is its number in the prompts, the priors, the kept levels and the design
// file, so a change of order here changes them all. The level counts are those before dropping.
// The plan keeps a pointer to the profile, which must outlive it.
DesignPlan plan_design(const GeneratorProfile& profile, const DataSet& data, const DataSummary& summary,
                       bool block_effect) {
  DesignPlan plan;
  plan.profile = &profile;
  plan.summary = summary;
  plan.environment_codes = data.environments;
  const int P = summary.parents;
  const int E = summary.environments;
  if (profile.numbering == Numbering::first_appearance) {
    std::vector<std::array<int, 3>> pairs;
    for (const Record& r : data.records)
      if (r.female != r.male) pairs.push_back({r.female, r.male, r.environment});
    plan.dominance = DominanceLevels::first_appearance(P, pairs);
  } else {
    plan.dominance = DominanceLevels::cross_table(P, summary.crosses);
  }
  plan.sizes.parents = P;
  plan.sizes.dominance = plan.dominance.count();
  plan.sizes.genotypes = summary.largest_code <= 1 ? plan.sizes.parents : plan.sizes.dominance;
  plan.interactions = E > 1;

  for (Role role : profile.model->roles)
    plan.components.push_back({ComponentKind::genetic, role, level_count(role, plan.sizes), std::string(role_symbol(role))});
  if (plan.interactions)
    for (Role role : profile.model->roles) {
      std::int64_t levels = 0;
      // A diallel grows with the square of P and is multiplied by E here, so the product is
      // tested; the builtin returns true on overflow.
      if (__builtin_mul_overflow(level_count(role, plan.sizes), static_cast<std::int64_t>(E), &levels))
        fail("Data file " + data.path + ": parent codes up to " + std::to_string(P) + " in " + std::to_string(E) +
             " environments give more " + std::string(role_symbol(role)) + "E levels than a design can number.");
      plan.components.push_back({ComponentKind::interaction, role, levels, std::string(role_symbol(role)) + "E"});
    }
  if (profile.random_environments && plan.interactions) {
    plan.environment_component = static_cast<int>(plan.components.size());
    // The additive role is a mere filler here and for blocks: genetic_index and interaction_index
    // also test the kind, so they pass over these entries.
    plan.components.push_back({ComponentKind::environment, Role::additive, E, "E"});
  }
  for (int b : summary.blocks) plan.block_levels += b;
  // When every block code is 1, a block column would only repeat its environment, so no component
  // is added even if the effect was asked for.
  if (block_effect && summary.largest_block > 1) {
    plan.block_component = static_cast<int>(plan.components.size());
    plan.components.push_back({ComponentKind::block, Role::additive, plan.block_levels, "B"});
  }
  return plan;
}

// Gives a record's row of the design matrix. set keeps one entry per column: a second coefficient
// for the same component, environment and level replaces the first and isn't added to it, so the
// order of the model's coefficients matters. Two terms of value 1 on the same parent leave 1, not
// 2.
std::vector<RecordEntry> record_entries(const DesignPlan& plan, const Record& r) {
  std::vector<RecordEntry> entries;
  auto set = [&entries](int component, int environment, std::int64_t level, float value) {
    for (auto& e : entries)
      if (e.component == component && e.environment == environment && e.level == level) {
        e.value = value;
        return;
      }
    entries.push_back({component, environment, level, value});
  };
  // The environment is part of the column's key, so block 2 of environment 1 and block 2 of
  // environment 3 are separate columns.
  if (plan.block_component >= 0 && plan.block_levels > plan.summary.environments)
    set(plan.block_component, r.environment, r.block, 1.0f);
  // With several environments each coefficient is set twice: in the main component under
  // environment 0 and in the interaction under the record's environment. The level is worked out
  // anew for each, as a pair's number may differ.
  for (const Coefficient& c : plan.profile->model->coefficients(r.code, r.sex)) {
    set(plan.genetic_index(c.role), 0, level_of(plan, c.level, r, 0), c.value);
    if (plan.interactions)
      set(plan.interaction_index(c.role), r.environment, level_of(plan, c.level, r, r.environment), c.value);
  }
  if (plan.environment_component >= 0) set(plan.environment_component, 0, r.environment, 1.0f);
  return entries;
}

// Turns the rows of record_entries into columns and drops the levels that no record uses. It sorts
// the entries that exist instead of laying out every possible level, so memory grows with the data
// and not with the level counts of the plan.
BuiltDesign build_design(const DesignPlan& plan, const DataSet& data, const Priors& priors) {
  std::vector<ColumnEntry> all;
  all.reserve(data.records.size() * 8);
  // Zero coefficients are left out, so a level with nothing but zeros forms no column and is
  // dropped too.
  for (std::size_t i = 0; i < data.records.size(); ++i)
    for (const RecordEntry& e : record_entries(plan, data.records[i]))
      if (e.value != 0.0f)
        all.push_back({e.component, e.environment, e.level, static_cast<int>(i + 1), e.value});
  // Puts the entries of one column side by side, with records ascending. The grouping loop below
  // needs this, and the order of the columns and of the level lists comes from it.
  std::sort(all.begin(), all.end(), [](const ColumnEntry& a, const ColumnEntry& b) {
    return std::tie(a.component, a.environment, a.level, a.record) <
           std::tie(b.component, b.environment, b.level, b.record);
  });

  const std::size_t R = plan.components.size();
  const bool random = plan.profile->random_environments;
  const int E = plan.summary.environments;
  const int N = static_cast<int>(data.records.size());
  BuiltDesign built;
  built.kept.resize(R);
  for (const Component& c : plan.components) built.levels_before.push_back(c.levels);

  DesignFile& f = built.file;
  f.design_columns = plan.profile->design_columns;
  f.traits = data.traits;
  f.records = N;
  f.environments = random ? 1 : E;
  f.components = static_cast<int>(R);
  f.model_code = plan.profile->model_code;
  f.block_flag = plan.block_component >= 0 ? 1 : 0;

  std::vector<std::pair<int, float>> column;
  for (std::size_t i = 0; i < all.size();) {
    const ColumnEntry& head = all[i];
    column.clear();
    std::size_t j = i;
    // Takes the run of entries that share head's column. j stops at the next column's first entry
    // and i moves there, so each pass consumes at least one entry.
    for (; j < all.size() && all[j].component == head.component && all[j].environment == head.environment &&
           all[j].level == head.level;
         ++j)
      column.emplace_back(all[j].record, all[j].value);
    // Grows in step with the file's columns, so the n-th kept level of a component names its n-th
    // column.
    built.kept[head.component].emplace_back(head.environment, head.level);
    f.add_column(column);
    i = j;
  }
  std::int64_t columns = 0;
  for (std::size_t k = 0; k < R; ++k) {
    int kept = static_cast<int>(built.kept[k].size());
    f.levels.push_back(kept);
    // For data with traits ask_priors leaves the list empty, and each component gets 0.
    f.priors.push_back(k < priors.components.size() ? priors.components[k] : 0);
    f.largest_level_count = std::max(f.largest_level_count, kept);
    columns += kept;
  }
  if (columns > INT_MAX) fail("The design of " + data.path + " has more columns than a design file can hold.");
  f.columns = static_cast<int>(columns);
  f.residual_prior = priors.residual;
  for (int e = 0; e < f.environments; ++e) {
    f.fixed_values.push_back(e < static_cast<int>(priors.fixed_values.size()) ? priors.fixed_values[e] : 0);
    f.blocks.push_back(plan.summary.blocks[e]);
  }
  if (random) f.environment_records = {N};
  else f.environment_records = plan.summary.environment_records;
  f.record_list.resize(static_cast<std::size_t>(N));
  for (int r = 0; r < N; ++r) f.record_list[r] = r + 1;
  return built;
}

// Names the kept columns of the main role: one line for the main effect, then, with several
// environments, one line for each, and one more for each if the profile has an additive_pair
// format. Three environments thus give 1 + 3 + 3 = 7 lines. echo gets text for the terminal, with
// the location headings that the returned lines lack; it may be null.
std::vector<std::string> level_list_lines(const DesignPlan& plan, const BuiltDesign& built, std::string* echo) {
  const ListFormat& format = plan.profile->lists;
  const bool additive_main = format.main == Role::additive;
  // The environment must be the one under which record_entries numbered the level. Take P = 3,
  // with pairs (1, 2) and (1, 3) in environment 1 and only (1, 3) in environment 2: by first
  // appearance (1, 3) is level 5 over the whole data but level 4 within environment 2.
  auto pair_of = [&](std::int64_t level, int environment) -> std::pair<int, int> {
    if (additive_main) return {static_cast<int>(level), static_cast<int>(level)};
    return plan.dominance.level_pair(level, environment);
  };
  char buffer[96];
  std::vector<std::string> lines;
  std::string out;

  std::string line;
  for (const auto& [environment, level] : built.kept[plan.genetic_index(format.main)]) {
    auto [a, b] = pair_of(level, 0);
    std::snprintf(buffer, sizeof buffer, format.pair, a, b);
    line += buffer;
    if (format.echo) {
      std::snprintf(buffer, sizeof buffer, texts::pair_echo, a, b);
      out += buffer;
    }
  }
  lines.push_back(line);
  out += "\n\n";

  if (plan.interactions) {
    const int E = plan.summary.environments;
    const auto& triples = built.kept[plan.interaction_index(format.main)];
    for (int e = 1; e <= E; ++e) {
      // The texts show the environment's code, while the kept levels are matched against the level
      // e.
      const int code = plan.environment_code(e);
      std::snprintf(buffer, sizeof buffer, texts::location_heading, code);
      out += buffer;
      line.clear();
      for (const auto& [environment, level] : triples) {
        if (environment != e) continue;
        auto [a, b] = pair_of(level, e);
        std::snprintf(buffer, sizeof buffer, format.triple, a, b, code);
        line += buffer;
      }
      lines.push_back(line);
    }
    if (format.additive_pair) {
      const auto& pairs = built.kept[plan.interaction_index(Role::additive)];
      for (int e = 1; e <= E; ++e) {
        const int code = plan.environment_code(e);
        std::snprintf(buffer, sizeof buffer, texts::location_heading, code);
        out += buffer;
        line.clear();
        for (const auto& [environment, level] : pairs) {
          if (environment != e) continue;
          std::snprintf(buffer, sizeof buffer, format.additive_pair, static_cast<int>(level), code);
          line += buffer;
        }
        lines.push_back(line);
      }
    }
  }
  if (echo) *echo = out;
  return lines;
}

// ---------------------------------------------------------------------------------------------

namespace {

void print_banner(const GeneratorProfile& profile, int language) {
  if (profile.banner == Banner::none) return;
  const Text& banner = profile.banner == Banner::five_columns ? texts::banner_five_columns : texts::banner_six_columns;
  std::fputs(tr_c(banner, language), stderr);
}

// The block-effect flag of the parameter file, or (Sex generators) the answer to the question,
// which is put only when a block code above 1 occurs and the command line did not answer it.
bool choose_block_effect(const GeneratorProfile& profile, const Parameters& parameters, const DataSummary& summary,
                         int language, std::optional<bool> answered) {
  // For these profiles the parameter file decides alone, and a --block-effect argument changes
  // nothing. For the others, an argument of 1 can't bring in a block effect when every block code
  // is 1.
  if (profile.block_choice == BlockChoice::parameter_file) return parameters.block_effect == 1;
  if (summary.largest_block <= 1) return false;
  if (answered) return *answered;
  return ask_yes(tr(texts::block_question, language), stdout);
}

// "--block-effect=1" or "--block-effect=0" among the arguments answers the block question.
std::optional<bool> block_answer_from_args(int argc, char** argv) {
  constexpr std::string_view kFlag = "--block-effect=";
  // Stays empty when the flag is absent, which leaves the question to be asked. If the flag is
  // repeated, the last one counts.
  std::optional<bool> answer;
  for (int i = 1; i < argc; ++i) {
    std::string_view arg = argv[i];
    if (arg.substr(0, kFlag.size()) != kFlag) continue;
    std::string_view value = arg.substr(kFlag.size());
    if (value != "0" && value != "1") fail("The argument " + std::string(arg) + " must end in 0 or 1.");
    answer = value == "1";
  }
  return answer;
}

// A data file without traits is a simulation set-up: the fixed values and the priors are typed.
Priors ask_priors(const GeneratorProfile& profile, const DesignPlan& plan, const DataSet& data) {
  Priors priors;
  const int R = static_cast<int>(plan.components.size());
  if (data.traits == 0) {
    for (int e = 1; e <= plan.summary.environments; ++e)
      priors.fixed_values.push_back(ask_int(format(texts::fixed_effect_prompt, plan.environment_code(e))));
    for (int k = 1; k <= R; ++k) priors.components.push_back(ask_int(format(texts::variance_prompt, k)));
    priors.residual = ask_int(profile.residual_prompt);
  } else if (profile.prints_random_terms) {
    for (int k = 1; k <= R; ++k) std::printf(texts::random_term, k);
  }
  return priors;
}

// Both lists follow the plan's component order, so index k means the same component in each. A
// component with 55 possible levels, 12 of them used, shows 55 and then 12.
void print_dropping(const BuiltDesign& built) {
  for (std::size_t k = 0; k < built.levels_before.size(); ++k) {
    std::printf(texts::drop_before, static_cast<int>(k + 1), static_cast<long long>(built.levels_before[k]));
    std::printf(texts::drop_after, built.file.levels[k]);
  }
  std::printf("\n\n");
}

}  // namespace

void print_last_reading(const GeneratorProfile& profile, const DataSet& data, std::FILE* on) {
  const Record& last = data.records.back();
  const int N = static_cast<int>(data.records.size());
  // The record has held a level since read_data_file, so the code from the file is looked up
  // again.
  const int environment = data.environments.code(last.environment);
  if (profile.design_columns == 6)
    std::fprintf(on, texts::last_reading_six, environment, last.female, last.male, last.code, last.block, last.sex, N);
  else
    std::fprintf(on, texts::last_reading_five, environment, last.female, last.male, last.code, last.block, N);
}

// Both files are written in full before either is committed, so a design file that can't be opened
// stops the run before the trait file is committed. The claim that open_run_files made on the two
// paths is released last, when both results stand.
void write_outputs(const DataSet& data, const DesignFile& design_file, const std::string& trait_path,
                   const std::string& design_path) {
  OutputFile traits;
  if (!traits.open(trait_path, true)) {
    std::fprintf(stderr, "%s: %s\n", trait_path.c_str(), std::strerror(errno));
    fatal_error_exit("Can't Open File DAT For. Quit Analysis! ");
  }
  write_trait_file(traits, data.trait_values);
  OutputFile design;
  if (!design.open(design_path)) {
    std::fprintf(stderr, "%s: %s\n", design_path.c_str(), std::strerror(errno));
    fatal_error_exit("Can't Open Mat File. Quit Analysis! ");
  }
  write_design_file(design, design_file);
  traits.commit();
  design.commit();
  release_outputs({trait_path, design_path});
}

namespace {

void print_closing(const GeneratorProfile& profile, const std::string& trait_path, int language) {
  std::string closing(tr(*profile.closing, language));
  // A plain replacement and not printf formatting, so other percent signs in the text stay as they
  // are; only the first %s is filled.
  if (profile.closing_names_trait_file) {
    std::string::size_type at = closing.find("%s");
    if (at != std::string::npos) closing.replace(at, 2, file_name_of(trait_path));
  }
  std::fputs(closing.c_str(), stderr);
  texts::end_closing_line(closing);
}

}  // namespace

RunFiles open_run_files(const GeneratorProfile& profile, int language) {
  RunFiles files;
  files.parameters = read_parameters(profile);
  const std::string& path = files.parameters.data_path;
  // Design and trait files of an earlier run must not pass for results of this one: a run that
  // fails from here on leaves neither.
  const std::vector<std::string> outputs = claim_outputs(path, {".DAT", ".MAT"});
  files.trait_path = outputs[0];
  files.design_path = outputs[1];
  bool opened = false;
  int open_error = 0;
  {
    // The inner scope ends the probe before a template may be written to the same path. errno is
    // saved right after the attempt, since later calls can change it.
    LineReader probe;
    opened = probe.open(path);
    open_error = errno;
  }
  if (opened) std::fputs(tr_c(texts::file_opened, language), stderr);
  else if (open_error == ENOENT) offer_template(profile, path, language);
  // A file that exists but can't be read holds someone's data: it is never replaced by a template.
  else fail("Can't open data file " + path + ": " + std::strerror(open_error));
  return files;
}

int run_generator(std::string_view program, int argc, char** argv) {
  const GeneratorProfile* found = find_generator_profile(program);
  if (!found) fail("No generator is named " + std::string(program) + ".");
  const GeneratorProfile& profile = *found;
  const int language = language_from_args(argc, argv);
  set_program_identity({nullptr, language});
  // Read before the outputs are claimed, so that a malformed flag stops the run while the files of
  // an earlier run are still untouched.
  const std::optional<bool> block_answer = block_answer_from_args(argc, argv);
  print_banner(profile, language);

  const RunFiles files = open_run_files(profile, language);
  const Parameters& parameters = files.parameters;
  const std::string& path = parameters.data_path;
  const std::string& trait_path = files.trait_path;
  const std::string& design_path = files.design_path;

  const DataSet data = read_data_file(path, profile);
  print_last_reading(profile, data, stdout);
  const DataSummary summary = summarize(data, profile);
  const bool block_effect = choose_block_effect(profile, parameters, summary, language, block_answer);
  const DesignPlan plan = plan_design(profile, data, summary, block_effect);
  // Needs the finished plan, because there is one variance prompt for each component, blocks
  // included.
  const Priors priors = ask_priors(profile, plan, data);

  BuiltDesign built = build_design(plan, data, priors);
  print_dropping(built);
  std::string echo;
  // Must follow build_design, which settles the kept levels, and come before write_outputs, which
  // is handed the DesignFile with these lines in it.
  built.file.list_lines = level_list_lines(plan, built, &echo);
  std::fputs(echo.c_str(), stdout);
  // Flushed so that the lists appear before the closing text, which goes to stderr.
  std::fflush(stdout);

  write_outputs(data, built.file, trait_path, design_path);
  print_closing(profile, trait_path, language);
  return 0;
}

}  // namespace verdane::gen
