/*
 * Turns the records of a variety trial into a design file and a trait file for the Treat or TreatR
 * model. The plan comes first: it ranks the codes of each column, picks the random components and
 * numbers their possible levels. The design then keeps the levels that occur and lists the records
 * of each, and one of two writers turns it into text. Plan, design and text share the component
 * order, so position k means the same component in all of them.
 */
#include "generators/trial/trial_frame/trial.h"

#include <algorithm>
#include <cerrno>
#include <climits>
#include <cstdio>
#include <cstring>
#include <string_view>

#include "generators/trial/trial_frame/template.h"
#include "generators/trial/trial_frame/texts.h"
#include "mixedmodel/design_file.h"
#include "mixedmodel/fatal.h"
#include "platform/console.h"
#include "platform/fail.h"
#include "platform/language.h"
#include "platform/output.h"
#include "platform/paths.h"

namespace verdane::gen {
namespace {

namespace TT = trial_texts;
using F = TrialFactor;

// The column order of the data file; trial_codes reads the codes by the same positions.
const char* const kTrialColumns[] = {"Variety", "Year", "Location", "Treatment", "Block"};

std::string format_int(const char* fmt, long long a) {
  char buffer[96];
  std::snprintf(buffer, sizeof buffer, fmt, a);
  return buffer;
}


// Multiplies with an overflow check. A level number in TrialPlan::level never exceeds the product
// declared for its factor, so passing this check also keeps that arithmetic within 64 bits.
std::int64_t product(const CodedData& data, std::initializer_list<int> factors) {
  std::int64_t p = 1;
  for (int f : factors)
    if (__builtin_mul_overflow(p, static_cast<std::int64_t>(f), &p))
      fail("Data file " + data.path + ": the codes are too large, an interaction has more levels than a design can number.");
  return p;
}

// The random components of a layout, in their order.
std::vector<F> trial_components(bool genotype_random, int Y, int L, bool blocks) {
  // The order set here fixes the column order of the design and the numbering of the variance
  // prompts. For example, several years at one location with fixed genotypes and blocks give Y,
  // GY, TY, GTY, B.
  std::vector<F> c;
  if (genotype_random) c = {F::G, F::T, F::GT};
  if (Y == 1 && L == 1) {
    // A single trial: the block (and the genotype components) only.
  } else if (Y == 1) {
    c.insert(c.end(), {F::L, F::GL, F::TL});
    // Without blocks, a trial with one record per combination would have one GTL level per record,
    // which could not be told from the residual. The same holds for GTY below.
    if (blocks) c.push_back(F::GTL);
  } else if (L == 1) {
    c.insert(c.end(), {F::Y, F::GY, F::TY});
    if (blocks) c.push_back(F::GTY);
  } else {
    // The interaction of all four factors has no component of its own, so its variation falls to
    // the residual.
    c.insert(c.end(), {F::Y, F::L, F::YL, F::GY, F::GL, F::TY, F::TL, F::GYL, F::TYL, F::GTY, F::GTL});
  }
  if (blocks) c.push_back(F::B);
  return c;
}

}  // namespace

const char* trial_factor_name(TrialFactor factor) {
  // Indexed by the enum value, so the order must follow the declaration of TrialFactor. The
  // letters matter too: level_codes reads the design columns from them.
  static const char* const names[] = {"G",  "T",  "GT",  "Y",   "L",   "YL",  "GY", "GL",
                                      "TY", "TL", "GYL", "TYL", "GTY", "GTL", "B"};
  return names[static_cast<int>(factor)];
}

TrialCodes trial_codes(const CodedData& data, int r) {
  return {data.code(r, 0), data.code(r, 1), data.code(r, 2), data.code(r, 3), data.code(r, 4)};
}

// Numbers a combination of ranks from 1 with the last factor running fastest. With Y=3 and L=2,
// GYL of variety 2, year 3, location 1 is ((2-1)*3+3-1)*2+1 = 11. The argument must hold ranks
// from the plan, not raw codes, or numbers would pass the declared count.
std::int64_t TrialPlan::level(TrialFactor factor, const TrialCodes& r) const {
  const std::int64_t v = r.variety, y = r.year, l = r.location, t = r.treatment;
  switch (factor) {
    case F::G: return v;
    case F::T: return t;
    case F::GT: return (v - 1) * T + t;
    case F::Y: return y;
    case F::L: return l;
    case F::YL: return (y - 1) * L + l;
    case F::GY: return (v - 1) * Y + y;
    case F::GL: return (v - 1) * L + l;
    case F::TY: return (t - 1) * Y + y;
    case F::TL: return (t - 1) * L + l;
    case F::GYL: return ((v - 1) * Y + y - 1) * L + l;
    case F::TYL: return ((t - 1) * Y + y - 1) * L + l;
    case F::GTY: return ((v - 1) * T + t - 1) * Y + y;
    case F::GTL: return ((v - 1) * T + t - 1) * L + l;
    case F::B: {
      // Blocks are numbered on from cell to cell by the offset. A cell with a single block gives
      // 0, which build_trial takes as no level, so its records enter no block column.
      const auto& [largest, offset] = block_cells.at({r.year, r.location});
      return largest >= 2 ? offset + r.block : 0;
    }
  }
  return 0;
}

// With random genotypes every record falls in fixed column 1. Otherwise the columns stand as
// varieties, treatments, then combinations: with V=3 and T=2, variety 2 under treatment 1 gives 2,
// 4 and 8.
std::vector<std::int64_t> TrialPlan::fixed_of(const TrialCodes& r) const {
  if (genotype_random) return {1};
  const std::int64_t v = r.variety, t = r.treatment;
  return {v, V + t, V + T + (v - 1) * T + t};
}

// Undoes the numbering of level() and then turns the ranks into data-file codes, one per letter of
// the factor name. With T=3, GT level 5 has k=4 and splits into variety rank 2 and treatment rank
// 2.
std::vector<int> TrialPlan::level_codes(TrialFactor factor, std::int64_t level) const {
  const std::int64_t k = level - 1;
  auto split2 = [k](std::int64_t inner) {
    return std::vector<int>{static_cast<int>(k / inner + 1), static_cast<int>(k % inner + 1)};
  };
  // Takes the innermost rank from the remainder, then splits the quotient again. With Y=3 and L=2,
  // GYL level 11 has k=10 and gives ranks 2, 3, 1.
  auto split3 = [k](std::int64_t middle, std::int64_t inner) {
    return std::vector<int>{static_cast<int>(k / inner / middle + 1), static_cast<int>(k / inner % middle + 1),
                            static_cast<int>(k % inner + 1)};
  };
  std::vector<int> levels;
  switch (factor) {
    case F::GT: levels = split2(T); break;
    case F::YL: case F::GL: case F::TL: levels = split2(L); break;
    // The divisor must be the count of the last factor in the name, as in level(); another one
    // would name the wrong combinations.
    case F::GY: case F::TY: levels = split2(Y); break;
    case F::GYL: case F::TYL: levels = split3(Y, L); break;
    case F::GTY: levels = split3(T, Y); break;
    case F::GTL: levels = split3(T, L); break;
    default: levels = {static_cast<int>(level)}; break;
  }
  // The letters of the name tell the design column of each level: G variety, Y year, L location,
  // T treatment.
  const std::string_view name = trial_factor_name(factor);
  if (name.size() != levels.size()) return levels;
  for (std::size_t i = 0; i < levels.size(); ++i) {
    const int column = name[i] == 'G' ? 0 : name[i] == 'Y' ? 1 : name[i] == 'L' ? 2 : 3;
    // Replaces a rank by the code behind it: with variety codes 3, 7 and 12, rank 2 becomes 7.
    levels[i] = codes[column].code(levels[i]);
  }
  return levels;
}

// A gap in one column is enough, even if the line then written leaves that column out.
bool TrialPlan::recoded() const {
  for (const CodeLevels& column : codes)
    if (!column.consecutive()) return true;
  return false;
}

std::string TrialPlan::code_line(bool with_years_locations) const {
  std::string line;
  // Variety, treatment, year, location: not the column order of the data file, but the order in
  // which the TreatR text gives their counts.
  for (int column : {0, 3, 1, 2}) {
    if (!with_years_locations && (column == 1 || column == 2)) continue;
    for (int code : codes[column].codes()) append_value(line, code);
  }
  return line;
}

// Works in passes because each needs the one before: ranks of the four main columns, then the
// block codes of each year and location, then block ranks and offsets, and last the components
// with their level counts.
TrialPlan plan_trial(TrialModel model, bool genotype_random, const CodedData& data) {
  TrialPlan p;
  p.model = model;
  p.genotype_random = genotype_random;
  p.records = data.records();
  // Codes to levels.
  for (int j = 0; j < 4; ++j) p.codes[j] = column_levels(data, j);
  auto rank = [&](int j, int code) { return p.codes[j].level(code); };
  p.V = p.codes[0].count();
  p.Y = p.codes[1].count();
  p.L = p.codes[2].count();
  p.T = p.codes[3].count();
  p.levels.reserve(static_cast<std::size_t>(p.records));
  // Blocks are ranked inside their year and location, so codes 11, 12 at one place and 21, 22 at
  // another both become 1, 2.
  std::map<std::pair<int, int>, std::vector<int>> cell_blocks;
  for (int r = 0; r < p.records; ++r) {
    const TrialCodes c = trial_codes(data, r);
    const TrialCodes level{rank(0, c.variety), rank(1, c.year), rank(2, c.location), rank(3, c.treatment), c.block};
    p.levels.push_back(level);
    // The block is still the raw code here; it can be ranked only when all codes of its cell are
    // known.
    cell_blocks[{level.year, level.location}].push_back(c.block);
  }
  for (auto& [key, blocks] : cell_blocks) {
    // The lists must be sorted and free of repeats, since the position found by lower_bound
    // becomes the rank.
    std::sort(blocks.begin(), blocks.end());
    blocks.erase(std::unique(blocks.begin(), blocks.end()), blocks.end());
  }
  for (TrialCodes& level : p.levels) {
    const std::vector<int>& blocks = cell_blocks[{level.year, level.location}];
    // With codes 4, 7 and 9 in the cell, code 7 is found at position 1 and becomes rank 2.
    level.block = static_cast<int>(std::lower_bound(blocks.begin(), blocks.end(), level.block) - blocks.begin()) + 1;
  }
  // The map runs by year, then location, and gives each cell with two or more blocks its own
  // range. Cells of 3, 1 and 2 blocks get offsets 0, none and 3, five levels in all. The
  // single-block cell still gets an entry, because level() looks it up with at(), which throws on
  // a missing key.
  for (const auto& [key, blocks] : cell_blocks) {
    auto& cell = p.block_cells[key];
    cell.first = static_cast<int>(blocks.size());
    if (cell.first < 2) continue;
    cell.second = p.block_levels;
    p.block_levels += cell.first;
  }
  // Must be known before the components are chosen, as it decides whether B, and in a one-year or
  // one-location trial GTL or GTY, are present.
  p.block_flag = p.block_levels >= 2;
  p.components = trial_components(genotype_random, p.Y, p.L, p.block_flag);
  // Stores the number of possible levels in component order; print_dropping later sets it against
  // the number that occur.
  for (F f : p.components) {
    switch (f) {
      case F::G: p.declared.push_back(p.V); break;
      case F::T: p.declared.push_back(p.T); break;
      case F::GT: p.declared.push_back(product(data, {p.V, p.T})); break;
      case F::Y: p.declared.push_back(p.Y); break;
      case F::L: p.declared.push_back(p.L); break;
      case F::YL: p.declared.push_back(product(data, {p.Y, p.L})); break;
      case F::GY: p.declared.push_back(product(data, {p.V, p.Y})); break;
      case F::GL: p.declared.push_back(product(data, {p.V, p.L})); break;
      case F::TY: p.declared.push_back(product(data, {p.T, p.Y})); break;
      case F::TL: p.declared.push_back(product(data, {p.T, p.L})); break;
      case F::GYL: p.declared.push_back(product(data, {p.V, p.Y, p.L})); break;
      case F::TYL: p.declared.push_back(product(data, {p.T, p.Y, p.L})); break;
      case F::GTY: p.declared.push_back(product(data, {p.V, p.T, p.Y})); break;
      case F::GTL: p.declared.push_back(product(data, {p.V, p.T, p.L})); break;
      case F::B: p.declared.push_back(p.block_levels); break;
    }
  }
  if (!genotype_random) {
    // Varieties, treatments and their combinations: V=3 and T=2 give 6+3+2 = 11 columns. The size
    // is checked here because build_trial allocates one list per column.
    const std::int64_t k = product(data, {p.V, p.T}) + p.V + p.T;
    if (k > INT_MAX / 4)
      fail("Data file " + data.path + ": " + std::to_string(p.V) + " varieties and " + std::to_string(p.T) +
           " treatments give more fixed levels than a design file can hold.");
    // Per fixed column a record list and a few characters of the design file.
    refuse_oversized_design(data.path, static_cast<long double>(k) * (sizeof(std::vector<int>) + 16),
                            "the " + std::to_string(k) + " fixed levels of " + std::to_string(p.V) + " varieties and " +
                                std::to_string(p.T) + " treatments");
    p.fixed_columns = k;
  }
  return p;
}

// Finds which records belong to each column. Records are numbered from 1 in the lists, while plan
// and data index them from 0.
TrialDesign build_trial(const TrialPlan& plan, const CodedData& data) {
  TrialDesign d;
  const int N = data.records();
  d.fixed_lists.resize(static_cast<std::size_t>(plan.fixed_columns));
  for (int r = 0; r < N; ++r)
    for (std::int64_t c : plan.fixed_of(plan.levels[static_cast<std::size_t>(r)])) d.fixed_lists[c - 1].push_back(r + 1);

  const std::size_t R = plan.components.size();
  d.kept_levels.resize(R);
  d.columns.resize(R);
  std::vector<std::pair<std::int64_t, int>> entries;
  std::int64_t columns = 0;
  for (std::size_t k = 0; k < R; ++k) {
    // Collects (level, record) pairs, sorts them and cuts them where the level changes. Pairs
    // (5,1), (2,2), (5,3) give kept levels 2 and 5 with record lists 2 and 1, 3. This way memory
    // follows the records, not the possible levels, which can be far more.
    entries.clear();
    for (int r = 0; r < N; ++r) {
      const std::int64_t level = plan.level(plan.components[k], plan.levels[static_cast<std::size_t>(r)]);
      if (level > 0) entries.emplace_back(level, r + 1);
    }
    std::sort(entries.begin(), entries.end());
    for (std::size_t i = 0; i < entries.size(); ++i) {
      if (i == 0 || entries[i].first != entries[i - 1].first) {
        d.kept_levels[k].push_back(entries[i].first);
        d.columns[k].emplace_back();
      }
      d.columns[k].back().push_back(entries[i].second);
    }
    const int kept = static_cast<int>(d.kept_levels[k].size());
    d.largest = std::max(d.largest, kept);
    columns += kept;
  }
  // The sum is kept in 64 bits so that this test sees the true count before the cast to int.
  if (columns > INT_MAX) fail("The design of " + data.path + " has more columns than a design file can hold.");
  d.kept_columns = static_cast<int>(columns);
  // Zeros stand for fixed values and priors until ask_simulation_values replaces them; the sizes
  // must be set here because it assigns by index.
  d.fixed_values.assign(static_cast<std::size_t>(plan.fixed_columns), 0);
  d.priors.assign(R, 0);
  return d;
}

// Writes the Treat layout as comma-ended numbers. The order is the format: counts come before the
// lists they measure, so moving a line would shift the meaning of all that follow.
std::string treat_design_text(const TrialPlan& plan, const TrialDesign& d, const CodedData& data) {
  const int R = static_cast<int>(plan.components.size());
  const int N = data.records();
  std::string text;
  for (long long v : {data.traits, 3, plan.Y, plan.L}) append_value(text, v);
  text += '\n';
  for (long long v : {static_cast<long long>(N), static_cast<long long>(plan.fixed_columns),
                      static_cast<long long>(R), static_cast<long long>(d.kept_columns),
                      static_cast<long long>(d.largest), static_cast<long long>(R + 1), 2LL,
                      static_cast<long long>(plan.block_flag ? 1 : 0)})
    append_value(text, v);
  text += '\n';
  for (int v : d.fixed_values) append_value(text, v);
  // Each year gets the largest block count among its locations: 2 blocks at one and 4 at another
  // give 4. Cells with a single block count as well, as 1.
  std::vector<int> year_blocks(static_cast<std::size_t>(plan.Y), 0);
  for (const auto& [key, cell] : plan.block_cells)
    year_blocks[key.first - 1] = std::max(year_blocks[key.first - 1], cell.first);
  for (int b : year_blocks) append_value(text, b);
  text += '\n';
  // The sizes of the three fixed groups, in the order in which fixed_of numbers their columns.
  append_value(text, plan.V);
  append_value(text, plan.T);
  append_value(text, static_cast<long long>(plan.V) * plan.T);
  for (int k = 0; k < R; ++k) {
    append_value(text, static_cast<long long>(d.kept_levels[k].size()));
    append_value(text, d.priors[k]);
  }
  append_value(text, d.residual_prior);
  text += '\n';
  // List lengths go first because the record numbers further down are written without marks
  // between one list and the next.
  for (const auto& list : d.fixed_lists) append_value(text, static_cast<long long>(list.size()));
  text += '\n';
  for (const auto& component : d.columns)
    for (const auto& column : component) append_value(text, static_cast<long long>(column.size()));
  text += '\n';
  for (const auto& list : d.fixed_lists)
    for (int r : list) append_value(text, r);
  text += '\n';
  for (const auto& component : d.columns) {
    for (const auto& column : component)
      for (int r : column) append_value(text, r);
    text += '\n';
  }
  // One variety rank per record, not the raw code; the code line that may follow lets the ranks be
  // traced back.
  for (const TrialCodes& level : plan.levels) append_value(text, level.variety);
  // The codes of the variety and treatment levels, when they are not 1..n.
  if (plan.recoded()) text += "\n" + plan.code_line(false) + "\n";
  return text;
}

namespace {

// The level tables of TreatR, in their order, with the condition under which each is written.
struct LevelTable {
  F factor;
  bool written;
};

// The row order is the order of the tables in the design file. Interactions with years or
// locations need at least two of them, and GT needs random genotypes, since otherwise it is a
// fixed effect and has no kept levels.
std::vector<LevelTable> level_tables(const TrialPlan& p) {
  const bool years = p.Y >= 2, locations = p.L >= 2;
  return {{F::GT, p.genotype_random}, {F::YL, years && locations}, {F::GY, years},
          {F::TY, years},             {F::GL, locations},           {F::TL, locations},
          {F::GYL, years && locations}, {F::TYL, years && locations}, {F::GTY, years && locations},
          {F::GTL, years && locations}};
}

}  // namespace

// Fills a DesignFile and leaves the layout to design_file_text. The level tables go in as extra
// list lines, and their counts are also added to console unless it is null.
std::string treat_random_design_text(const TrialPlan& plan, const TrialDesign& d, const CodedData& data,
                                     std::string* console) {
  DesignFile f;
  f.design_columns = 5;
  f.traits = data.traits;
  f.records = data.records();
  f.environments = static_cast<int>(plan.fixed_columns);
  f.components = static_cast<int>(plan.components.size());
  f.columns = d.kept_columns;
  f.largest_level_count = d.largest;
  f.model_code = 2;
  f.block_flag = plan.block_flag ? 1 : 0;
  f.fixed_values = d.fixed_values;
  // Each fixed column takes the place of an environment in the shared format, with one block that
  // holds all its records.
  for (const auto& list : d.fixed_lists) {
    f.blocks.push_back(static_cast<int>(list.size()));
    f.environment_records.push_back(static_cast<int>(list.size()));
    f.record_list.insert(f.record_list.end(), list.begin(), list.end());
  }
  for (std::size_t k = 0; k < plan.components.size(); ++k) {
    f.levels.push_back(static_cast<int>(d.kept_levels[k].size()));
    f.priors.push_back(d.priors[k]);
    for (const auto& column : d.columns[k]) {
      std::vector<std::pair<int, float>> entries;
      entries.reserve(column.size());
      // Columns only mark membership, so every listed record has coefficient 1.
      for (int r : column) entries.emplace_back(r, 1.0f);
      f.add_column(entries);
    }
  }
  f.residual_prior = d.residual_prior;
  std::string line;
  for (long long v : {plan.V, plan.T, plan.Y, plan.L}) append_value(line, v);
  f.list_lines.push_back(line);
  for (const LevelTable& table : level_tables(plan)) {
    if (!table.written) continue;
    const auto at = std::find(plan.components.begin(), plan.components.end(), table.factor);
    line.clear();
    int count = 0;
    if (at != plan.components.end()) {
      // Writes the count, then the codes of each kept level. For GY with Y=3 and codes equal to
      // ranks, kept levels 1 and 4 give "2,1,1,2,1,".
      const auto& kept = d.kept_levels[static_cast<std::size_t>(at - plan.components.begin())];
      count = static_cast<int>(kept.size());
      for (std::int64_t level : kept)
        for (int code : plan.level_codes(table.factor, level)) append_value(line, code);
    }
    std::string head;
    append_value(head, count);
    f.list_lines.push_back(head + line);
    if (console) {
      char buffer[64];
      std::snprintf(buffer, sizeof buffer, TT::table_count, trial_factor_name(table.factor), count);
      *console += buffer;
    }
  }
  // The codes of the variety, treatment, year and location levels, when they are not 1..n.
  if (plan.recoded()) f.list_lines.push_back(plan.code_line(true));
  return design_file_text(f);
}

// ---------------------------------------------------------------------------------------------

namespace {

// A data file without traits is a simulation set-up: fixed values and priors are typed.
void ask_simulation_values(const TrialPlan& plan, TrialDesign& d) {
  // Values are asked in the order of the design: fixed columns, random components, then the
  // residual. The prompts go to the error stream, which keeps them out of redirected standard
  // output.
  for (std::int64_t c = 1; c <= plan.fixed_columns; ++c)
    d.fixed_values[c - 1] = ask_int(format_int(TT::fixed_effect_prompt, c), stderr);
  for (std::size_t k = 0; k < plan.components.size(); ++k)
    d.priors[k] = ask_int(format_int(TT::variance_prompt, static_cast<long long>(k + 1)), stderr);
  d.residual_prior = ask_int(TT::residual_prompt, stderr);
}

void print_dropping(const TrialPlan& plan, const TrialDesign& d) {
  for (std::size_t k = 0; k < plan.components.size(); ++k) {
    std::printf(TT::drop_before, static_cast<int>(k + 1), static_cast<long long>(plan.declared[k]));
    // Each line is half on standard output and half on the error stream; without the flush the
    // first half could appear after the second.
    std::fflush(stdout);
    std::fprintf(stderr, TT::drop_after, static_cast<int>(d.kept_levels[k].size()));
  }
  std::fputs("\n\n", stderr);
}

}  // namespace

// Runs the whole program: parameters, output names, data, plan, design, text, files. The text is
// complete before an output file is opened, so a refusal during planning or building leaves
// earlier results in place.
int run_trial_generator(TrialModel model, int argc, char** argv) {
  const bool rand = model == TrialModel::treat_random;
  start_program(rand ? "gen_trial_factorial_rand" : "gen_trial_factorial", argc, argv);
  const int language = program_identity().language_flag;
  const TrialParameters parameters = read_trial_parameters(rand ? 3 : 2);
  const std::string& path = parameters.data_path;
  // Outputs are claimed before the data are read and released after both commits. The order of the
  // endings fixes the indexes below: 0 is the trait file, 1 the design file.
  const std::vector<std::string> outputs = claim_outputs(path, {".DAT", ".MAT"});
  const std::string& trait_path = outputs[0];
  const std::string& design_path = outputs[1];
  const bool genotype_random = rand && parameters.values[0] == 0;
  if (rand && parameters.values[0] != 0 && parameters.values[0] != 1)
    fail("Parameter file: line 2, the genotype (1 fixed, 0 random), reads " + std::to_string(parameters.values[0]) + ".");

  if (data_file_exists(path)) {
    std::fputs(tr_c(texts::file_opened, language), stderr);
  } else if (rand) {
    fail(std::string(TT::cannot_open_data) + "(" + path + ": " + std::strerror(errno) + ")");
  } else {
    // Only the Treat program offers a template. It must be committed before the reading below,
    // because the file takes its place under the path only then.
    if (!ask_yes(tr(texts::create_new_file, language), stderr)) fatal_exit(tr(texts::exit_no_file, language));
    OutputFile out(path);
    write_trial_template(out, true, stderr);
    out.commit();
    discard_input_line();
  }

  const CodedData data = read_coded_data(path, 5, kTrialColumns);
  const TrialCodes last = trial_codes(data, data.records() - 1);
  const TrialPlan plan = plan_trial(model, genotype_random, data);
  if (rand && plan.components.empty())
    fail("Data file " + path + ": its " + std::to_string(data.records()) +
         " record(s) are of one year, one location and one block, so with the genotypes fixed the model has no "
         "random factor to estimate; the analysis needs more years, locations or blocks, or random genotypes "
         "(verdane-run --genotype random; Random under Genotype in the window).");
  // Shows codes as they stand in the file, not ranks: varieties 3, 7 and 12 give V=12. The block
  // is that of the last record.
  std::fprintf(stderr, TT::last_reading, data.largest(0), data.largest(1), data.largest(2), data.largest(3), last.block,
               data.records());

  TrialDesign design = build_trial(plan, data);
  // Must come after build_trial, which sizes and zeroes the arrays, and before the text is made
  // from them.
  if (data.traits == 0) ask_simulation_values(plan, design);
  print_dropping(plan, design);
  std::string console;
  const std::string text =
      rand ? treat_random_design_text(plan, design, data, &console) : treat_design_text(plan, design, data);

  OutputFile traits, out;
  open_output(traits, trait_path, true, rand ? TT::cannot_open_dat_rand : TT::cannot_open_dat, true);
  write_trait_file(traits, data.values);
  open_output(out, design_path, false, rand ? TT::cannot_open_mat_rand : TT::cannot_open_mat, true);
  out.write(text);
  std::fputs(console.c_str(), stderr);
  // Both files are written before the first commit, so a failure to create the design file does
  // not leave a new trait file beside an old design.
  traits.commit();
  out.commit();
  release_outputs(outputs);
  print_completed(language, trait_path);
  return 0;
}

}  // namespace verdane::gen
