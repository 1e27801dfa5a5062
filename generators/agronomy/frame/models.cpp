/*
 * Holds the coefficient tables of the genetic models and answers lookups in them. A model joins an
 * ordered list of components, a list of accepted generation codes and views of one or more tables,
 * and models with a common part share its table. For a record, the code is tested with knows, then
 * coefficients filters the model's tables by code and sex; each result names a component and a
 * position in it, not a finished column number. level_count gives the width of each component, so
 * the positions used in the tables and the sizes given there have to agree.
 */
#include "generators/agronomy/frame/models.h"

#include <algorithm>

namespace verdane::gen {
namespace {

using enum Role;
using enum LevelOf;
using enum SexRule;

// A model: codes 0 to 4.
constexpr Coefficient kAdditive[] = {
    {0, additive, any, female, 2.0f},
    {1, additive, any, female, 1.0f},   {1, additive, any, male, 1.0f},
    {2, additive, any, female, 1.0f},   {2, additive, any, male, 1.0f},
    {3, additive, any, female, 1.0f},
    {4, additive, any, female, 1.9375f}, {4, additive, any, male, 0.0625f},
};

// AD model: codes 0 to 6 and 30, 40, 50, 60; the other models take the rows of codes 0 to 6.
constexpr Coefficient kAdditiveDominance[] = {
    {0, additive, any, female, 2.0f},   {0, dominance, any, female, 1.0f},
    {1, additive, any, female, 1.0f},   {1, additive, any, male, 1.0f},
    {1, dominance, any, pair, 1.0f},
    {2, additive, any, female, 1.0f},   {2, additive, any, male, 1.0f},
    {2, dominance, any, female, 0.25f}, {2, dominance, any, male, 0.25f}, {2, dominance, any, pair, 0.5f},
    {3, additive, any, female, 1.5f},   {3, additive, any, male, 0.5f},
    {3, dominance, any, female, 0.5f},  {3, dominance, any, pair, 0.5f},
    {4, additive, any, female, 0.5f},   {4, additive, any, male, 1.5f},
    {4, dominance, any, male, 0.5f},    {4, dominance, any, pair, 0.5f},
    {5, additive, any, female, 1.5f},   {5, additive, any, male, 0.5f},
    {5, dominance, any, female, 0.5f},  {5, dominance, any, pair, 0.5f},
    {6, additive, any, female, 0.5f},   {6, additive, any, male, 1.5f},
    {6, dominance, any, male, 0.5f},    {6, dominance, any, pair, 0.5f},
    {30, additive, any, female, 1.75f}, {30, additive, any, male, 0.25f},
    {30, dominance, any, female, 0.75f}, {30, dominance, any, pair, 0.25f},
    {40, additive, any, female, 0.25f}, {40, additive, any, male, 1.75f},
    {40, dominance, any, male, 0.75f},  {40, dominance, any, pair, 0.25f},
    {50, additive, any, female, 1.75f}, {50, additive, any, male, 0.25f},
    {50, dominance, any, female, 0.75f}, {50, dominance, any, pair, 0.25f},
    {60, additive, any, female, 0.25f}, {60, additive, any, male, 1.75f},
    {60, dominance, any, male, 0.75f},  {60, dominance, any, pair, 0.25f},
};

// AA: the squares and twice the product of the additive coefficients.
constexpr Coefficient kAdditiveByAdditive[] = {
    {0, add_add, any, female, 4.0f},
    {1, add_add, any, female, 1.0f},  {1, add_add, any, male, 1.0f},  {1, add_add, any, pair, 2.0f},
    {2, add_add, any, female, 1.0f},  {2, add_add, any, male, 1.0f},  {2, add_add, any, pair, 2.0f},
    {3, add_add, any, female, 2.25f}, {3, add_add, any, male, 0.25f}, {3, add_add, any, pair, 1.5f},
    {4, add_add, any, female, 0.25f}, {4, add_add, any, male, 2.25f}, {4, add_add, any, pair, 1.5f},
    {5, add_add, any, female, 2.25f}, {5, add_add, any, male, 0.25f}, {5, add_add, any, pair, 1.5f},
    {6, add_add, any, female, 0.25f}, {6, add_add, any, male, 2.25f}, {6, add_add, any, pair, 1.5f},
};

// M of the ADM, ADMP and Sex models: the mother's genotype.
constexpr Coefficient kMaternal[] = {
    {0, maternal, any, female, 1.0f}, {1, maternal, any, female, 1.0f}, {2, maternal, any, pair, 1.0f},
    {3, maternal, any, pair, 1.0f},   {4, maternal, any, pair, 1.0f},   {5, maternal, any, female, 1.0f},
    {6, maternal, any, male, 1.0f},
};

// P of the ADMP model: the father's genotype.
constexpr Coefficient kPaternal[] = {
    {0, paternal, any, male, 1.0f},   {1, paternal, any, male, 1.0f}, {2, paternal, any, pair, 1.0f},
    {3, paternal, any, female, 1.0f}, {4, paternal, any, male, 1.0f}, {5, paternal, any, pair, 1.0f},
    {6, paternal, any, pair, 1.0f},
};

// S of both animal models but for code 1, sex 1, where they differ.
constexpr Coefficient kSexLinked[] = {
    {0, sex_linked, sex1, female, 1.0f},       {0, sex_linked, sex2, female_sex2, 1.0f},
    {1, sex_linked, sex2, female_sex2, 0.5f},  {1, sex_linked, sex2, male_sex2, 0.5f},
    {2, sex_linked, sex1, female, 0.5f},       {2, sex_linked, sex1, male, 0.5f},
    {2, sex_linked, sex2, female_sex2, 0.25f}, {2, sex_linked, sex2, male_sex2, 0.75f},
    {3, sex_linked, sex1, female, 1.0f},
    {3, sex_linked, sex2, female_sex2, 0.5f},  {3, sex_linked, sex2, male_sex2, 0.5f},
    {4, sex_linked, sex1, male, 1.0f},         {4, sex_linked, sex2, male_sex2, 1.0f},
    {5, sex_linked, sex1, female, 0.5f},       {5, sex_linked, sex1, male, 0.5f},
    {5, sex_linked, sex2, female_sex2, 0.75f}, {5, sex_linked, sex2, male_sex2, 0.25f},
    {6, sex_linked, sex1, female, 0.5f},       {6, sex_linked, sex1, male, 0.5f},
    {6, sex_linked, sex2, female_sex2, 0.25f}, {6, sex_linked, sex2, male_sex2, 0.75f},
};
// The one S row that kSexLinked leaves out. With it, the S coefficients of each code from 0 to 6
// sum to 1 for either sex; without it, a code 1 record of sex 1 would get no S entry at all.
constexpr Coefficient kSexLinkedSexModel[] = {{1, sex_linked, sex1, female, 1.0f}};
// Stands in the same gap as kSexLinkedSexModel but puts the whole coefficient on the male parent.
// A model takes one of the two tables, since with both the record would get two S entries.
constexpr Coefficient kSexLinkedSexMModel[] = {{1, sex_linked, sex1, male, 1.0f}};

// Follows the mother's genotype in kMaternal: where that is one parent's homozygous level, the
// parent gets 2, and where it is the pair, each parent gets 1. The coefficients of a code
// therefore sum to 2, as in code 6 (male 2) and code 3 (1 + 1).
constexpr Coefficient kMaternalAdditive[] = {
    {0, maternal_additive, any, female, 2.0f}, {1, maternal_additive, any, female, 2.0f},
    {2, maternal_additive, any, female, 1.0f}, {2, maternal_additive, any, male, 1.0f},
    {3, maternal_additive, any, female, 1.0f}, {3, maternal_additive, any, male, 1.0f},
    {4, maternal_additive, any, female, 1.0f}, {4, maternal_additive, any, male, 1.0f},
    {5, maternal_additive, any, female, 2.0f}, {6, maternal_additive, any, male, 2.0f},
};

// Same positions and values as kMaternal, but under a role numbered like D, so the component is
// sized by the dominance levels instead of the maternal genotypes.
constexpr Coefficient kMaternalDominance[] = {
    {0, maternal_dominance, any, female, 1.0f}, {1, maternal_dominance, any, female, 1.0f},
    {2, maternal_dominance, any, pair, 1.0f},   {3, maternal_dominance, any, pair, 1.0f},
    {4, maternal_dominance, any, pair, 1.0f},   {5, maternal_dominance, any, female, 1.0f},
    {6, maternal_dominance, any, male, 1.0f},
};

// Copied into a model when that model is first asked for, so it must be initialized by then.
const std::vector<int> kCodes0to6 = {0, 1, 2, 3, 4, 5, 6};

}  // namespace

std::string_view role_symbol(Role role) {
  switch (role) {
    case additive: return "A";
    case dominance: return "D";
    case add_add: return "AA";
    case maternal: return "M";
    case paternal: return "P";
    case sex_linked: return "S";
    case maternal_additive: return "Am";
    case maternal_dominance: return "Dm";
    case endosperm_additive: return "Ae";
    case endosperm_dominance: return "De";
    case cytoplasm: return "C";
  }
  // Reached only by a value outside the enumerators; a role added to the enum needs its own case
  // here and in level_count.
  return "?";
}

// The code list decides, not the tables. The models sharing kAdditiveDominance also reach its rows
// for 30 to 60, so in ADM coefficients(30, 1) would return A and D entries but no M; test the code
// here first.
bool GeneticModel::knows(int code) const { return std::find(codes.begin(), codes.end(), code) != codes.end(); }

// Gathers the matching rows table by table, so a component's rows may come from two tables. In the
// Sex model, code 1 with sex 1 gives A female 1, A male 1, D pair 1, S female 1 and M female 1;
// with sex 2 the S part becomes two rows of 0.5. A code with no rows gives an empty list, not an
// error.
std::vector<Coefficient> GeneticModel::coefficients(int code, int sex) const {
  std::vector<Coefficient> out;
  for (auto table : rules)
    for (const auto& c : table) {
      if (c.code != code) continue;
      // Any sex other than 1, including the 0 of an unset field, takes the sex 2 rows.
      if (c.sex == sex1 && sex != 1) continue;
      if (c.sex == sex2 && sex == 1) continue;
      out.push_back(c);
    }
  return out;
}

// Built once at the first call and then shared by reference for the rest of the program; the table
// views stay valid because the tables are static. This model has its own table because a code can
// differ between models: code 3 is A female 1 here, but 1.5 and 0.5 in AD.
const GeneticModel& model_a() {
  static const GeneticModel m{"A", {additive}, {0, 1, 2, 3, 4}, {kAdditive}};
  return m;
}
const GeneticModel& model_ad() {
  static const GeneticModel m{"AD", {additive, dominance}, {0, 1, 2, 3, 4, 5, 6, 30, 40, 50, 60}, {kAdditiveDominance}};
  return m;
}
// The AA values are typed in, not computed, so a changed A coefficient must be carried over by
// hand: code 3 has A 1.5 and 0.5, hence 2.25, 0.25 and 2 x 1.5 x 0.5 = 1.5. That table has no rows
// for 30 to 60, so the code list stops at 6.
const GeneticModel& model_ad_aa() {
  static const GeneticModel m{"AD+AA", {additive, dominance, add_add}, kCodes0to6, {kAdditiveDominance, kAdditiveByAdditive}};
  return m;
}
const GeneticModel& model_adm() {
  static const GeneticModel m{"ADM", {additive, dominance, maternal}, kCodes0to6, {kAdditiveDominance, kMaternal}};
  return m;
}
const GeneticModel& model_admp() {
  static const GeneticModel m{
      "ADMP", {additive, dominance, maternal, paternal}, kCodes0to6, {kAdditiveDominance, kMaternal, kPaternal}};
  return m;
}
// The role list sets the component order and the rules list only the order of the returned
// coefficients; every role used in a rule must also stand in the role list to have a component.
const GeneticModel& model_sex() {
  static const GeneticModel m{"Sex",
                              {additive, dominance, sex_linked, maternal},
                              kCodes0to6,
                              {kAdditiveDominance, kSexLinked, kSexLinkedSexModel, kMaternal}};
  return m;
}
const GeneticModel& model_sexm() {
  static const GeneticModel m{"SexM",
                              {additive, dominance, sex_linked, maternal_additive, maternal_dominance},
                              kCodes0to6,
                              {kAdditiveDominance, kSexLinked, kSexLinkedSexMModel, kMaternalAdditive, kMaternalDominance}};
  return m;
}

// Widths before unused columns are dropped. S needs two levels per parent: with 5 parents there
// are 10, and the sex 2 level of parent 3 is 5 + 3 = 8.
std::int64_t level_count(Role role, const LevelSizes& s) {
  switch (role) {
    case additive:
    case maternal_additive:
    case endosperm_additive:
    case cytoplasm: return s.parents;
    case dominance:
    case add_add:
    case maternal_dominance:
    case endosperm_dominance: return s.dominance;
    case maternal:
    case paternal: return s.genotypes;
    case sex_linked: return 2 * s.parents;
  }
  return 0;
}

}  // namespace verdane::gen
