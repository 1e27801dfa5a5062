// The method groups' common ground: the base class of the nine groups, the plan of one run (pure:
// parameter files, ordered program invocations, files to delete, summary) and its execution in a
// private working directory.
#pragma once

#include <atomic>
#include <functional>
#include <map>
#include <string>
#include <string_view>
#include <vector>

#include "frontend/core/options.h"
#include "frontend/core/publication.h"
#include "frontend/core/split.h"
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
// wrote in its working directory, compared without regard to case, is listed, under the name the
// program gave it. A file left by an earlier run and not written again is not a result of this run.
struct ResultEntry {
  std::vector<std::string> candidates;
  bool in_summary = true;  // false: reported to the caller but not listed in the summary
};

// How the summary states the numbers a program read at its console questions: first `weights`
// weights of the traits, then `contrasts` contrasts between varieties of `per_contrast`
// coefficients each.
struct AnsweredNumbers {
  std::string program;
  int weights = 0;
  int contrasts = 0;
  int per_contrast = 0;
};

struct RunPlan {
  std::vector<ParameterFile> parameter_files;
  std::vector<Invocation> chain;
  std::vector<std::string> delete_after;  // the run's intermediates (they stay in the working directory)
  std::vector<std::string> outputs;       // further files of the chain that the user keeps
  std::vector<ResultEntry> results;
  bool write_summary = false;
  std::string summary_path;
  std::vector<std::string> summary_head;  // up to and including "Result file(s) : "
  std::vector<std::string> summary_tail;  // after the result lines
  // What each program (by name) reads at its console questions when the caller feeds the answers
  // (RunContext::feed_answers); a program not named reads an empty input.
  std::map<std::string, std::string> answers;
  // The programs whose answers the summary states, in the order of the chain; the lines follow
  // summary_tail.
  std::vector<AnsweredNumbers> answered;

  // Every file of the run named like the data file.
  std::vector<std::string> TouchedFiles() const;
  // The files of the run that go beside the data file (results, outputs, summary).
  std::vector<std::string> PublishedFiles() const;
  const ParameterFile* FindParameterFile(std::string_view name) const;
};

struct RunContext {
  std::string program_dir;                       // where the programs live
  ProcessConsole* console = nullptr;             // the programs' console
  std::function<void(std::string_view)> note;    // progress lines ("Running gen_add_dom ..."), may be empty
  // Set to true (from any thread or a signal handler) to end the running program and stop the
  // chain; may be null. The run then cleans up and leaves the files beside the data as they were.
  const std::atomic<bool>* cancel = nullptr;
  std::function<void(int pid)> on_start;         // each program's process id once it runs; may be empty
  // true: every program reads its planned answers (RunPlan::answers) as its standard input instead
  // of the console's, so that no program waits for a key and none stops at an unanswered question.
  bool feed_answers = false;
  // Without feed_answers: what the user typed at the console for the program that has just ended
  // (the window's console pane), for the summary; may be empty, and the summary then states no
  // answer.
  std::function<std::string()> typed_answers;
  // Lines added at the end of a summary (verdane-run: the options it was given).
  std::vector<std::string> summary_lines;
};

struct RunOutcome {
  bool ok = true;
  bool cancelled = false;                 // the caller cancelled the run (then ok is false)
  std::string failure;                    // what stopped the chain
  std::vector<std::string> programs_run;  // in order, the failed one last
  std::vector<std::string> result_files;  // results that exist after the run
  std::vector<std::string> other_files;   // the other files moved beside the data (qtl.QTL, .COS, .COF)
  std::string summary_path;               // empty when no summary was written
  std::string rejected_path;              // "<stem>.cgb" when the split rejected lines, else empty
};

// The programs that the command tables name but the suite does not deliver.
bool IsDelivered(std::string_view program);

// The command of a program in the given language (0 Chinese: argument "c"; 1 English: none).
Invocation LanguageCommand(std::string_view program, int language);

// The progress line of a program of the chain: "Running <program>" and its arguments but the
// language argument ("c", or core's "e"), which names no step.
std::string ProgressLine(const Invocation& step);

// "<path without extension>.bak"
std::string BakPathFor(const std::string& data_path);
// "" when the path is acceptable, else the message naming the path and why it cannot be used (the
// parameter files hold one path per line, so a line break cannot be part of it).
std::string CheckDocumentPath(const std::string& path);

