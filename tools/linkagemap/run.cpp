/*
 * Carries one run from the parameter file to the two output files, with progress on stdout and
 * warnings on stderr. The inputs are read and the output names checked first; then the cutoff is
 * settled, the distances are estimated, the markers are grouped and the sex-linked chain is
 * ordered. The warnings are counted from the same code matrices and marker types that the
 * estimators receive, so they describe the data actually used. The outputs are opened once all
 * results are ready, and the report functions then turn the results into text.
 */
#include "tools/linkagemap/run.h"

#include <cstdio>
#include <ctime>
#include <filesystem>
#include <set>
#include <string>
#include <vector>
#include <system_error>

#include "platform/fail.h"
#include "platform/output.h"
#include "platform/paths.h"
#include "tools/linkagemap/estimators.h"
#include "tools/linkagemap/grouping.h"
#include "tools/linkagemap/markers.h"
#include "tools/linkagemap/report.h"
#include "tools/linkagemap/texts.h"

namespace verdane::linkagemap {
namespace {

void warn(const std::string& text) { std::fprintf(stderr, "%s\n", text.c_str()); }

int count_type(const IntVector& types, int type) {
  int count = 0;
  // The comparison adds 1 or 0. Type 0 is the one asked for here: markers that could not be
  // classified.
  for (int j = 0; j < types.size; ++j) count += types.data[j] == type;
  return count;
}

long count_heterozygous_scores(const IntMatrix& codes) {
  long count = 0;
  for (int i = 0; i < codes.rows; ++i)
    for (int j = 0; j < codes.cols; ++j) {
      const int code = codes.row[i][j];
      // The scores must be working codes, where H is 2; in file codes 2 stands for B.
      count += code == code_h || code == code_c || code == code_d;
    }
  return count;
}

// Dominant scores (C, D) of codominant markers: no class of the F2 estimators counts them.
long count_partial_scores_of_codominant(const IntMatrix& codes, const IntVector& types, int& markers) {
  long count = 0;
  // An output parameter, reset here so that the caller's earlier value does not matter.
  markers = 0;
  for (int j = 0; j < codes.cols; ++j) {
    if (types.data[j] != 1) continue;
    long in_marker = 0;
    for (int i = 0; i < codes.rows; ++i) in_marker += codes.row[i][j] == code_c || codes.row[i][j] == code_d;
    count += in_marker;
    // Counts the marker once however many such scores it has: columns with 3, 0 and 2 of them give
    // a count of 5 in 2 markers.
    markers += in_marker > 0;
  }
  return count;
}

// Markers without both genotypes an estimator counts (first and second): such a marker carries no
// information on recombination.
int count_monomorphic(const IntMatrix& codes, int first, int second) {
  int count = 0;
  for (int j = 0; j < codes.cols; ++j) {
    bool has_first = false, has_second = false;
    for (int i = 0; i < codes.rows; ++i) {
      has_first = has_first || codes.row[i][j] == first;
      has_second = has_second || codes.row[i][j] == second;
    }
    // A marker scored A, A and missing has the first genotype but not the second and is counted;
    // so is one with no scores at all.
    count += !(has_first && has_second);
  }
  return count;
}

// Names that repeat an earlier marker name of the header.
int count_duplicate_names(const std::vector<std::string>& names, std::string& example) {
  std::set<std::string> seen;
  int count = 0;
  for (const auto& name : names)
    if (!seen.insert(name).second) {
      // Keeps the first repeated name as the example. The names m1, m2, m1, m2 give a count of 2
      // and the example "m1".
      if (count == 0) example = name;
      ++count;
    }
  return count;
}

void warn_partial_scores(const IntMatrix& codes, const IntVector& types) {
  int markers = 0;
  if (const long partial = count_partial_scores_of_codominant(codes, types, markers); partial > 0)
    warn(format(T::warn_partial_scores_codominant, partial, markers));
}

// The estimates of one run: the distance matrices of both lists.
struct Estimates {
  // Row and column k of each matrix belong to entry k of the matching list, which is how the
  // report finds names for the chain entries.
  MarkerLists lists;
  FloatMatrix autosomal;
  FloatMatrix sex_linked;
  bool sex_linked_run = false;
  PairNotes notes;
};

// Picks the estimators by run kind, crossover and population code.
Estimates estimate_distances(const MarkerTable& table, const Parameters& parameters) {
  Estimates result;
  // The sex code of the first record decides the kind of run for the whole file: above 0 it is a
  // sex-linked run. The table must hold at least one record.
  const bool sex_run = table.sex.data[0] > 0;
  IntVector types;
  // These types cover all markers in header order, as split_sex_linked needs them to test each
  // column.
  classify_markers(table.codes, parameters.population, types);
  IntMatrix autosomal_codes, sex_codes;
  int s = 0;
  if (sex_run) {
    s = split_sex_linked(table.codes, table.sex, types, result.lists, autosomal_codes, sex_codes);
    if (const int unclassified = count_type(types, 0); unclassified > 0)
      warn(format(T::warn_unclassified_sex_list, unclassified));
    if (s == 0) warn(T::warn_no_sex_linked);
  } else {
    // Without a split the list is the identity, 0 to M - 1, so later steps can map entries to
    // markers in the same way for both kinds of run.
    for (int j = 0; j < table.M; ++j) result.lists.autosomal.push_back(j);
    autosomal_codes = table.codes;
  }
  // False when the split found no sex-linked marker; the sex-linked matrix is then left unfilled
  // and neither ordered nor reported.
  result.sex_linked_run = sex_run && s > 0;

  IntVector autosomal_types;
  // Classified again because a split renumbers the columns: if marker 0 went to the sex-linked
  // list, column 0 here is a later marker and the types above no longer line up.
  classify_markers(autosomal_codes, parameters.population, autosomal_types);
  if (sex_run) {
    // In a sex-linked run the crossover code, not the population, picks the autosomal estimator.
    warn_partial_scores(autosomal_codes, autosomal_types);
    if (parameters.crossover == none_in_one_sex)
      estimate_f2_no_crossover(autosomal_codes, autosomal_types, result.autosomal, result.notes);
    else
      estimate_f2(autosomal_codes, autosomal_types, result.autosomal, result.notes);
    if (s > 0) {
      IntVector sex_types;
      classify_markers(sex_codes, parameters.population, sex_types);
      estimate_sex_linked(sex_codes, sex_types, table.sex, result.sex_linked, result.notes);
    }
  } else {
    switch (parameters.population) {
      case f2:
        if (const int unclassified = count_type(autosomal_types, 0); unclassified > 0)
          warn(format(T::warn_unclassified_unlinked, unclassified));
        warn_partial_scores(autosomal_codes, autosomal_types);
        estimate_f2(autosomal_codes, autosomal_types, result.autosomal, result.notes);
        break;
      case backcross: {
        // The recurrent parent is found from the scores, and its code sets which homozygote the
        // checks below expect beside H.
        const BackcrossParent parent = backcross_parent(autosomal_codes);
        const char parent_letter = parent.code == code_a ? 'A' : 'B';
        if (const long ignored = parent.ignored(); ignored > 0)
          warn(format(T::warn_backcross_other_scores, ignored, parent_letter, parent_letter));
        if (const int monomorphic = count_monomorphic(autosomal_codes, parent.code, code_h); monomorphic > 0)
          warn(format(T::warn_monomorphic, monomorphic, parent_letter, 'H'));
        estimate_bc(autosomal_codes, result.autosomal, result.notes);
        break;
      }
      case doubled_haploid:
      // Both populations consist of homozygous lines, so they share the checks: H, C and D scores
      // are reported as ignored, and a marker needs both A and B to be informative.
      case recombinant_inbred:
        if (const long ignored = count_heterozygous_scores(autosomal_codes); ignored > 0)
          warn(format(T::warn_heterozygous_ignored, ignored));
        if (const int monomorphic = count_monomorphic(autosomal_codes, code_a, code_b); monomorphic > 0)
          warn(format(T::warn_monomorphic, monomorphic, 'A', 'B'));
        if (parameters.population == doubled_haploid)
          estimate_dh(autosomal_codes, result.autosomal, result.notes);
        else
          estimate_ril(autosomal_codes, result.autosomal, result.notes);
        break;
      default:  // refused when the parameters were read
        fail("population code " + std::to_string(parameters.population) + " is not 1 to 4");
    }
  }
  // The notes are added up by the estimators, so they are reported once all the matrices are
  // filled.
  if (result.notes.uninformative > 0) warn(format(T::warn_uninformative_pairs, result.notes.uninformative));
  if (result.notes.repulsion_no_crossover > 0)
    warn(format(T::warn_repulsion_no_crossover, result.notes.repulsion_no_crossover));
  return result;
}

// Refuses an output name that is the data file itself (a data path ending in ".map" or ".new"):
// writing the output would destroy the data.
void check_not_data_file(const std::string& output, const std::string& data_path, const char* message) {
  std::error_code error;
  // The plain comparison catches equal spellings; equivalent also catches another path to the same
  // file, such as a link. With the error_code overload a failed lookup returns false instead of
  // throwing, so an output that does not exist yet passes.
  if (output == data_path || std::filesystem::equivalent(output, data_path, error))
    fail(std::string(message) + "\n" + format(T::output_is_data_file, output.c_str()));
}

// Creates an output with the program's own message when that fails.
void open_output(OutputFile& file, const std::string& path, const char* message) {
  if (!file.open(path)) fail(std::string(message) + "\nfile " + path);
}

}  // namespace

int run_linkage_map(const std::string& parameter_path) {
  Parameters parameters = read_parameters(parameter_path);
  ReadNotes read_notes;
  MarkerTable table = read_marker_table(parameters.data_path, max_markers, read_notes);
  const std::string map_path = sibling(parameters.data_path, ".map");
  const std::string new_path = sibling(parameters.data_path, ".new");
  // Both names are checked before the long computation and before either file is opened, since
  // opening an output could already damage the data.
  check_not_data_file(map_path, parameters.data_path, T::cannot_open_map);
  check_not_data_file(new_path, parameters.data_path, T::cannot_open_new);
  std::printf(T::total_individuals, table.N);
  std::printf(T::total_markers, table.M);
  // The clock starts after the data have been read, so the time shown at the end covers the
  // computation and the writing, in whole seconds.
  const std::time_t start = std::time(nullptr);
  if (read_notes.unknown_tokens > 0) warn(format(T::warn_unknown_tokens, read_notes.unknown_tokens));
  if (read_notes.prefix_tokens > 0) warn(format(T::warn_prefix_tokens, read_notes.prefix_tokens));
  std::string repeated;
  if (const int duplicates = count_duplicate_names(table.names, repeated); duplicates > 0)
    warn(format(T::warn_duplicate_names, duplicates, repeated.c_str()));

  // The P-level is turned into a cutoff that depends on the number of individuals, so this has to
  // wait for the table and come before grouping. For criterion 2 the cutoff from the parameter
  // file is used as it is.
  if (parameters.criterion == probability_level) {
    const CutoffCriterion criterion = cutoff_from_p_level(parameters.p_index, table.N);
    parameters.p_level = criterion.p_level;
    parameters.cutoff = criterion.cutoff;
  }

  Estimates estimates = estimate_distances(table, parameters);
  LinkageGroups groups;
  std::fflush(stdout);
  group_markers(estimates.autosomal, parameters.cutoff, groups, stdout);
  if (estimates.sex_linked_run) {
    // Runs after group_markers on the same groups and applies the same cutoff to the sex-linked
    // matrix.
    order_sex_linked_group(groups, estimates.sex_linked, parameters.cutoff);
    // The matrix has one row per sex-linked marker: 5 rows and a chain of 3 leave 2 markers out of
    // the map.
    const int left_out = estimates.sex_linked.rows - static_cast<int>(groups.sex_chain.size());
    if (left_out > 0) warn(format(T::warn_sex_linked_left_out, left_out));
  }

  // MapResult holds references, so the table, the estimates and the groups must stay alive and
  // unchanged until the reports are written.
  const MapResult result{table, estimates.lists, estimates.autosomal, estimates.sex_linked, groups,
                         estimates.sex_linked_run};
  OutputFile map_file, new_file;
  // Both files are opened before anything is written to either, so failing to open the second ends
  // the run before the report is written.
  open_output(map_file, map_path, T::cannot_open_map);
  open_output(new_file, new_path, T::cannot_open_new);
  std::fputs(criterion_console_lines(parameters).c_str(), stdout);
  map_file.write(criterion_report_lines(parameters));
  map_file.write(map_report_text(result));
  new_file.write(reordered_data_text(result));
  // Committed after all texts of both files have been written.
  map_file.commit();
  new_file.commit();

  std::printf("\n%s%ld%s\n", T::used_time, static_cast<long>(std::time(nullptr) - start), T::used_time_unit);
  std::printf("%s\n", T::program_over);
  return 0;
}

}  // namespace verdane::linkagemap
