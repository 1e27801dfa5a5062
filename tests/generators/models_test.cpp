// The coefficient tables of the genetic models, checked record by record against the tables of
// each model written out here as plain (component, level) -> value maps.
#include <gtest/gtest.h>

#include <algorithm>
#include <cctype>
#include <map>
#include <string>

#include "generators/agronomy/frame/frame.h"

namespace verdane::gen {
namespace {

using Coefficients = std::map<std::string, float>;

// Three parents with a diallel of crosses, so that the pair (1, 3) is dominance level P + 2 = 5,
// plus the record under test (female 1, male 3, environment 1).
Coefficients coefficients_of(const std::string& program, int code, int sex = 1) {
  const GeneratorProfile& profile = *find_generator_profile(program);
  DataSet data;
  data.path = "test";
  for (Record r : {Record{1, 1, 1, 0, 1, 1}, Record{1, 2, 2, 0, 1, 1}, Record{1, 3, 3, 0, 1, 1},
                   Record{1, 1, 2, 1, 1, 1}, Record{1, 2, 3, 1, 1, 1}, Record{1, 1, 3, code, 1, sex}})
    data.records.push_back(r);
  DataSummary summary = summarize(data, profile);
  DesignPlan plan = plan_design(profile, data, summary, false);
  Coefficients out;
  for (const RecordEntry& e : record_entries(plan, data.records.back()))
    out[plan.components[e.component].symbol + std::to_string(e.level)] = e.value;
  return out;
}

struct Case {
  const char* program;
  int code;
  int sex;
  Coefficients expected;
};

const Case kCases[] = {
    // A model (Part on the A model generator): codes 0 to 4.
    {"gen_add", 0, 1, {{"A1", 2}}},
    {"gen_add", 1, 1, {{"A1", 1}, {"A3", 1}}},
    {"gen_add", 2, 1, {{"A1", 1}, {"A3", 1}}},
    {"gen_add", 3, 1, {{"A1", 1}}},
    {"gen_add", 4, 1, {{"A1", 1.9375f}, {"A3", 0.0625f}}},
    // AD model: codes 0 to 6 and 30 to 60.
    {"gen_add_dom", 0, 1, {{"A1", 2}, {"D1", 1}}},
    {"gen_add_dom", 1, 1, {{"A1", 1}, {"A3", 1}, {"D5", 1}}},
    {"gen_add_dom", 2, 1, {{"A1", 1}, {"A3", 1}, {"D1", 0.25f}, {"D3", 0.25f}, {"D5", 0.5f}}},
    {"gen_add_dom", 3, 1, {{"A1", 1.5f}, {"A3", 0.5f}, {"D1", 0.5f}, {"D5", 0.5f}}},
    {"gen_add_dom", 5, 1, {{"A1", 1.5f}, {"A3", 0.5f}, {"D1", 0.5f}, {"D5", 0.5f}}},
    {"gen_add_dom", 4, 1, {{"A1", 0.5f}, {"A3", 1.5f}, {"D3", 0.5f}, {"D5", 0.5f}}},
    {"gen_add_dom", 6, 1, {{"A1", 0.5f}, {"A3", 1.5f}, {"D3", 0.5f}, {"D5", 0.5f}}},
    {"gen_add_dom", 30, 1, {{"A1", 1.75f}, {"A3", 0.25f}, {"D1", 0.75f}, {"D5", 0.25f}}},
    {"gen_add_dom", 50, 1, {{"A1", 1.75f}, {"A3", 0.25f}, {"D1", 0.75f}, {"D5", 0.25f}}},
    {"gen_add_dom", 40, 1, {{"A1", 0.25f}, {"A3", 1.75f}, {"D3", 0.75f}, {"D5", 0.25f}}},
    {"gen_add_dom", 60, 1, {{"A1", 0.25f}, {"A3", 1.75f}, {"D3", 0.75f}, {"D5", 0.25f}}},
    // AD+AA model.
    {"gen_add_dom_epi", 0, 1, {{"A1", 2}, {"D1", 1}, {"AA1", 4}}},
    {"gen_add_dom_epi", 1, 1, {{"A1", 1}, {"A3", 1}, {"D5", 1}, {"AA1", 1}, {"AA3", 1}, {"AA5", 2}}},
    {"gen_add_dom_epi", 2, 1,
     {{"A1", 1}, {"A3", 1}, {"D1", 0.25f}, {"D3", 0.25f}, {"D5", 0.5f}, {"AA1", 1}, {"AA3", 1}, {"AA5", 2}}},
    {"gen_add_dom_epi", 3, 1,
     {{"A1", 1.5f}, {"A3", 0.5f}, {"D1", 0.5f}, {"D5", 0.5f}, {"AA1", 2.25f}, {"AA3", 0.25f}, {"AA5", 1.5f}}},
    {"gen_add_dom_epi", 6, 1,
     {{"A1", 0.5f}, {"A3", 1.5f}, {"D3", 0.5f}, {"D5", 0.5f}, {"AA1", 0.25f}, {"AA3", 2.25f}, {"AA5", 1.5f}}},
    // ADM: with codes above 1 in the data the maternal levels are the dominance levels (J = D).
    {"gen_add_dom_mat", 0, 1, {{"A1", 2}, {"D1", 1}, {"M1", 1}}},
    {"gen_add_dom_mat", 1, 1, {{"A1", 1}, {"A3", 1}, {"D5", 1}, {"M1", 1}}},
    {"gen_add_dom_mat", 2, 1, {{"A1", 1}, {"A3", 1}, {"D1", 0.25f}, {"D3", 0.25f}, {"D5", 0.5f}, {"M5", 1}}},
    {"gen_add_dom_mat", 3, 1, {{"A1", 1.5f}, {"A3", 0.5f}, {"D1", 0.5f}, {"D5", 0.5f}, {"M5", 1}}},
    {"gen_add_dom_mat", 4, 1, {{"A1", 0.5f}, {"A3", 1.5f}, {"D3", 0.5f}, {"D5", 0.5f}, {"M5", 1}}},
    {"gen_add_dom_mat", 5, 1, {{"A1", 1.5f}, {"A3", 0.5f}, {"D1", 0.5f}, {"D5", 0.5f}, {"M1", 1}}},
    {"gen_add_dom_mat", 6, 1, {{"A1", 0.5f}, {"A3", 1.5f}, {"D3", 0.5f}, {"D5", 0.5f}, {"M3", 1}}},
    // ADMP: the paternal levels.
    {"gen_add_dom_mat_pat", 0, 1, {{"A1", 2}, {"D1", 1}, {"M1", 1}, {"P3", 1}}},
    {"gen_add_dom_mat_pat", 1, 1, {{"A1", 1}, {"A3", 1}, {"D5", 1}, {"M1", 1}, {"P3", 1}}},
    {"gen_add_dom_mat_pat", 2, 1,
     {{"A1", 1}, {"A3", 1}, {"D1", 0.25f}, {"D3", 0.25f}, {"D5", 0.5f}, {"M5", 1}, {"P5", 1}}},
    {"gen_add_dom_mat_pat", 3, 1, {{"A1", 1.5f}, {"A3", 0.5f}, {"D1", 0.5f}, {"D5", 0.5f}, {"M5", 1}, {"P1", 1}}},
    {"gen_add_dom_mat_pat", 4, 1, {{"A1", 0.5f}, {"A3", 1.5f}, {"D3", 0.5f}, {"D5", 0.5f}, {"M5", 1}, {"P3", 1}}},
    {"gen_add_dom_mat_pat", 5, 1, {{"A1", 1.5f}, {"A3", 0.5f}, {"D1", 0.5f}, {"D5", 0.5f}, {"M1", 1}, {"P5", 1}}},
    {"gen_add_dom_mat_pat", 6, 1, {{"A1", 0.5f}, {"A3", 1.5f}, {"D3", 0.5f}, {"D5", 0.5f}, {"M3", 1}, {"P5", 1}}},
    // Sex model: S level i (sex 1) and P + i = 3 + i (sex 2); M as in ADM.
    {"gen_sexlinked", 0, 1, {{"A1", 2}, {"D1", 1}, {"S1", 1}, {"M1", 1}}},
    {"gen_sexlinked", 0, 2, {{"A1", 2}, {"D1", 1}, {"S4", 1}, {"M1", 1}}},
    {"gen_sexlinked", 1, 1, {{"A1", 1}, {"A3", 1}, {"D5", 1}, {"S1", 1}, {"M1", 1}}},
    {"gen_sexlinked", 1, 2, {{"A1", 1}, {"A3", 1}, {"D5", 1}, {"S4", 0.5f}, {"S6", 0.5f}, {"M1", 1}}},
    {"gen_sexlinked", 2, 1,
     {{"A1", 1}, {"A3", 1}, {"D1", 0.25f}, {"D3", 0.25f}, {"D5", 0.5f}, {"S1", 0.5f}, {"S3", 0.5f}, {"M5", 1}}},
    {"gen_sexlinked", 2, 2,
     {{"A1", 1}, {"A3", 1}, {"D1", 0.25f}, {"D3", 0.25f}, {"D5", 0.5f}, {"S4", 0.25f}, {"S6", 0.75f}, {"M5", 1}}},
    {"gen_sexlinked", 3, 1, {{"A1", 1.5f}, {"A3", 0.5f}, {"D1", 0.5f}, {"D5", 0.5f}, {"S1", 1}, {"M5", 1}}},
    {"gen_sexlinked", 3, 2,
     {{"A1", 1.5f}, {"A3", 0.5f}, {"D1", 0.5f}, {"D5", 0.5f}, {"S4", 0.5f}, {"S6", 0.5f}, {"M5", 1}}},
    {"gen_sexlinked", 4, 1, {{"A1", 0.5f}, {"A3", 1.5f}, {"D3", 0.5f}, {"D5", 0.5f}, {"S3", 1}, {"M5", 1}}},
    {"gen_sexlinked", 4, 2, {{"A1", 0.5f}, {"A3", 1.5f}, {"D3", 0.5f}, {"D5", 0.5f}, {"S6", 1}, {"M5", 1}}},
    {"gen_sexlinked", 5, 1,
     {{"A1", 1.5f}, {"A3", 0.5f}, {"D1", 0.5f}, {"D5", 0.5f}, {"S1", 0.5f}, {"S3", 0.5f}, {"M1", 1}}},
    {"gen_sexlinked", 5, 2,
     {{"A1", 1.5f}, {"A3", 0.5f}, {"D1", 0.5f}, {"D5", 0.5f}, {"S4", 0.75f}, {"S6", 0.25f}, {"M1", 1}}},
    {"gen_sexlinked", 6, 1,
     {{"A1", 0.5f}, {"A3", 1.5f}, {"D3", 0.5f}, {"D5", 0.5f}, {"S1", 0.5f}, {"S3", 0.5f}, {"M3", 1}}},
    {"gen_sexlinked", 6, 2,
     {{"A1", 0.5f}, {"A3", 1.5f}, {"D3", 0.5f}, {"D5", 0.5f}, {"S4", 0.25f}, {"S6", 0.75f}, {"M3", 1}}},
    // Any sex code but 1 is sex 2.
    {"gen_sexlinked", 1, 7, {{"A1", 1}, {"A3", 1}, {"D5", 1}, {"S4", 0.5f}, {"S6", 0.5f}, {"M1", 1}}},
    // SexM model: code 1 of sex 1 puts S at the male parent; Am and Dm.
    {"gen_sexlinked_mat_env", 0, 1, {{"A1", 2}, {"D1", 1}, {"S1", 1}, {"Am1", 2}, {"Dm1", 1}}},
    {"gen_sexlinked_mat_env", 1, 1, {{"A1", 1}, {"A3", 1}, {"D5", 1}, {"S3", 1}, {"Am1", 2}, {"Dm1", 1}}},
    {"gen_sexlinked_mat_env", 1, 2,
     {{"A1", 1}, {"A3", 1}, {"D5", 1}, {"S4", 0.5f}, {"S6", 0.5f}, {"Am1", 2}, {"Dm1", 1}}},
    {"gen_sexlinked_mat_env", 2, 1,
     {{"A1", 1}, {"A3", 1}, {"D1", 0.25f}, {"D3", 0.25f}, {"D5", 0.5f}, {"S1", 0.5f}, {"S3", 0.5f}, {"Am1", 1},
      {"Am3", 1}, {"Dm5", 1}}},
    {"gen_sexlinked_mat_env", 4, 2,
     {{"A1", 0.5f}, {"A3", 1.5f}, {"D3", 0.5f}, {"D5", 0.5f}, {"S6", 1}, {"Am1", 1}, {"Am3", 1}, {"Dm5", 1}}},
    {"gen_sexlinked_mat_env", 5, 1,
     {{"A1", 1.5f}, {"A3", 0.5f}, {"D1", 0.5f}, {"D5", 0.5f}, {"S1", 0.5f}, {"S3", 0.5f}, {"Am1", 2}, {"Dm1", 1}}},
    {"gen_sexlinked_mat_env", 6, 2,
     {{"A1", 0.5f}, {"A3", 1.5f}, {"D3", 0.5f}, {"D5", 0.5f}, {"S4", 0.25f}, {"S6", 0.75f}, {"Am3", 2}, {"Dm3", 1}}},
};

TEST(GeneratorModels, EachGenerationCodeGivesTheTabledCoefficients) {
  for (const Case& c : kCases) {
    SCOPED_TRACE(std::string(c.program) + " code " + std::to_string(c.code) + " sex " + std::to_string(c.sex));
    EXPECT_EQ(coefficients_of(c.program, c.code, c.sex), c.expected);
  }
}

TEST(GeneratorModels, MaternalLevelsAreTheParentsWhenNoCodeExceedsOne) {
  // Data of codes 0 and 1 only: J = P, so the maternal column of a code-1 record is its female parent
  // and the paternal column its male parent.
  EXPECT_EQ(coefficients_of("gen_add_dom_mat_pat", 1),
            (Coefficients{{"A1", 1}, {"A3", 1}, {"D5", 1}, {"M1", 1}, {"P3", 1}}));
  const GeneratorProfile& profile = *find_generator_profile("gen_add_dom_mat");
  DataSet data;
  data.records = {{1, 1, 1, 0, 1, 0}, {1, 1, 2, 1, 1, 0}};
  DesignPlan plan = plan_design(profile, data, summarize(data, profile), false);
  EXPECT_EQ(plan.sizes.genotypes, 2);  // J = P
  data.records.push_back({1, 1, 2, 2, 1, 0});
  plan = plan_design(profile, data, summarize(data, profile), false);
  EXPECT_EQ(plan.sizes.genotypes, plan.sizes.dominance);  // one code-2 record: J = D
  EXPECT_EQ(plan.sizes.dominance, 3);
}

// The additive-by-additive coefficients are the products of the additive ones:
// AA(f, f) = a_f^2, AA(m, m) = a_m^2, AA(f, m) = 2 a_f a_m.
TEST(GeneratorModels, AdditiveByAdditiveCoefficientsAreProductsOfAdditiveOnes) {
  for (int code : model_ad_aa().codes) {
    SCOPED_TRACE(code);
    Coefficients c = coefficients_of("gen_add_dom_epi", code);
    float af = c.count("A1") ? c["A1"] : 0.0f, am = c.count("A3") ? c["A3"] : 0.0f;
    EXPECT_FLOAT_EQ(c.count("AA1") ? c["AA1"] : 0.0f, af * af);
    EXPECT_FLOAT_EQ(c.count("AA3") ? c["AA3"] : 0.0f, am * am);
    EXPECT_FLOAT_EQ(c.count("AA5") ? c["AA5"] : 0.0f, 2 * af * am);
  }
}

// Every AD-based record carries two parental gene doses and one unit of dominance; the sex-linked
// coefficients of either sex add up to one, the maternal additive ones to two.
TEST(GeneratorModels, CoefficientSumsPerComponent) {
  struct Sums {
    const char* program;
    const char* prefix;
    float sum;
  };
  const Sums sums[] = {{"gen_add_dom", "A", 2}, {"gen_add_dom", "D", 1}, {"gen_sexlinked", "S", 1},
                       {"gen_sexlinked", "M", 1}, {"gen_sexlinked_mat_env", "Am", 2}, {"gen_sexlinked_mat_env", "Dm", 1},
                       {"gen_add_dom_mat_pat", "P", 1}};
  for (const auto& s : sums)
    for (int code : find_generator_profile(s.program)->model->codes)
      for (int sex : {1, 2}) {
        SCOPED_TRACE(std::string(s.program) + " " + s.prefix + " code " + std::to_string(code));
        float total = 0;
        for (const auto& [name, value] : coefficients_of(s.program, code, sex)) {
          std::string digits = name.substr(std::string(s.prefix).size());
          if (name.rfind(s.prefix, 0) == 0 && !digits.empty() && std::isdigit(static_cast<unsigned char>(digits[0])))
            total += value;
        }
        EXPECT_FLOAT_EQ(total, s.sum);
      }
}

TEST(GeneratorModels, KnownGenerationCodes) {
  struct Known {
    const GeneticModel& model;
    std::vector<int> known, unknown;
  };
  const Known cases[] = {
      {model_a(), {0, 1, 2, 3, 4}, {5, 6, 30, -1, 7}},
      {model_ad(), {0, 1, 2, 3, 4, 5, 6, 30, 40, 50, 60}, {7, 10, 31, -1}},
      {model_ad_aa(), {0, 1, 2, 3, 4, 5, 6}, {30, 40, 50, 60, 7}},
      {model_adm(), {0, 1, 2, 3, 4, 5, 6}, {30, 7}},
      {model_admp(), {0, 1, 2, 3, 4, 5, 6}, {30, 7}},
      {model_sex(), {0, 1, 2, 3, 4, 5, 6}, {30, 7}},
      {model_sexm(), {0, 1, 2, 3, 4, 5, 6}, {30, 7}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(std::string(c.model.name));
    for (int code : c.known) EXPECT_TRUE(c.model.knows(code)) << code;
    for (int code : c.unknown) EXPECT_FALSE(c.model.knows(code)) << code;
  }
}

// With several environments the same values go into the interaction columns of the record's own
// environment, at the same level.
TEST(GeneratorModels, InteractionColumnsRepeatTheGeneticCoefficientsInTheRecordsEnvironment) {
  for (const char* program : {"gen_add", "gen_add_dom", "gen_add_dom_epi", "gen_add_dom_mat_pat", "gen_sexlinked_mat_env"}) {
    SCOPED_TRACE(program);
    const GeneratorProfile& profile = *find_generator_profile(program);
    DataSet data;
    data.records = {{1, 1, 1, 0, 1, 1}, {1, 1, 2, 1, 1, 1}, {2, 2, 1, 1, 1, 2}, {2, 1, 3, 2, 1, 2}};
    DesignPlan plan = plan_design(profile, data, summarize(data, profile), false);
    ASSERT_TRUE(plan.interactions);
    for (const Record& r : data.records) {
      auto entries = record_entries(plan, r);
      int genetic = 0, interaction = 0;
      for (const RecordEntry& e : entries) {
        if (plan.components[e.component].kind == ComponentKind::interaction) ++interaction;
        if (plan.components[e.component].kind != ComponentKind::genetic) continue;
        ++genetic;
        RecordEntry twin{plan.interaction_index(plan.components[e.component].role), r.environment, e.level, e.value};
        EXPECT_NE(std::find(entries.begin(), entries.end(), twin), entries.end());
      }
      EXPECT_EQ(interaction, genetic);
    }
  }
}

}  // namespace
}  // namespace verdane::gen
