// The method groups' common ground: the base class of the nine groups, the plan of one run (pure:
// parameter files, ordered program invocations, files to delete, summary) and its execution in a
// private working directory.
#pragma once

#include <atomic>
#include <functional>
#include <string>
#include <string_view>
#include <vector>

#include "frontend/core/options.h"
#include "frontend/core/textfile.h"
#include "platform/process.h"

namespace verdane::frontend {

// One program of a chain: its name in the program directory and its arguments.
struct Invocation {
  std::string program;
  std::vector<std::string> args;
  bool operator==(const Invocation&) const = default;
};

// A parameter file, named as the programs name it ("model1.txt" for "c:\model1.txt"), written into
// the chain's working directory.
struct ParameterFile {
  std::string name;
  std::string text;
};

// One result of a run: the names the program may write (absolute paths); the first that the run
// wrote (created or changed), compared without regard to case, is listed. A file left by an
// earlier run and not written again is not a result of this run.
struct ResultEntry {
  std::vector<std::string> candidates;
  bool in_summary = true;  // false: reported to the caller but not listed in the summary
};

struct RunPlan {
  std::vector<ParameterFile> parameter_files;
  std::vector<Invocation> chain;
  std::vector<std::string> delete_after;  // intermediates beside the data file, in this order
  std::vector<std::string> outputs;       // further files the chain writes beside the data file
  std::vector<ResultEntry> results;
  bool write_summary = false;
  std::string summary_path;
  std::vector<std::string> summary_head;  // up to and including "Result file(s) : "
  std::vector<std::string> summary_tail;  // after the result lines

  // Every file beside the data file that the run writes or deletes.
  std::vector<std::string> TouchedFiles() const;
  const ParameterFile* FindParameterFile(std::string_view name) const;
};

struct RunContext {
  std::string program_dir;                       // where the programs live
  ProcessConsole* console = nullptr;             // the programs' console
  std::function<void(std::string_view)> note;    // progress lines ("Running gen_add_dom ..."), may be empty
  // Set to true (from any thread or a signal handler) to end the running program and stop the
  // chain; may be null. The run then cleans up and writes its summary marked as failed.
  const std::atomic<bool>* cancel = nullptr;
  std::function<void(int pid)> on_start;         // each program's process id once it runs; may be empty
};

struct RunOutcome {
  bool ok = true;
  bool cancelled = false;                 // the caller cancelled the run (then ok is false)
  std::string failure;                    // what stopped the chain
  std::vector<std::string> programs_run;  // in order, the failed one last
  std::vector<std::string> result_files;  // results that exist after the run
  std::string summary_path;               // empty when no summary was written
  std::string rejected_path;              // "<stem>.cgb" when the split rejected lines, else empty
};

// The programs that the command tables name but the suite does not deliver.
bool IsDelivered(std::string_view program);

// The command of a program in the given language (0 Chinese: argument "c"; 1 English: none).
Invocation LanguageCommand(std::string_view program, int language);

// "<path without extension>.bak"
std::string BakPathFor(const std::string& data_path);
// "" when the path is acceptable, else the message (a blank, a tab or a line break in it).
std::string CheckDocumentPath(const std::string& path);

// The summary text: the head, a failure note when failure is not empty, one "\t<path>." line per
// found result, the tail.
std::string RenderSummary(const RunPlan& plan, const std::vector<std::string>& found_results,
                          const std::string& failure);

// The five source lines every summary but the microarray one begins with.
std::vector<std::string> SourceLines(const std::string& source, int accepted, int rejected);

class CAnalysisMethod {
 public:
  virtual ~CAnalysisMethod() = default;

  int m_nModel = 0;
  std::string m_strDataPath;    // "<stem>.bak" of the current run
  std::string m_strSourcePath;  // the user's data file of the current run

  virtual const char* Name() const = 0;
  // Splits (or copies, or counts) the user's data file; throws RunError.
  virtual int SplitDataFile(const std::string& dataPath) = 0;
  // "" when the data file suits the options, else the message (the microarray design check).
  virtual std::string CheckDataFile() { return ""; }
  virtual void TakeCoefficients(const CCoefficientOptions& options) = 0;
  virtual void TakeSelection(const CSelectionOptions& options) = 0;
  virtual void SetDataFile(const std::string& bakPath) = 0;
  // "" when the options make a chain that can work, else why not.
  virtual std::string CheckOptions() const = 0;
  // The run as the options and the data path make it; pure.
  virtual RunPlan Plan() const = 0;
  // false for the microarray group, which takes its data file from its own options.
  virtual bool UsesDocument() const { return true; }
  virtual std::string OptionDataFile() const { return ""; }

  // The whole road from the document's path: checks, split, plan, chain, clean-up, summary.
  // Throws RunError when the run is refused; a chain that fails is reported in the outcome.
  RunOutcome RunAnalysis(const std::string& documentPath, RunContext& context);

 protected:
  std::string Stem() const;
  std::string SourceName() const;  // the user's data file, or "<stem>.txt" when no run set it
};

// Refusals before anything is written (throw RunError).
void CheckPrograms(const RunPlan& plan, const std::string& program_dir);
void CheckNameCollisions(const std::string& data_path, const RunPlan& plan);

// Runs a plan in a fresh private working directory and cleans up; the summary marks a failure.
RunOutcome Execute(const RunPlan& plan, RunContext& context);

// What the main frame does for a Method command: the model, the option copies, the run.
RunOutcome RunMethodCommand(CAnalysisMethod& group, int model, const COptionSource& options,
                            const std::string& documentPath, RunContext& context);

}  // namespace verdane::frontend
