// The seed coefficient table against an exact Mendelian enumeration of every generation.
#include <gtest/gtest.h>

#include <map>
#include <tuple>

#include "generators/seed/seed_frame/models.h"
#include "mendel.h"

namespace verdane {
namespace {

using gen::Coefficient;
using gen::LevelOf;
using gen::Role;
using seedtest::expected_of;
using seedtest::seed_matings;

// Checks the generator's coefficient table and the genetic models against values that expected_of
// derives from the mating of each generation code. The first test compares the table row by row,
// the second pins one known generation as a check on the enumeration itself, and the third
// compares what each model emits. The position in seed_matings() is the generation code, so both
// sides must keep the same order. Values are compared exactly, without a tolerance.
TEST(SeedCoefficients, EveryGenerationMatchesTheMendelianEnumeration) {
  const auto matings = seed_matings();
  const auto& table = gen::seed_generations();
  // Stops here on a length mismatch, because the loop indexes matings with the codes of the table.
  ASSERT_EQ(matings.size(), table.size());
  for (std::size_t code = 0; code < table.size(); ++code) {
    SCOPED_TRACE("generation code " + std::to_string(code));
    const auto x = expected_of(matings[code]);
    const auto& row = table[code];
    EXPECT_EQ(row.code, static_cast<int>(code));
    for (int i = 0; i < 2; ++i) {
      EXPECT_EQ(row.embryo_additive[i], x.Ao[i]) << "Ao " << i;
      EXPECT_EQ(row.endosperm_additive[i], x.Ae[i]) << "Ae " << i;
      EXPECT_EQ(row.maternal_additive[i], x.Am[i]) << "Am " << i;
    }
    for (int i = 0; i < 3; ++i) {
      EXPECT_EQ(row.embryo_dominance[i], x.Do[i]) << "Do " << i;
      EXPECT_EQ(row.endosperm_dominance[i], x.De[i]) << "De " << i;
      EXPECT_EQ(row.maternal_dominance[i], x.Dm[i]) << "Dm " << i;
    }
    EXPECT_EQ(row.cytoplasm, x.C == 0 ? LevelOf::female : LevelOf::male);
  }
}

TEST(SeedCoefficients, SeedOfABackcrossPlantCarriesOneAndAHalfEmbryoCopiesOfTheRecurrentParent) {
  const auto x = expected_of(seed_matings()[9]);
  EXPECT_EQ(x.Ao[0], 1.5);
  EXPECT_EQ(x.Ao[1], 0.5);
  // Ao is twice P(ff) plus P(fm) of the embryo.
  EXPECT_EQ(x.Ao[0], 2 * x.Do[0] + x.Do[2]);
}

// Each model sets exactly the coefficients of its own components, as the enumeration gives them.
TEST(SeedCoefficients, EachModelSetsOnlyItsComponents) {
  struct Case {
    const gen::GeneticModel& model;
    std::vector<Role> roles;
  };
  using enum Role;
  const Case cases[] = {
      {gen::model_embryo_endosperm(), {additive, dominance, endosperm_additive, endosperm_dominance}},
      {gen::model_embryo_endosperm_maternal(),
       {additive, dominance, endosperm_additive, endosperm_dominance, maternal_additive, maternal_dominance}},
      {gen::model_embryo_endosperm_cytoplasm_maternal(),
       {additive, dominance, endosperm_additive, endosperm_dominance, cytoplasm, maternal_additive,
        maternal_dominance}},
      {gen::model_diploid_cytoplasm_maternal(), {additive, dominance, cytoplasm, maternal_additive, maternal_dominance}},
  };
  const auto matings = seed_matings();
  for (const Case& c : cases) {
    SCOPED_TRACE(std::string(c.model.name));
    // The roles are compared in order, so rearranging a model's component list fails here even
    // with the same members.
    EXPECT_EQ(c.model.roles, c.roles);
    for (int code = 0; code <= 12; ++code) {
      ASSERT_TRUE(c.model.knows(code));
      const auto x = expected_of(matings[static_cast<std::size_t>(code)]);
      // Zero coefficients are left out of want, while got below keeps whatever the model returns,
      // so a model that emits an explicit zero fails. For code 9 the embryo additive part is two
      // entries, female 1.5 and male 0.5.
      std::map<std::tuple<Role, LevelOf>, double> want;
      auto additive_of = [&](Role r, const std::array<double, 2>& v) {
        if (v[0] != 0) want[{r, LevelOf::female}] = v[0];
        if (v[1] != 0) want[{r, LevelOf::male}] = v[1];
      };
      auto dominance_of = [&](Role r, const std::array<double, 3>& v) {
        if (v[0] != 0) want[{r, LevelOf::female}] = v[0];
        if (v[1] != 0) want[{r, LevelOf::male}] = v[1];
        if (v[2] != 0) want[{r, LevelOf::pair}] = v[2];
      };
      for (Role r : c.roles) switch (r) {
          case additive: additive_of(r, x.Ao); break;
          case dominance: dominance_of(r, x.Do); break;
          case endosperm_additive: additive_of(r, x.Ae); break;
          case endosperm_dominance: dominance_of(r, x.De); break;
          case cytoplasm: want[{r, x.C == 0 ? LevelOf::female : LevelOf::male}] = 1.0; break;
          case maternal_additive: additive_of(r, x.Am); break;
          case maternal_dominance: dominance_of(r, x.Dm); break;
          // A role without a case ends the test, so a component added to the list cannot be passed
          // over silently.
          default: FAIL();
        }
      std::map<std::tuple<Role, LevelOf>, double> got;
      for (const Coefficient& k : c.model.coefficients(code, 0)) {
        // Assigning to the map would overwrite an earlier value, so a repeated role and level has
        // to be caught before the store.
        EXPECT_FALSE(got.count({k.role, k.level})) << "code " << code << ": a column set twice";
        got[{k.role, k.level}] = k.value;
      }
      EXPECT_EQ(got, want) << "code " << code;
    }
    // Codes 0 to 12 are the whole accepted range here; the neighbours on both sides must be
    // refused.
    EXPECT_FALSE(c.model.knows(13));
    EXPECT_FALSE(c.model.knows(-1));
  }
}

}  // namespace
}  // namespace verdane
