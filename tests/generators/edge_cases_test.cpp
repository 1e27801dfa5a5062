// Edge cases of the individual models, built through the frame's routines without a program run.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "generators/agronomy/frame/frame.h"

namespace verdane::gen {
namespace {

struct Design {
  DesignPlan plan;
  BuiltDesign built;
  std::vector<std::string> lines;  // of the design file
};

Design design_of(const std::string& program, const std::vector<Record>& records, bool block_effect = true) {
  const GeneratorProfile& profile = *find_generator_profile(program);
  DataSet data;
  data.path = "edge";
  data.traits = 1;
  data.records = records;
  data.trait_values.assign(1, std::vector<float>(records.size(), 1.0f));
  Design d;
  d.plan = plan_design(profile, data, summarize(data, profile), block_effect);
  d.built = build_design(d.plan, data, Priors{});
  d.built.file.list_lines = level_list_lines(d.plan, d.built, nullptr);
  std::string text = design_file_text(d.built.file);
  for (std::size_t start = 0; start < text.size();) {
    std::size_t end = text.find('\n', start);
    d.lines.push_back(text.substr(start, end - start));
    start = end + 1;
  }
  return d;
}

TEST(GeneratorEdgeCases, AdditiveModelOnOneEnvironmentWithoutBlocks) {
  // R = 1 and M = C: line 2 holds N, 1, 1, C, C, 2, 0, 0.
  Design d = design_of("gen_add", {{1, 1, 1, 0, 1, 0}, {1, 2, 2, 0, 1, 0}, {1, 1, 2, 1, 1, 0}});
  EXPECT_EQ(d.lines[1], "3,1,1,2,2,2,0,0,");
  EXPECT_EQ(d.lines.back(), "1,1,2,2,");
}

TEST(GeneratorEdgeCases, ParentOnlyMaleInBackcrossesHasItsAdditiveColumnDropped) {
  // Parent 3 occurs only as the male of code-3 records, which give it no additive coefficient.
  Design d = design_of("gen_add", {{1, 1, 1, 0, 1, 0}, {1, 2, 2, 0, 1, 0}, {1, 1, 3, 3, 1, 0}, {1, 2, 3, 3, 1, 0}});
  EXPECT_EQ(d.built.levels_before[0], 3);
  EXPECT_EQ(d.built.file.levels[0], 2);
  EXPECT_EQ(d.lines.back(), "1,1,2,2,");
}

TEST(GeneratorEdgeCases, EpistasisModelOnOneEnvironmentWithoutBlocks) {
  Design d = design_of("gen_add_dom_epi", {{1, 1, 1, 0, 1, 0}, {1, 2, 2, 0, 1, 0}, {1, 1, 2, 1, 1, 0}});
  // A (2), D (3), AA (3); R = 3, R+1 = 4, model code 5.
  EXPECT_EQ(d.lines[1], "3,1,3,8,3,4,5,0,");
  EXPECT_EQ(d.lines[3], "2,0,3,0,3,0,0,");
}

TEST(GeneratorEdgeCases, RandomEnvironmentLevelsFollowTheRecordsOfEachEnvironment) {
  // Environments 1, 2 and 3 with 4, 6 and 5 records.
  std::vector<Record> records;
  for (int e = 1, n = 0; e <= 3; ++e)
    for (int i = 0; i < (e == 1 ? 4 : e == 2 ? 6 : 5); ++i, ++n) records.push_back({e, 1 + n % 2, 1 + n % 2, 0, 1, 0});
  Design d = design_of("gen_add_env", records);
  const int E = d.plan.environment_component;
  ASSERT_GE(E, 0);
  EXPECT_EQ(d.plan.components[E].levels, 3);
  EXPECT_EQ(d.built.file.environments, 1);
  EXPECT_EQ(d.built.file.environment_records, std::vector<int>{15});
  // The E columns are the last three: records 1-4, 5-10 and 11-15.
  const DesignFile& f = d.built.file;
  std::vector<std::vector<int>> expected = {{1, 2, 3, 4}, {5, 6, 7, 8, 9, 10}, {11, 12, 13, 14, 15}};
  for (int level = 0; level < 3; ++level) {
    int column = f.columns - 3 + level;
    std::vector<int> got(f.entry_record.begin() + f.column_start[column], f.entry_record.begin() + f.column_start[column + 1]);
    EXPECT_EQ(got, expected[level]);
  }
  // R counts E once.
  EXPECT_EQ(f.components, 3);  // A, AE, E
}

TEST(GeneratorEdgeCases, OneEnvironmentHasNoEnvironmentComponent) {
  for (const char* program : {"gen_add_env", "gen_add_dom_epi_env", "gen_add_dom_mat_env", "gen_add_dom_mat_pat_env",
                              "gen_sexlinked_env", "gen_sexlinked_mat_env"}) {
    SCOPED_TRACE(program);
    Design d = design_of(program, {{1, 1, 1, 0, 1, 1}, {1, 2, 2, 0, 1, 2}, {1, 1, 2, 1, 1, 1}});
    EXPECT_EQ(d.plan.environment_component, -1);
    EXPECT_FALSE(d.plan.interactions);
    EXPECT_EQ(d.built.file.environments, 1);
    EXPECT_EQ(d.lines[4], "3,3,");
    EXPECT_EQ(d.lines[6], "1,2,3,");
  }
}

TEST(GeneratorEdgeCases, PaternalCoefficientOfCodeFourIsAtTheMaleParent) {
  // gen_add_dom_mat_pat_env, code 4, female 1, male 3: P level 3 and PE level 3 of its environment.
  const GeneratorProfile& profile = *find_generator_profile("gen_add_dom_mat_pat_env");
  DataSet data;
  data.records = {{1, 1, 1, 0, 1, 0}, {1, 1, 3, 4, 1, 0}, {2, 3, 3, 0, 1, 0}, {2, 1, 3, 4, 1, 0}};
  DesignPlan plan = plan_design(profile, data, summarize(data, profile), false);
  auto entries = record_entries(plan, data.records[3]);
  auto has = [&](int component, int environment, long long level) {
    for (const auto& e : entries)
      if (e.component == component && e.environment == environment && e.level == level && e.value == 1.0f) return true;
    return false;
  };
  EXPECT_TRUE(has(plan.genetic_index(Role::paternal), 0, 3));
  EXPECT_TRUE(has(plan.interaction_index(Role::paternal), 2, 3));
  EXPECT_TRUE(has(plan.environment_component, 0, 2));
}

TEST(GeneratorEdgeCases, SexLinkedLevelsOfACodeOneRecord) {
  // Female 2, male 5: sex 1 gives S level 2 (Sex model) or 5 (SexM model); sex 2 gives 0.5 at P+2 and P+5.
  for (const char* program : {"gen_sexlinked", "gen_sexlinked_env", "gen_sexlinked_mat_env"}) {
    SCOPED_TRACE(program);
    const GeneratorProfile& profile = *find_generator_profile(program);
    DataSet data;
    data.records = {{1, 1, 1, 0, 1, 1}, {1, 2, 5, 1, 1, 1}, {1, 2, 5, 1, 1, 2}};
    DesignPlan plan = plan_design(profile, data, summarize(data, profile), false);
    const int S = plan.genetic_index(Role::sex_linked);
    const bool sexm = std::string(program) == "gen_sexlinked_mat_env";
    std::vector<RecordEntry> sex1, sex2;
    for (const auto& e : record_entries(plan, data.records[1]))
      if (e.component == S) sex1.push_back(e);
    for (const auto& e : record_entries(plan, data.records[2]))
      if (e.component == S) sex2.push_back(e);
    EXPECT_EQ(sex1, (std::vector<RecordEntry>{{S, 0, sexm ? 5 : 2, 1.0f}}));
    EXPECT_EQ(sex2, (std::vector<RecordEntry>{{S, 0, 5 + 2, 0.5f}, {S, 0, 5 + 5, 0.5f}}));
  }
}

TEST(GeneratorEdgeCases, FactorialHomozygousLevelsOfParentsWithoutParentRecordsAreDropped) {
  // Females 1..3 crossed with males 4..5: D = 11 before dropping; only parents 1 and 4 have parent rows.
  Design d = design_of("gen_add_dom", {{1, 1, 1, 0, 1, 0}, {1, 4, 4, 0, 1, 0}, {1, 1, 4, 1, 1, 0}, {1, 2, 5, 1, 1, 0},
                                       {1, 3, 4, 1, 1, 0}});
  EXPECT_EQ(d.built.levels_before[1], 11);
  EXPECT_EQ(d.lines.back(), "1,1,4,4,1,4,2,5,3,4,");
}

TEST(GeneratorEdgeCases, MissingBlocksAreDroppedAndTheFlagNeedsABlockAboveOne) {
  Design none = design_of("gen_add_dom", {{1, 1, 1, 0, 1, 0}, {1, 1, 2, 1, 1, 0}});
  EXPECT_EQ(none.plan.block_component, -1);
  EXPECT_EQ(none.built.file.block_flag, 0);
  Design with = design_of("gen_add_dom", {{1, 1, 1, 0, 1, 0}, {1, 1, 2, 1, 3, 0}, {2, 1, 2, 1, 2, 0}});
  // Block table 3 (environment 1) + 2 (environment 2) = 5 levels; blocks 1 of env 1, 3 of env 1
  // and 2 of env 2 have records.
  EXPECT_EQ(with.built.levels_before.back(), 5);
  EXPECT_EQ(with.built.file.levels.back(), 3);
  EXPECT_EQ(with.built.file.blocks, (std::vector<int>{3, 2}));
}

}  // namespace
}  // namespace verdane::gen
