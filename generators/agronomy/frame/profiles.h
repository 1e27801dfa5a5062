// The thirteen agronomy and animal generators as entries of one table: each entry names the
// program's genetic model and its choices in the shared generator frame.
#pragma once

#include <string_view>
#include <vector>

#include "generators/agronomy/frame/models.h"
#include "platform/language.h"

namespace verdane::gen {

enum class Banner { none, five_columns, six_columns };
enum class TemplateKind { with_generations, crosses_only };  // write_design_template, write_cross_template
enum class BlockTable { per_environment, data_maximum };      // largest block code per environment or overall
enum class BlockChoice { parameter_file, ask };              // block-effect flag of model1.txt, or the question
enum class Numbering { cross_table, first_appearance };

// The level lists written after the design columns.
struct ListFormat {
  Role main;                    // additive: (i, i) pairs; dominance: the dominance level pairs
  const char* pair;             // format of a pair of the main list
  const char* triple;           // format of a (level pair, environment) triple, one line per environment
  const char* additive_pair;    // format of the (parent, environment) pairs, null: none written
  bool echo;                    // echo the main list on the console
};

struct GeneratorProfile {
  std::string_view name;
  const GeneticModel* model;
  int model_code;
  bool random_environments;  // the environments form a random component E; one fixed level
  int design_columns;        // 5, or 6 with the sex column
  Banner banner;
  BlockChoice block_choice;
  BlockTable block_table;
  TemplateKind template_kind;
  const char* residual_prompt;
  const Text* closing;  // the closing line of a run
  bool closing_names_trait_file;
  bool prints_random_terms;
  Numbering numbering;
  ListFormat lists;
};

const std::vector<GeneratorProfile>& generator_profiles();
// The entry of a program; null when there is none.
const GeneratorProfile* find_generator_profile(std::string_view name);

}  // namespace verdane::gen
