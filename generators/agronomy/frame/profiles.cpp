/*
 * Keeps one table of settings for the agronomy and animal programs and finds a program's entry by
 * name. An entry ties a genetic model to the prompts, closing text, template kind and list formats
 * of that program. The list formats are constants shared between entries, so editing one changes
 * the output of each program that refers to it. The table is built once, on the first request, and
 * lookups hand out pointers into it.
 */
#include "generators/agronomy/frame/profiles.h"

#include "generators/agronomy/frame/texts.h"

namespace verdane::gen {
namespace {

// With a null additive_pair no (parent, environment) pairs are written. Level pair 3,3 gives
// "3,3," and its triple for environment 2 gives "3,3,2,".
constexpr ListFormat kAdditiveLists{Role::additive, "%d,%d,", "%d,%d,%d,", nullptr, true};
// The added pairs end in a blank instead of a comma: parent 3 in environment 2 gives "3,2 ".
constexpr ListFormat kAdditiveListsWithPairs{Role::additive, "%d,%d,", "%d,%d,%d,", "%d,%d ", true};
constexpr ListFormat kDominanceLists{Role::dominance, "%d,%d,", "%d,%d,%d,", "%d,%d ", true};
// Every format here puts a blank after the closing comma, so the pair 3,5 gives "3,5, ", and the
// main list is not echoed on the console. Only gen_add_dom_env uses it.
constexpr ListFormat kDominanceListsSpaced{Role::dominance, "%d,%d, ", "%d,%d,%d, ", "%d,%d, ", false};
constexpr ListFormat kDominanceListsNoPairs{Role::dominance, "%d,%d,", "%d,%d,%d,", nullptr, true};

}  // namespace

const std::vector<GeneratorProfile>& generator_profiles() {
  using B = Banner;
  using C = BlockChoice;
  using T = BlockTable;
  using K = TemplateKind;
  using N = Numbering;
  const char* ml = texts::residual_prompt_ml;
  const char* error = texts::residual_prompt_error;
  // Entries are filled by position, so their order must follow the fields of GeneratorProfile. The
  // two adjacent flags after the closing text are both bool, and swapping them would still
  // compile. Models and closing texts are held by address and must outlive the table. An entry
  // whose closing is completed_results also sets closing_names_trait_file, because that text has a
  // place for a file name.
  static const std::vector<GeneratorProfile> table = {
      // name, model, code, random env., columns, banner, block choice, block table, template,
      // residual prompt, closing, names the trait file, "Random Term" lines, numbering, lists
      {"gen_add", &model_a(), 0, false, 5, B::none, C::parameter_file, T::per_environment, K::crosses_only, ml,
       &texts::completed_results, true, true, N::cross_table, kAdditiveLists},
      {"gen_add_dom", &model_ad(), 4, false, 5, B::none, C::parameter_file, T::per_environment, K::with_generations,
       error, &texts::completed_space, false, true, N::cross_table, kDominanceLists},
      {"gen_add_dom_env", &model_ad(), 4, false, 5, B::none, C::parameter_file, T::per_environment,
       K::with_generations, error, &texts::completed_space, false, true, N::first_appearance, kDominanceListsSpaced},
      {"gen_add_dom_epi", &model_ad_aa(), 5, false, 5, B::five_columns, C::parameter_file, T::per_environment,
       K::with_generations, error, &texts::completed_bare, false, false, N::cross_table, kDominanceLists},
      {"gen_add_dom_mat", &model_adm(), 5, false, 5, B::none, C::parameter_file, T::data_maximum, K::with_generations,
       error, &texts::completed_matrix, false, true, N::cross_table, kDominanceLists},
      {"gen_add_dom_mat_pat", &model_admp(), 6, false, 5, B::six_columns, C::parameter_file, T::per_environment,
       K::crosses_only, ml, &texts::completed_results, true, true, N::cross_table, kDominanceLists},
      {"gen_add_env", &model_a(), 2, true, 5, B::none, C::parameter_file, T::per_environment, K::with_generations, ml,
       &texts::completed_results, true, true, N::cross_table, kAdditiveListsWithPairs},
      {"gen_add_dom_epi_env", &model_ad_aa(), 5, true, 5, B::five_columns, C::parameter_file, T::per_environment,
       K::with_generations, error, &texts::completed_bare, false, false, N::cross_table, kDominanceLists},
      {"gen_add_dom_mat_env", &model_adm(), 5, true, 5, B::none, C::parameter_file, T::data_maximum,
       K::with_generations, error, &texts::completed_matrix, false, true, N::cross_table, kDominanceLists},
      {"gen_add_dom_mat_pat_env", &model_admp(), 6, true, 5, B::six_columns, C::parameter_file, T::per_environment,
       K::crosses_only, ml, &texts::completed_results, true, true, N::cross_table, kDominanceLists},
      {"gen_sexlinked", &model_sex(), 6, false, 6, B::none, C::ask, T::per_environment, K::crosses_only, ml,
       &texts::completed_results, true, true, N::cross_table, kDominanceListsNoPairs},
      {"gen_sexlinked_env", &model_sex(), 6, true, 6, B::none, C::ask, T::per_environment, K::crosses_only, ml,
       &texts::completed_results, true, true, N::cross_table, kDominanceListsNoPairs},
      {"gen_sexlinked_mat_env", &model_sexm(), 6, true, 6, B::none, C::ask, T::per_environment, K::crosses_only, ml,
       &texts::completed_results, true, true, N::cross_table, kDominanceListsNoPairs},
  };
  return table;
}

// The whole name must match, case included, so "gen_add" does not find "gen_add_dom". The returned
// pointer stays valid after the call because the table is static and const.
const GeneratorProfile* find_generator_profile(std::string_view name) {
  for (const auto& p : generator_profiles())
    if (p.name == name) return &p;
  return nullptr;
}

}  // namespace verdane::gen
