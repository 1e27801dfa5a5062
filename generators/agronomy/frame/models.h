// The genetic models of the agronomy and animal generators: their components and the coefficient
// each generation code gives a record, as tables.
#pragma once

#include <cstdint>
#include <span>
#include <string_view>
#include <vector>

namespace verdane::gen {

// A genetic component of a model. Its interaction with environments, when the data has more than
// one environment, repeats it once per environment.
enum class Role {
  additive,            // A: one level per parent
  dominance,           // D: the homozygous levels, then the parent pairs
  add_add,             // AA: numbered like D
  maternal,            // M: the mother's genotype, J levels
  paternal,            // P: the father's genotype, J levels
  sex_linked,          // S: 2P levels, sex-1 level i and sex-2 level P + i of parent i
  maternal_additive,   // Am: P levels
  maternal_dominance,  // Dm: numbered like D
  endosperm_additive,  // Ae of the seed models: P levels
  endosperm_dominance, // De of the seed models: numbered like D
  cytoplasm,           // C of the seed models: P levels, the mother line
};

std::string_view role_symbol(Role role);

// Where a coefficient goes within its component.
enum class LevelOf {
  female,       // parent f (for D-numbered components the homozygous level (f, f))
  male,         // parent m
  pair,         // P + c, c the number of the pair (f, m)
  female_sex2,  // P + f
  male_sex2,    // P + m
};

// Which records a coefficient applies to, by the sex column (1 is sex 1, anything else sex 2).
enum class SexRule { any, sex1, sex2 };

struct Coefficient {
  int code;  // generation code
  Role role;
  SexRule sex;
  LevelOf level;
  float value;
};

struct GeneticModel {
  std::string_view name;
  std::vector<Role> roles;            // genetic components in design order
  std::vector<int> codes;             // the generation codes the model knows
  std::vector<std::span<const Coefficient>> rules;

  bool knows(int code) const;
  // The coefficients of a record of this generation code and sex, in table order.
  std::vector<Coefficient> coefficients(int code, int sex) const;
};

const GeneticModel& model_a();      // additive
const GeneticModel& model_ad();     // additive-dominance
const GeneticModel& model_ad_aa();  // with additive x additive epistasis
const GeneticModel& model_adm();    // with maternal effects
const GeneticModel& model_admp();   // with maternal and paternal effects
const GeneticModel& model_sex();    // sex-linked and maternal (animal)
const GeneticModel& model_sexm();   // sex-linked, maternal additive and maternal dominance (animal)

// Sizes that fix the level counts: P parents, D dominance levels, J maternal/paternal levels.
struct LevelSizes {
  std::int64_t parents = 0;
  std::int64_t dominance = 0;
  std::int64_t genotypes = 0;
};
std::int64_t level_count(Role role, const LevelSizes& sizes);

}  // namespace verdane::gen
