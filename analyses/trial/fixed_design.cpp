/*
 * Reads the design file front to back into one TrialDesign; counts read early size the loops that
 * follow, so the order of the reads is the file format. The fixed and random level counts are
 * checked against their totals before the observation lists are read by them. At the end the model
 * code, years, locations and block flag pick a row of component names, whose length has to agree
 * with the factor count, and the components get their labels. Levels, observations and components
 * are numbered from 1, with element 0 a placeholder.
 */
#include "analyses/trial/fixed_design.h"

#include <algorithm>
#include <climits>

#include "analyses/trial/texts.h"
#include "analyses/trial/values.h"

namespace verdane::trial {

// The fixed factors share one run of level numbers: with counts 3, 2 and 6, factor 1 starts at 1,
// factor 2 at 4 and factor 3 at 6.
int TrialDesign::first_level(int k) const {
  int first = 1;
  for (int i = 1; i < k; ++i) first += fixed_counts[static_cast<std::size_t>(i)];
  return first;
}

const char* fixed_factor_name(int k) {
  static const char* names[] = {"", "Variety", "Treat", " GT interaction"};
  return names[k];
}

TrialDesign read_trial_design(const std::string& path, int language) {
  ValueStream in(read_design_text(path, language), path, language);
  TrialDesign d;
  d.path = path;
  d.T = in.next_count("traits", 0, 1000000);
  d.F = in.next_int("fixed factors");
  if (d.F != 1 && d.F != 3) in.bad("fixed factors", "neither 1 (Test) nor 3 (Treat)");
  d.Y = in.next_count("years", 1, INT_MAX);
  d.L = in.next_count("locations", 1, INT_MAX);
  d.nt = in.next_count("observations", 1, INT_MAX);
  d.nx = in.next_count("fixed levels", 1, INT_MAX);
  d.mk = in.next_count("random components", 0, 1000);  // 0: refused by the caller, which names the data
  d.mt = in.next_count("random columns", 0, INT_MAX);
  d.mh = in.next_count("largest level count", 0, INT_MAX);
  d.ml = in.next_int("components");
  if (d.ml != d.mk + 1) in.bad("components", "the component count with the residual is not mk+1");
  d.model_code = in.next_int("model code");
  d.block_flag = in.next_count("block flag", 0, 1);
  const int N = d.nt;
  // These values are read only to move the stream past them; what follows would otherwise be
  // misread.
  for (int i = 0; i < d.nx; ++i) in.next_int("skipped fixed value");
  for (int i = 0; i < d.Y; ++i) in.next_int("skipped year value");
  d.fixed_counts.assign(1, 0);
  // Summed in long long, since several counts of up to INT_MAX could overflow an int.
  long long fixed = 0;
  for (int k = 1; k <= d.F; ++k) {
    d.fixed_counts.push_back(in.next_count("fixed level count", 1, INT_MAX));
    fixed += d.fixed_counts.back();
  }
  if (fixed != d.nx) in.bad("fixed level count", "the fixed level counts do not add up to nx");
  if (d.F == 3 && d.fixed_counts[3] != d.fixed_counts[1] * d.fixed_counts[2])
    in.bad("fixed level count", "the variety-by-treatment levels are not G*J");
  std::vector<int> levels(1, 0);
  long long columns = 0;
  for (int f = 1; f <= d.mk; ++f) {
    levels.push_back(in.next_count("level count", 0, INT_MAX));
    in.next_int("prior value");
    columns += levels.back();
  }
  in.next_int("residual prior value");
  if (columns != d.mt) in.bad("level count", "the level counts do not add up to mt");
  // The lengths of all lists stand before the first list, so they are collected here and used
  // afterwards.
  std::vector<int> fixed_obs, column_obs;
  for (int l = 0; l < d.nx; ++l) fixed_obs.push_back(in.next_count("observations of a fixed level", 0, N));
  for (int c = 0; c < d.mt; ++c) column_obs.push_back(in.next_count("observations of a random column", 0, N));
  SparseDesign& s = d.whole;
  s.N = N;
  for (int l = 0; l < d.nx; ++l) {
    std::vector<int> obs;
    for (int i = 0; i < fixed_obs[static_cast<std::size_t>(l)]; ++i) obs.push_back(in.next_count("fixed-level observation", 1, N));
    s.add_fixed_list(std::move(obs));
  }
  for (int f = 1; f <= d.mk; ++f) s.add_factor(levels[static_cast<std::size_t>(f)]);
  for (int c = 1; c <= d.mt; ++c)
    for (int i = 0; i < column_obs[static_cast<std::size_t>(c) - 1]; ++i) s.add_entry(c, in.next_count("random-column observation", 1, N), 1.0f);
  s.validate(path);
  d.variety.assign(1, 0);
  for (int o = 1; o <= N; ++o) d.variety.push_back(in.next_count("variety of an observation", 1, d.G()));

  // The codes of the variety and treatment levels, when the generator mapped other codes to levels.
  d.variety_codes = in.level_codes("variety code", d.G());
  d.treatment_codes = in.level_codes("treatment code", d.F > 1 ? d.fixed_counts[2] : 0);
  d.gt.assign(1, {0, 0});
  // The treatment runs fastest: with two treatments, level 3 is variety 2 with treatment 1.
  if (d.F > 1)
    for (int g = 1; g <= d.G(); ++g)
      for (int t = 1; t <= d.fixed_counts[2]; ++t) d.gt.emplace_back(g, t);
  // Component 1, unless the trial has several years and several locations, when it is component 3.
  d.environment = d.Y == 1 ? 1 : (d.L > 1 ? 3 : 1);

  std::vector<std::string_view> row = component_row(d.model_code, d.nx > 1 ? 2 : 1, d.Y, d.L, d.block_flag);
  // The treatment design over years and locations with blocks may carry the four-way interaction
  // between the three-way ones and the block.
  if (d.model_code == 2 && d.Y > 1 && d.L > 1 && d.block_flag == 1 && d.mk == static_cast<int>(row.size()) + 2)
    row.push_back("GTYL");
  // The block is not part of the row and is added here: a row of three names with blocks needs mk
  // = 4.
  const int expected = static_cast<int>(row.size()) + d.block_flag;
  if (expected != d.mk)
    analysis::fail_text(language, texts::factor_count, path.c_str(), d.mk, d.model_code, d.nx, d.Y, d.L, d.block_flag,
                       expected);
  d.components.assign(static_cast<std::size_t>(d.ml) + 1, TrialComponent{});
  for (std::size_t i = 0; i < row.size(); ++i)
    d.components[i + 1] = TrialComponent{std::string(row[i]), component_label(row[i]), 1.0f};
  // The block takes place mk, the last before the residual at ml = mk + 1.
  if (d.block_flag == 1) d.components[static_cast<std::size_t>(d.mk)] = TrialComponent{"Block", &texts::label_B, 0.0f};
  d.components[static_cast<std::size_t>(d.ml)] = TrialComponent{"", &texts::label_e, 1.0f};
  return d;
}

}  // namespace verdane::trial
