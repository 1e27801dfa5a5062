/*
 * Drives a run from the parameter file to the finished reports. The parameters give a design,
 * which is fitted to the data before the observations go to the level file; the gene filter then
 * works on the resulting store and picks the genes for the full model. With no gene picked, the
 * reports are written without a fit. The working files are removed only after the reports.
 */
#include "tools/microarray/program.h"

#include <cstdio>
#include <ctime>
#include <memory>
#include <new>

#include "platform/fail.h"
#include "platform/output.h"
#include "platform/paths.h"
#include "tools/microarray/analysis.h"
#include "tools/microarray/frame.h"
#include "tools/microarray/numerics.h"
#include "tools/microarray/report.h"
#include "tools/microarray/texts.h"

namespace verdane::microarray {

namespace {

void print(std::string_view text) { std::fwrite(text.data(), 1, text.size(), stdout); }

void print_seconds(std::string_view head, std::time_t since) {
  print(head);
  print(format_g(static_cast<double>(std::time(nullptr) - since)));
  print(texts::seconds);
}

int run() {
  const std::time_t start = std::time(nullptr);
  MicroarrayParameters parameters = read_parameters(fixed_path("c:\\model1.txt"));
  // Checked before any output is opened, since a data file that shares its name with an output
  // would be overwritten.
  refuse_own_files(parameters.data_path);
  print(texts::reading_data);
  print("\n");
  // Flushed so that the message is visible during the long read even when stdout is buffered.
  std::fflush(stdout);

  Design design = design_for(parameters);
  MicroarrayData data = read_design(parameters, design);
  fit_design_to_data(parameters, design, data);
  for (const std::string& note : design.notes) print(note + "\n");
  const std::time_t filter_start = std::time(nullptr);
  // Filled by write_level_file but owned here, because the file is removed only at the end of the
  // run.
  std::unique_ptr<WorkFile> level_file;
  RecordStore store = write_level_file(data, design, level_file);

  OutputFile tprob{std::string(texts::tprob_file)};
  const Selection selection = run_gene_filter(parameters, design, store, tprob);
  tprob.commit();

  print("\n");
  print(texts::total);
  print(std::to_string(store.genes));
  print(texts::genes);
  print("\n");
  print_seconds(texts::filter_time, filter_start);
  print("\n\n");
  if (selection.genes.empty()) {
    print(std::string(texts::no_gene_running) + "\n");
    write_results(parameters, design, data.header, nullptr, std::time(nullptr));
  } else {
    print(std::string(texts::observations) + std::to_string(selection.observations) +
          std::string(texts::full_model_running) + "\n");
    std::fflush(stdout);
    const FullModelResult result = run_full_model(parameters, design, store, data, selection);
    write_results(parameters, design, data.header, &result, std::time(nullptr));
  }

  level_file->remove();
  data.trait->remove();
  data.rep->remove();
  print("\n");
  print_seconds(texts::program_time, start);
  print("\n");
  std::fflush(stdout);
  return 0;
}

}  // namespace

int run_microarray() {
  try {
    return run();
  } catch (const std::bad_alloc&) {
    // Only a failed allocation becomes a message here; other exceptions leave the function.
    fail(texts::allocation_failed);
  }
}

}  // namespace verdane::microarray
