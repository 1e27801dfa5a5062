// The frame of the six diallel analysis programs: their program table, the level lists and the
// flag, multiplier and label rules of a diallel design, the diallel run and its start, and the
// jackknife over groups of cells.
#pragma once

#include <array>
#include <functional>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "mixedmodel/design_file.h"
#include "analyses/common/column_estimation.h"
#include "analyses/common/confounding.h"
#include "analyses/common/data_files.h"
#include "analyses/common/handover_files.h"
#include "analyses/common/run.h"
#include "analyses/common/texts.h"
#include "analyses/common/samples.h"
#include "platform/language.h"

namespace verdane::diallel {

using analysis::AnalysisKind;
using analysis::AnalysisProgram;
using analysis::ComponentLayout;
using analysis::fail_text;
using analysis::Sampling;

const AnalysisProgram& diallel_program(std::string_view name);

// The level lists of the design file that name the levels of the predictions.
// The lists name parents and environments by the user's codes (any positive whole numbers); the
// additive columns of the parents follow their codes in ascending order, the environments theirs.
struct LevelLists {
  std::vector<std::pair<int, int>> dominance;            // (female, male)
  std::vector<std::array<int, 3>> environment_dominance;  // (female, male, environment)
  std::vector<std::pair<int, int>> environment_additive;  // (parent, environment)
  std::vector<int> parent_codes;  // the codes the main (first) list names, ascending
  std::vector<int> environment_codes;  // the environment codes the lists name, ascending
  // The 1-based place of a parent code among parent_codes; 0 when it is not there.
  int parent_index(int code) const;
  // The code of the parent of additive level j when the main list names every parent level
  // (parents = the additive level count), else j itself.
  int parent_code(int j, int parents) const;
  // The code of environment e (1-based) when the lists name it, else e itself.
  int environment_code(int e) const { return environment_code_of(environment_codes, e); }
  // Fills parent_codes from the dominance list (every code it names, ascending).
  void name_parents();
};
LevelLists parse_level_lists(const DesignFile& file);

// The flags of the diallel's label rules that only the diallel programs read (the additive x
// additive flag is the layout's own: the shared heritability sums read it).
struct DiallelFlags {
  bool triploid = false, sex_linked = false, maternal_split = false;
  // Sex-linked layouts over environments: the sex-linked x environment component (0: none); it
  // follows the additive and dominance interactions, h + 2.
  int sex_env = 0;
  // The dominance x environment component, whose levels the environment dominance list names:
  // h + 1 in the sex-linked layouts over environments, else the model code.
  int dominance_env = 0;
};

// A diallel design's component layout with the flags of its label rules.
struct DiallelLayout : ComponentLayout, DiallelFlags {};

// The flag, multiplier and label rules. The same rules serve all six programs.
DiallelLayout assign_diallel_labels(const DesignFile& file);

// A run of a diallel program: the run every analysis program keeps, the flags of its label rules
// and the level lists of its design that name the levels of the predictions.
struct DiallelRun : analysis::AnalysisRun {
  DiallelFlags flags;
  LevelLists lists;
  // Takes the layout and the flags of the label rules.
  void take_labels(const DiallelLayout& labels) {
    layout = labels;
    flags = labels;
  }
};

// The components' weights in the phenotypic variance (their multipliers c[1..m]), and what the
// whole data's set-up cannot tell apart of them.
std::vector<double> phenotype_weights(const ComponentLayout& layout);
analysis::Confounding diallel_confounding(const ComponentLayout& layout, const MinqueSetup& whole);

// The start of every diallel program: language, profile, parameters, data file, design, labels,
// level lists, trait names (and values), but not the report, which starts with
// analysis::write_report_header.
DiallelRun start_diallel_run(std::string_view program, int argc, char** argv);

// Asks for the number of simulated traits when the design declares none (the programs that do).
void ask_simulation_traits(DiallelRun& run, const Text& prompt);

// Sum of the trait values in float, as the programs test it.
float float_sum(const std::vector<float>& y, int N);

// The jackknife over groups of J cells (line 4 of the parameter file): the number of samples,
// floor(N / J); a J below 1 or fewer cells than J stop the program.
int cell_sample_count(const DiallelRun& run);

// The whole data of a cell-mean program as a column model, its cross-products and the traits in
// double. for_each(g, body) calls body(r, setup) for every run r = 0..g: 0 the whole data, l the
// sample without cell group l, whose set-up is made from the whole data's cross-products less the
// group's records. The runs go side by side on the engine's threads (body writes only what
// belongs to its run); every finished sample is announced on standard error ("Jac k / g").
class CellRuns {
 public:
  explicit CellRuns(const DiallelRun& run);
  void for_each(int g, const std::function<void(int r, const MinqueSetup& setup)>& body) const;
  const std::vector<double>& trait(int t) const { return traits_[static_cast<std::size_t>(t)]; }

 private:
  const DiallelRun& run_;
  std::unique_ptr<ColumnModel> model_;
  std::unique_ptr<CrossProducts> whole_;
  std::vector<std::vector<double>> traits_;
};

// A hand-over record in its 4-byte layout from values in double, element 0 record_analysed (0).
std::vector<float> float_record(const std::vector<double>& values);

}  // namespace verdane::diallel
