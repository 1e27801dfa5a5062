// The seed genetic models: embryo, endosperm, cytoplasm and maternal components and the
// coefficient every generation code (0 to 12) gives a seed record, as one table.
#pragma once

#include <array>
#include <string_view>

#include "generators/agronomy/frame/models.h"

namespace verdane::gen {

// One generation code: the mother plant, the pollen and the seed it describes, as coefficients.
// Additive entries are (f, m); dominance entries (ff, mm, fm); the cytoplasm is the mother line.
struct SeedGeneration {
  int code;
  std::array<float, 2> embryo_additive;       // Ao
  std::array<float, 3> embryo_dominance;      // Do
  std::array<float, 2> endosperm_additive;    // Ae
  std::array<float, 3> endosperm_dominance;   // De
  LevelOf cytoplasm;                          // C: female or male, coefficient 1
  std::array<float, 2> maternal_additive;     // Am
  std::array<float, 3> maternal_dominance;    // Dm
};

// The thirteen generation codes in order.
const std::array<SeedGeneration, 13>& seed_generations();

const GeneticModel& model_embryo_endosperm();                     // GoGe: Ao Do Ae De
const GeneticModel& model_embryo_endosperm_maternal();            // GoGeGm: Ao Do Ae De Am Dm
const GeneticModel& model_embryo_endosperm_cytoplasm_maternal();  // GoGeCGm: Ao Do Ae De C Am Dm
const GeneticModel& model_diploid_cytoplasm_maternal();           // GoCGm(2n): Ao Do C Am Dm

}  // namespace verdane::gen
