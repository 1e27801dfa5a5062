/*
 * Turns one table of thirteen seed generations into the coefficient lists of four genetic models.
 * Each accessor names its roles, and SeedModel picks the matching table columns through
 * coefficients_for. In each row the embryo and maternal additive pairs sum to 2 and their
 * dominance triples to 1, while both endosperm groups sum to 3; a changed row has to keep these
 * sums. Each model is built on the first call of its accessor and shared afterwards.
 */
#include "generators/seed/seed_frame/models.h"

#include <vector>

namespace verdane::gen {
namespace {

using enum LevelOf;

// Rows 9 to 12 describe the seed of a backcross plant (F1 x parent) that set seed by itself: its
// embryo is (ff .625, mm .125, fm .25) for the female backcross, so the expected number of f
// alleles in the embryo is 2 x .625 + .25 = 1.5.
constexpr std::array<SeedGeneration, 13> kGenerations{{
    // code, Ao (f, m), Do (ff, mm, fm), Ae (f, m), De (ff, mm, fm), C, Am (f, m), Dm (ff, mm, fm)
    {0, {2, 0}, {1, 0, 0}, {3, 0}, {3, 0, 0}, female, {2, 0}, {1, 0, 0}},
    {1, {1, 1}, {0, 0, 1}, {2, 1}, {1, 0, 2}, female, {2, 0}, {1, 0, 0}},
    {2, {1, 1}, {.25f, .25f, .5f}, {1.5f, 1.5f}, {1, 1, 1}, female, {1, 1}, {0, 0, 1}},
    {3, {1.5f, .5f}, {.5f, 0, .5f}, {2, 1}, {1.5f, .5f, 1}, female, {1, 1}, {0, 0, 1}},
    {4, {.5f, 1.5f}, {0, .5f, .5f}, {1, 2}, {.5f, 1.5f, 1}, female, {1, 1}, {0, 0, 1}},
    {5, {1.5f, .5f}, {.5f, 0, .5f}, {2.5f, .5f}, {2, 0, 1}, female, {2, 0}, {1, 0, 0}},
    {6, {.5f, 1.5f}, {0, .5f, .5f}, {.5f, 2.5f}, {0, 2, 1}, male, {0, 2}, {0, 1, 0}},
    {7, {1, 1}, {.375f, .375f, .25f}, {1.5f, 1.5f}, {1.25f, 1.25f, .5f}, female, {1, 1}, {.25f, .25f, .5f}},
    {8, {1, 1}, {.4375f, .4375f, .125f}, {1.5f, 1.5f}, {1.375f, 1.375f, .25f}, female, {1, 1}, {.375f, .375f, .25f}},
    {9, {1.5f, .5f}, {.625f, .125f, .25f}, {2.25f, .75f}, {2, .5f, .5f}, female, {1.5f, .5f}, {.5f, 0, .5f}},
    {10, {.5f, 1.5f}, {.125f, .625f, .25f}, {.75f, 2.25f}, {.5f, 2, .5f}, female, {.5f, 1.5f}, {0, .5f, .5f}},
    {11, {1.5f, .5f}, {.625f, .125f, .25f}, {2.25f, .75f}, {2, .5f, .5f}, female, {1.5f, .5f}, {.5f, 0, .5f}},
    {12, {.5f, 1.5f}, {.125f, .625f, .25f}, {.75f, 2.25f}, {.5f, 2, .5f}, male, {.5f, 1.5f}, {0, .5f, .5f}},
}};

// Must list the same codes as the rows of kGenerations. The models copy it when they are built, so
// no accessor may run before this file's globals are initialized.
const std::vector<int> kSeedCodes = {0, 1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12};

// v holds the female and male shares. A zero share adds no entry: {2, 0} gives one coefficient of
// 2 on the female, {1.5, .5} gives two.
void add_additive(std::vector<Coefficient>& out, int code, Role role, const std::array<float, 2>& v) {
  if (v[0] != 0) out.push_back({code, role, SexRule::any, female, v[0]});
  if (v[1] != 0) out.push_back({code, role, SexRule::any, male, v[1]});
}

// v is ordered ff, mm, fm. The homozygotes are addressed through the single parent and only fm
// through the pair, so {.5, 0, .5} gives .5 on the female and .5 on the pair.
void add_dominance(std::vector<Coefficient>& out, int code, Role role, const std::array<float, 3>& v) {
  if (v[0] != 0) out.push_back({code, role, SexRule::any, female, v[0]});
  if (v[1] != 0) out.push_back({code, role, SexRule::any, male, v[1]});
  if (v[2] != 0) out.push_back({code, role, SexRule::any, pair, v[2]});
}

// The coefficient list of the components a model has, in the order of its roles.
std::vector<Coefficient> coefficients_for(const std::vector<Role>& roles) {
  // The list is grouped by generation, with the roles in model order inside each group. Generation
  // 0 under additive, dominance and both endosperm roles gives four entries: 2, 1, 3 and 3, all on
  // the female.
  std::vector<Coefficient> out;
  for (const SeedGeneration& g : kGenerations)
    for (Role role : roles) switch (role) {
        case Role::additive: add_additive(out, g.code, role, g.embryo_additive); break;
        case Role::dominance: add_dominance(out, g.code, role, g.embryo_dominance); break;
        case Role::endosperm_additive: add_additive(out, g.code, role, g.endosperm_additive); break;
        case Role::endosperm_dominance: add_dominance(out, g.code, role, g.endosperm_dominance); break;
        // The whole cytoplasm comes from one parent, so there is a single coefficient of 1. It
        // falls on the male for generations 6 and 12 and on the female for the others.
        case Role::cytoplasm: out.push_back({g.code, role, SexRule::any, g.cytoplasm, 1.0f}); break;
        case Role::maternal_additive: add_additive(out, g.code, role, g.maternal_additive); break;
        case Role::maternal_dominance: add_dominance(out, g.code, role, g.maternal_dominance); break;
        // A role without a column in the table adds nothing.
        default: break;
      }
  return out;
}

// The member order matters: table is initialized first and reads roles, which are then moved into
// model. With model declared first, the table would be built from a moved-from list.
struct SeedModel {
  std::vector<Coefficient> table;
  GeneticModel model;
  SeedModel(std::string_view name, std::vector<Role> roles)
      : table(coefficients_for(roles)), model{name, std::move(roles), kSeedCodes, {}} {
    model.rules.emplace_back(table);
  }
};

}  // namespace

const std::array<SeedGeneration, 13>& seed_generations() { return kGenerations; }

const GeneticModel& model_embryo_endosperm() {
  using enum Role;
  // The local static lives until the program ends, so the returned reference stays valid.
  static const SeedModel m("GoGe", {additive, dominance, endosperm_additive, endosperm_dominance});
  return m.model;
}

const GeneticModel& model_embryo_endosperm_maternal() {
  using enum Role;
  static const SeedModel m("GoGeGm", {additive, dominance, endosperm_additive, endosperm_dominance,
                                      maternal_additive, maternal_dominance});
  return m.model;
}

const GeneticModel& model_embryo_endosperm_cytoplasm_maternal() {
  using enum Role;
  // Uses every column of the table; generation 0 contributes seven coefficients, one for each
  // role.
  static const SeedModel m("GoGeCGm", {additive, dominance, endosperm_additive, endosperm_dominance, cytoplasm,
                                       maternal_additive, maternal_dominance});
  return m.model;
}

const GeneticModel& model_diploid_cytoplasm_maternal() {
  using enum Role;
  // Leaves the endosperm columns unused. Generation 6 gives 2 + 2 + 1 + 1 + 1 = 7 coefficients,
  // the cytoplasm one on the male.
  static const SeedModel m("GoCGm(2n)", {additive, dominance, cytoplasm, maternal_additive, maternal_dominance});
  return m.model;
}

}  // namespace verdane::gen
