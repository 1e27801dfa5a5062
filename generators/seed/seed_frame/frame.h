// The frame of the seed design generators. A seed generator reads the parameter file, reads and
// checks the seed data file (or writes the cross-data template when it is missing), builds the
// sparse design of its model through the generator frame (embryo, endosperm, cytoplasm and maternal
// components, their interactions with environments, the block component), drops the columns no
// record touches and writes "<stem>.DAT" and "<stem>.MAT" beside the data file.
#pragma once

#include <string>
#include <string_view>
#include <vector>

#include "generators/agronomy/frame/frame.h"
#include "generators/seed/seed_frame/profiles.h"

namespace verdane::gen {

// An embryo dominance level kept in the design whose maternal dominance level was dropped: the
// analyses cannot pair the two components on it. environment: its code, 0 for the main component.
struct UnpairedLevel {
  int female, male, environment;
  bool operator==(const UnpairedLevel&) const = default;
};
std::vector<UnpairedLevel> unpaired_levels(const DesignPlan& plan, const BuiltDesign& built);

// The whole program: returns the exit status (0; failures end the process with status 1).
int run_seed_generator(std::string_view program, int argc, char** argv);

}  // namespace verdane::gen
