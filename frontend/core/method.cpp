#include "frontend/core/method.h"

#include <algorithm>
#include <array>
#include <filesystem>
#include <system_error>

#include <sys/stat.h>

#include "frontend/core/texts.h"
#include "platform/paths.h"

namespace verdane::frontend {
namespace {

constexpr std::array<std::string_view, 7> kNotDelivered = {
    "gen_amc",         "gen_sexlinked_mat",    "gen_seed_triploid", "gen_trial_plain",
    "gen_trial_plain_rand", "gen_popclass_out", "ttgene"};

std::string absolute_path(const std::string& path) {
  std::error_code ec;
  auto abs = std::filesystem::absolute(path, ec);
  if (ec) return path;
  return abs.lexically_normal().string();
}

void note(RunContext& context, std::string_view text) {
  if (context.note) context.note(text);
}

}  // namespace

std::vector<std::string> RunPlan::TouchedFiles() const {
  std::vector<std::string> files = delete_after;
  files.insert(files.end(), outputs.begin(), outputs.end());
  for (const auto& entry : results) files.insert(files.end(), entry.candidates.begin(), entry.candidates.end());
  if (write_summary) files.push_back(summary_path);
  return files;
}

const ParameterFile* RunPlan::FindParameterFile(std::string_view name) const {
  for (const auto& file : parameter_files)
    if (file.name == name) return &file;
  return nullptr;
}

bool IsDelivered(std::string_view program) {
  return std::find(kNotDelivered.begin(), kNotDelivered.end(), program) == kNotDelivered.end();
}

Invocation LanguageCommand(std::string_view program, int language) {
  Invocation command{std::string(program), {}};
  if (language == 0) command.args.push_back("c");
  return command;
}

std::string BakPathFor(const std::string& data_path) { return sibling(data_path, ".bak"); }

std::string CheckDocumentPath(const std::string& path) {
  if (path.find_first_of(" \t\r\n") != std::string::npos) return std::string(texts::kPathRefused);
  return "";
}

std::vector<std::string> SourceLines(const std::string& source, int accepted, int rejected) {
  return {std::string(texts::kSourceFile), "\t" + source + ".",
          std::string(texts::kTotalHead) + std::to_string(accepted + rejected) + std::string(texts::kTotalTail),
          std::to_string(accepted) + std::string(texts::kAcceptedTail),
          std::to_string(rejected) + std::string(texts::kAbandonedTail)};
}

std::string RenderSummary(const RunPlan& plan, const std::vector<std::string>& found_results,
                          const std::string& failure) {
  std::string text;
  auto line = [&](std::string_view s) {
    text.append(s);
    text.push_back('\n');
  };
  if (!failure.empty()) {
    std::string first = failure.substr(0, failure.find('\n'));
    line(std::string(texts::kRunFailedHead) + first);
    line(texts::kRunFailedNote);
    line("");
  }
  for (const auto& s : plan.summary_head) line(s);
  for (const auto& path : found_results) line("\t" + path + ".");
  for (const auto& s : plan.summary_tail) line(s);
  return text;
}

std::string CAnalysisMethod::Stem() const { return stem_of(m_strDataPath); }

std::string CAnalysisMethod::SourceName() const {
  return m_strSourcePath.empty() ? Stem() + ".txt" : m_strSourcePath;
}

void CheckPrograms(const RunPlan& plan, const std::string& program_dir) {
  for (const auto& step : plan.chain)
    if (!IsDelivered(step.program)) throw RunError(texts::NotDelivered(step.program));
  for (const auto& step : plan.chain)
    if (!is_executable_file(program_dir + "/" + step.program))
      throw RunError(texts::ProgramMissing(step.program, program_dir));
}

void CheckNameCollisions(const std::string& data_path, const RunPlan& plan) {
  std::string wanted = lower_ascii(data_path);
  for (const auto& file : plan.TouchedFiles())
    if (lower_ascii(file) == wanted) throw RunError(texts::NameCollision(data_path, file));
}

namespace {

// What a result file looked like before the chain: a file that looks the same afterwards was left
// by an earlier run, not written by this one.
struct FileStamp {
  std::string path;  // empty when there was no such file
  ino_t inode = 0;
  off_t size = 0;
  long long seconds = 0, nanoseconds = 0;
  bool operator==(const FileStamp&) const = default;
};

FileStamp stamp_of(const std::string& candidate) {
  FileStamp stamp;
  stamp.path = find_case_blind(candidate);
  struct stat st {};
  if (stamp.path.empty() || ::stat(stamp.path.c_str(), &st) != 0) return FileStamp{};
  stamp.inode = st.st_ino;
  stamp.size = st.st_size;
  stamp.seconds = st.st_mtim.tv_sec;
  stamp.nanoseconds = st.st_mtim.tv_nsec;
  return stamp;
}

// Removes the run's intermediates beside the data file however the run ends.
struct IntermediatesGuard {
  const RunPlan& plan;
  ~IntermediatesGuard() {
    for (const auto& path : plan.delete_after) remove_case_blind(path);
  }
};

}  // namespace

RunOutcome Execute(const RunPlan& plan, RunContext& context) {
  RunOutcome outcome;
  std::vector<std::vector<FileStamp>> before;
  for (const auto& entry : plan.results) {
    before.emplace_back();
    for (const auto& candidate : entry.candidates) before.back().push_back(stamp_of(candidate));
  }
  {
    IntermediatesGuard intermediates{plan};
    PrivateWorkDir work("verdane-run");
    for (const auto& file : plan.parameter_files) WriteTextFile(work.path() + "/" + file.name, file.text);
    TerminalConsole terminal;
    ProcessConsole& console = context.console ? *context.console : terminal;
    for (const auto& step : plan.chain) {
      std::string command = step.program;
      for (const auto& arg : step.args) command += " " + arg;
      note(context, "Running " + command);
      outcome.programs_run.push_back(step.program);
      ProcessControl control{context.cancel, context.on_start};
      ProcessResult result =
          run_program(context.program_dir + "/" + step.program, step.args, work.path(), console, control);
      if (result.cancelled) {
        outcome.ok = false;
        outcome.cancelled = true;
        outcome.failure = texts::RunCancelled(step.program);
        break;
      }
      if (!result.ok()) {
        outcome.ok = false;
        outcome.failure = texts::ProgramFailed(step.program, result.describe(), result.error_tail);
        break;
      }
    }
  }  // the working directory goes with every hand-over and scratch file in it
  std::vector<std::string> listed;  // the results the summary names
  for (std::size_t i = 0; i < plan.results.size(); ++i) {
    const auto& entry = plan.results[i];
    for (std::size_t j = 0; j < entry.candidates.size(); ++j) {
      FileStamp after = stamp_of(entry.candidates[j]);
      if (after.path.empty() || after == before[i][j]) continue;
      outcome.result_files.push_back(after.path);
      if (entry.in_summary) listed.push_back(after.path);
      break;
    }
  }
  for (const auto& output : plan.outputs)
    if (output.size() > 4 && lower_ascii(output.substr(output.size() - 4)) == ".cgb")
      outcome.rejected_path = find_case_blind(output);
  if (plan.write_summary) {
    WriteTextFile(plan.summary_path, RenderSummary(plan, listed, outcome.failure));
    outcome.summary_path = plan.summary_path;
  }
  return outcome;
}

RunOutcome CAnalysisMethod::RunAnalysis(const std::string& documentPath, RunContext& context) {
  std::string source = UsesDocument() ? documentPath : OptionDataFile();
  if (source.empty()) throw RunError(std::string(texts::kNoFileSelected));
  source = absolute_path(source);
  if (std::string refused = CheckDocumentPath(source); !refused.empty()) throw RunError(refused);
  if (std::string refused = CheckOptions(); !refused.empty()) throw RunError(refused);
  std::error_code ec;
  if (!std::filesystem::is_regular_file(source, ec))
    throw RunError(texts::CantOpenData(source, "no such file"));
  m_strSourcePath = source;
  SetDataFile(UsesDocument() ? BakPathFor(source) : source);
  RunPlan plan = Plan();
  CheckPrograms(plan, context.program_dir);
  CheckNameCollisions(source, plan);
  try {
    SplitDataFile(source);
    if (std::string refused = CheckDataFile(); !refused.empty()) throw RunError(refused);
  } catch (...) {
    if (UsesDocument()) remove_case_blind(m_strDataPath);  // no half-made copy stays behind
    throw;
  }
  return Execute(Plan(), context);
}

RunOutcome RunMethodCommand(CAnalysisMethod& group, int model, const COptionSource& options,
                            const std::string& documentPath, RunContext& context) {
  group.m_nModel = model;
  group.TakeSelection(options.GetSelection());
  group.TakeCoefficients(options.GetCoefficients());
  return group.RunAnalysis(documentPath, context);
}

}  // namespace verdane::frontend