// The programs read a private copy of the user's data file that lacks the lines the split set
// aside; their messages name that copy and its line numbers. Apply() names the user's file and
// its own line numbers instead.
struct MessageMap {
  std::string private_path;        // the copy the programs read
  std::string shown_path;          // the user's data file
  std::vector<long> source_lines;  // the user's line number of each line of the copy; empty: the same
  std::string Apply(std::string_view text) const;
};

// The summary text: the head, one "\t<path>." line per found result, the tail, then the numbers
// the programs read at their questions (plan.answered) from read, program by program (plan.answers
// when null; a program not in read is not stated).
std::string RenderSummary(const RunPlan& plan, const std::vector<std::string>& found_results,
                          const std::map<std::string, std::string>* read = nullptr);

// The summary lines of the numbers the programs read: "Weights of the traits" from the first
// program that reads weights, "Contrast coefficients of the varieties" once when every program read
// the same contrasts, else once per program. The text is read as the programs read it (numbers
// separated by blanks and line ends); numbers past those asked are not stated.
std::vector<std::string> AnsweredLines(const std::vector<AnsweredNumbers>& answered,
                                       const std::map<std::string, std::string>& read);

// The five source lines every summary but the microarray one begins with.
std::vector<std::string> SourceLines(const std::string& source, int accepted, int rejected);

class CAnalysisMethod {
 public:
  virtual ~CAnalysisMethod() = default;

  int m_nModel = 0;
  std::string m_strDataPath;    // "<stem>.bak" of the current run
  std::string m_strSourcePath;  // the user's data file of the current run
  std::vector<long> m_keptLines;  // the user's line number of each line of the split's copy
  // Set by a split that accepted no record but set lines aside: the first of them and why.
  std::string m_strNoRecordReason;

  virtual const char* Name() const = 0;
  // Splits (or copies, or counts) the user's data file into the copy m_strDataPath names (and
  // "<stem>.cgb" beside it); throws RunError.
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
  // Further files the options name and the run reads (a contrast file): like the data file, none
  // may share its name with a file the run writes or deletes.
  struct NamedInput {
    std::string option;  // "--contrast-file"
    std::string path;
  };
  virtual std::vector<NamedInput> OptionFiles() const { return {}; }
  // The design columns of the data file's layout under the current options, which the data
  // file's header is checked against before anything runs (none: not checked).
  virtual HeaderLayout DataLayout() const {
    HeaderLayout none;
    none.group = Name();
    return none;
  }

  // The whole road from the document's path: checks, split, plan, chain, clean-up, summary.
  // Throws RunError when the run is refused; a chain that fails is reported in the outcome.
  RunOutcome RunAnalysis(const std::string& documentPath, RunContext& context);

 protected:
  std::string Stem() const;
  std::string SourceName() const;  // the user's data file, or "<stem>.txt" when no run set it
};

// Refusals before anything is written (throw RunError).
void CheckPrograms(const RunPlan& plan, const std::string& program_dir);
// A data file whose name makes a name of the run longer than a file name may be (the results'
// names are the longest: a temporary or an identification never needs a longer one).
void CheckNameLengths(const std::string& path, const RunPlan& plan);
// A file the run reads (path) that has the name of a file of the run, or that is a file the run
// puts beside the data under another name (a link to it or to its folder, a second name of it).
// what names the file in the message: "data file", "file of --contrast-file".
void CheckNameCollisions(const std::string& path, const RunPlan& plan, std::string_view what = "data file");

// Runs a plan whose files all lie in work_dir (the chain's private working directory); when every
// program ended well, puts the results and outputs it made beside the data file under the names of
// shown (the same plan named beside the data file), each replacing its earlier version in one
// rename, and the summary with shown's names last; all or none (see Publication), and none that
// would replace one of the inputs. A failed or cancelled chain leaves nothing beside the data file.
// Program messages pass through messages.
RunOutcome Execute(const RunPlan& plan, const RunPlan& shown, const std::string& work_dir,
                   const MessageMap& messages, const std::vector<RunInput>& inputs, RunContext& context);

// What the main frame does for a Method command: the model, the option copies, the run.
RunOutcome RunMethodCommand(CAnalysisMethod& group, int model, const COptionSource& options,
                            const std::string& documentPath, RunContext& context);

}  // namespace verdane::frontend
