// The five seed generators as entries of one table: each names its genetic model and model code
// and the few console choices in which the programs differ.
#pragma once

#include <string_view>
#include <vector>

#include "generators/agronomy/frame/profiles.h"

namespace verdane::gen {

struct SeedProfile {
  GeneratorProfile base;  // model, model code, residual prompt, closing line, level lists
  // gen_seed_emb_end_mat prints the progress line on stderr and the unpaired-F1 lines on stdout.
  bool swapped_streams;
};

const std::vector<SeedProfile>& seed_profiles();
// The entry of a program; null when there is none.
const SeedProfile* find_seed_profile(std::string_view name);

}  // namespace verdane::gen
