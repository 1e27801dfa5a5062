/*
 * Builds the table of the five seed generators and looks entries up by program name. One helper
 * fills the settings that the programs share, so a table row states just the model, its code, the
 * residual prompt, the closing text and the stream switch. The table is built on the first call
 * and stays unchanged until the program ends.
 */
#include "generators/seed/seed_frame/profiles.h"

#include "generators/agronomy/frame/texts.h"
#include "generators/seed/seed_frame/models.h"
#include "generators/seed/seed_frame/texts.h"

namespace verdane::gen {
namespace {

// Section 9 lists the kept embryo dominance levels, section 10 the kept ones of its interaction
// with environments, environment by environment.
constexpr ListFormat kEmbryoDominanceLists{Role::dominance, "%d,%d,", "%d,%d,%d,", nullptr, false};

// The entry keeps the addresses of model and closing, not copies, so both must be objects that
// live as long as the table; a temporary would leave a dangling pointer.
GeneratorProfile seed_entry(std::string_view name, const GeneticModel& model, int model_code,
                            const char* residual_prompt, const Text& closing) {
  return {name,
          &model,
          model_code,
          false,
          5,
          Banner::none,
          BlockChoice::parameter_file,
          BlockTable::per_environment,
          TemplateKind::with_generations,
          residual_prompt,
          &closing,
          false,
          false,
          Numbering::cross_table,
          kEmbryoDominanceLists};
}

}  // namespace

const std::vector<SeedProfile>& seed_profiles() {
  const char* error = texts::residual_prompt_error;
  const char* ml = texts::residual_prompt_ml;
  // The GoGe design holds embryo and endosperm components only: model code 2 tells the analyses so.
  static const std::vector<SeedProfile> table = {
      {seed_entry("gen_seed_emb_end", model_embryo_endosperm(), 2, error, seed_texts::completed), false},
      {seed_entry("gen_seed_emb_end_mat", model_embryo_endosperm_maternal(), 0, ml, texts::completed_matrix), true},
      {seed_entry("gen_seed_emb_end_cyt_mat", model_embryo_endosperm_cytoplasm_maternal(), 1, error,
                  seed_texts::completed),
       false},
      {seed_entry("gen_seed_triploid_cyt_mat", model_embryo_endosperm_cytoplasm_maternal(), 1, error,
                  seed_texts::completed),
       false},
      {seed_entry("gen_seed_diploid_cyt_mat", model_diploid_cytoplasm_maternal(), 1, error, texts::completed_matrix),
       false},
  };
  return table;
}

// Matches the whole name exactly. The pointer leads into the static table, so the caller must not
// delete it.
const SeedProfile* find_seed_profile(std::string_view name) {
  for (const auto& p : seed_profiles())
    if (p.base.name == name) return &p;
  return nullptr;
}

}  // namespace verdane::gen
