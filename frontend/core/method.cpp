#include "frontend/core/method.h"

#include <algorithm>
#include <array>
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <system_error>

#include <sys/stat.h>

#include "frontend/core/answers.h"
#include "frontend/core/publication.h"
#include "frontend/core/split.h"
#include "frontend/core/texts.h"
#include "platform/console.h"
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
  const std::vector<std::string> published = PublishedFiles();
  files.insert(files.end(), published.begin(), published.end());
  return files;
}

std::vector<std::string> RunPlan::PublishedFiles() const {
  std::vector<std::string> files = outputs;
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

std::string ProgressLine(const Invocation& step) {
  std::string line = "Running " + step.program;
  for (const auto& arg : step.args)
    if (arg != "c" && arg != "e") line += " " + arg;
  return line;
}

std::string BakPathFor(const std::string& data_path) { return sibling(data_path, ".bak"); }

std::string CheckDocumentPath(const std::string& path) {
  if (path.find_first_of("\r\n") != std::string::npos) return texts::PathRefused(path);
  return "";
}

std::vector<std::string> SourceLines(const std::string& source, int accepted, int rejected) {
  return {std::string(texts::kSourceFile), "\t" + source + ".",
          std::string(texts::kTotalHead) + std::to_string(accepted + rejected) + std::string(texts::kTotalTail),
          std::to_string(accepted) + std::string(texts::kAcceptedTail),
          std::to_string(rejected) + std::string(texts::kAbandonedTail)};
}

std::vector<std::string> AnsweredLines(const std::vector<AnsweredNumbers>& answered,
                                       const std::map<std::string, std::string>& read) {
  std::vector<std::string> lines;
  struct Contrasts {
    std::string program;
    std::vector<std::vector<double>> rows;
  };
  std::vector<Contrasts> contrasts;
  bool weights_stated = false;
  for (const auto& a : answered) {
    const auto typed = read.find(a.program);
    if (typed == read.end()) continue;
    const std::vector<double> numbers = NumbersAsRead(typed->second);
    const auto count = [](int n) { return static_cast<std::size_t>(std::max(n, 0)); };
    std::size_t at = count(a.weights);
    if (at > numbers.size()) continue;  // the program could not have read what it asks
    if (a.weights > 0 && !weights_stated) {
      lines.push_back(std::string(texts::kWeightsHead) +
                      NumberListText(std::vector<double>(numbers.begin(), numbers.begin() + static_cast<long>(at))) + ".");
      weights_stated = true;
    }
    Contrasts read_rows{a.program, {}};
    const std::size_t width = count(a.per_contrast);
    for (int k = 0; k < a.contrasts && width > 0 && at + width <= numbers.size(); ++k, at += width)
      read_rows.rows.emplace_back(numbers.begin() + static_cast<long>(at), numbers.begin() + static_cast<long>(at + width));
    if (!read_rows.rows.empty()) contrasts.push_back(std::move(read_rows));
  }
  const bool alike = std::all_of(contrasts.begin(), contrasts.end(),
                                 [&](const Contrasts& c) { return c.rows == contrasts.front().rows; });
  for (const auto& c : contrasts) {
    lines.push_back(alike ? std::string(texts::kContrastRowsHead) : texts::ContrastRowsHeadOf(c.program));
    for (const auto& row : c.rows) lines.push_back("\t\t" + NumberListText(row) + ".");
    if (alike) break;
  }
  return lines;
}

std::string RenderSummary(const RunPlan& plan, const std::vector<std::string>& found_results,
                          const std::map<std::string, std::string>* read) {
  std::string text;
  auto line = [&](std::string_view s) {
    text.append(s);
    text.push_back('\n');
  };
  for (const auto& s : plan.summary_head) line(s);
  for (const auto& path : found_results) line("\t" + path + ".");
  for (const auto& s : plan.summary_tail) line(s);
  for (const auto& s : AnsweredLines(plan.answered, read ? *read : plan.answers)) line(s);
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

void CheckNameLengths(const std::string& path, const RunPlan& plan) {
  const std::size_t own = file_name_of(path).size();
  std::string longest;  // a file the user sees first
  std::vector<std::string> files = plan.PublishedFiles();
  files.insert(files.end(), plan.delete_after.begin(), plan.delete_after.end());
  for (const auto& file : files)
    if (file_name_of(file).size() > file_name_of(longest).size()) longest = file;
  const std::size_t length = file_name_of(longest).size();
  if (length <= kLongestFileName && own <= kLongestFileName) return;
  const std::size_t over = std::max(length, own) - kLongestFileName;
  throw RunError(texts::NameTooLong(path, own, longest, length, kLongestFileName, own > over ? own - over : 0));
}

void CheckNameCollisions(const std::string& path, const RunPlan& plan, std::string_view what) {
  // Names are compared as they are spelt: a name that differs only in letter case is another file.
  for (const auto& file : plan.TouchedFiles())
    if (file == path) throw RunError(texts::NameCollision(what, path, file));
  // The same file under another name: a link to it or to its folder, or a second name of it. A
  // result that a program spells otherwise than the plan is looked at again when it is put beside
  // the data (Publication).
  const std::vector<RunInput> input = {{std::string(what), path}};
  for (const auto& file : plan.PublishedFiles())
    if (std::string refused = ReplacedInput(file, input); !refused.empty()) throw RunError(refused);
}

namespace {

// The programs' console, with their error lines passed through the message map.
class MappedConsole : public ProcessConsole {
 public:
  MappedConsole(ProcessConsole& inner, const MessageMap& messages) : inner_(inner), messages_(messages) {}
  int input_fd() const override { return inner_.input_fd(); }
  int output_fd() const override { return inner_.output_fd(); }
  void write_output(std::string_view text) override { inner_.write_output(text); }
  // Progress and questions often end without a line end ("Jac 3 / 768:  "), so everything is passed
  // on at once but for what may still become the copy's name with its line number: from an
  // occurrence of the name in the unfinished line, or from a tail that begins the name.
  void write_error(std::string_view text) override {
    pending_.append(text);
    const std::size_t last_end = pending_.rfind('\n');
    const std::size_t keep = held_from(last_end == std::string::npos ? 0 : last_end + 1);
    if (keep == 0) return;
    inner_.write_error(messages_.Apply(std::string_view(pending_).substr(0, keep)));
    pending_.erase(0, keep);
  }
  // What is left of an unfinished last line, once the program has ended.
  void flush() {
    if (pending_.empty()) return;
    inner_.write_error(messages_.Apply(pending_));
    pending_.clear();
  }

 private:
  // Where the text that must wait for the rest of its line begins (pending_.size() when none).
  std::size_t held_from(std::size_t line_start) const {
    const std::string& name = messages_.private_path;
    if (name.empty()) return pending_.size();
    if (std::size_t at = pending_.find(name, line_start); at != std::string::npos) return at;
    const std::size_t longest = std::min(name.size() - 1, pending_.size() - line_start);
    for (std::size_t n = longest; n > 0; --n)
      if (std::string_view(pending_).substr(pending_.size() - n) == std::string_view(name).substr(0, n))
        return pending_.size() - n;
    return pending_.size();
  }

  ProcessConsole& inner_;
  const MessageMap& messages_;
  std::string pending_;
};

// A program's console whose standard input is the answers planned for it.
class AnsweredConsole : public ProcessConsole {
 public:
  AnsweredConsole(ProcessConsole& inner, std::string answers) : inner_(inner), answers_(std::move(answers)) {}
  int input_fd() const override { return answers_.input_fd(); }
  int output_fd() const override { return inner_.output_fd(); }
  void write_output(std::string_view text) override { inner_.write_output(text); }
  void write_error(std::string_view text) override { inner_.write_error(text); }

 private:
  ProcessConsole& inner_;
  ScriptedConsole answers_;
};

bool skip(std::string_view text, std::size_t& at, std::string_view what) {
  if (text.substr(at, what.size()) != what) return false;
  at += what.size();
  return true;
}

void skip_blanks(std::string_view text, std::size_t& at) {
  while (at < text.size() && text[at] == ' ') ++at;
}

// Where the programs' files lie and where the user's lie: a report that names its own file (or the
// data copy) names it beside the data file.
struct Places {
  std::string private_dir;  // with a trailing "/"
  std::string shown_dir;
};

void name_places_beside_data(const std::string& made, const Places& places) {
  std::string text = ReadWholeFile(made);
  if (text.find(places.private_dir) == std::string::npos) return;
  std::string renamed;
  std::size_t from = 0;
  for (std::size_t at; (at = text.find(places.private_dir, from)) != std::string::npos; from = at + places.private_dir.size())
    renamed.append(text, from, at - from).append(places.shown_dir);
  renamed.append(text, from);
  WriteTextFile(made, renamed);
}

// Where a file the run made goes beside the data file: under the name the program gave it, spelled
// as it is. A file whose name differs only in letter case is another file and stays as it is.
std::string destination(const std::string& made, const std::string& shown_name) {
  return directory_of(shown_name) + "/" + std::string(file_name_of(made));
}

}  // namespace

std::string MessageMap::Apply(std::string_view text) const {
  if (private_path.empty()) return std::string(text);
  std::string out;
  std::size_t from = 0;
  for (;;) {
    std::size_t at = text.find(private_path, from);
    if (at == std::string_view::npos) break;
    out.append(text.substr(from, at - from));
    out.append(shown_path);
    from = at + private_path.size();
    // A line number after the name: ", line N", ": line N", " 第 N 行", "，第 N 行".
    std::size_t p = from;
    if (!skip(text, p, ",") && !skip(text, p, "\xEF\xBC\x8C")) skip(text, p, ":");
    skip_blanks(text, p);
    if (!skip(text, p, "line") && !skip(text, p, "\xE7\xAC\xAC")) continue;
    skip_blanks(text, p);
    std::size_t digits = p;
    while (p < text.size() && p - digits < 12 && text[p] >= '0' && text[p] <= '9') ++p;
    if (p == digits) continue;
    long number = std::stol(std::string(text.substr(digits, p - digits)));
    if (number >= 1 && number <= static_cast<long>(source_lines.size())) number = source_lines[number - 1];
    out.append(text.substr(from, digits - from));
    out.append(std::to_string(number));
    from = p;
  }
  out.append(text.substr(from));
  // Other files of the run (the design file, the hand-over files) are named beside the data file,
  // not in the working directory, which is gone when the user reads the message.
  const std::string private_dir = directory_of(private_path) + "/";
  const std::string shown_dir = directory_of(shown_path) + "/";
  if (private_dir.size() < 2 || private_dir == shown_dir || out.find(private_dir) == std::string::npos) return out;
  std::string named;
  std::size_t at = 0;
  for (std::size_t next; (next = out.find(private_dir, at)) != std::string::npos; at = next + private_dir.size())
    named.append(out, at, next - at).append(shown_dir);
  named.append(out, at);
  return named;
}

RunOutcome Execute(const RunPlan& plan, const RunPlan& shown, const std::string& work_dir,
                   const MessageMap& messages, const std::vector<RunInput>& inputs, RunContext& context) {
  RunOutcome outcome;
  for (const auto& file : plan.parameter_files) WriteTextFile(work_dir + "/" + file.name, file.text);
  TerminalConsole terminal;
  MappedConsole console(context.console ? *context.console : terminal, messages);
  // What each program read at its questions, where the run knows it: the planned answers it was
  // fed, or what the user typed for it.
  std::map<std::string, std::string> read;
  for (const auto& step : plan.chain) {
    note(context, ProgressLine(step));
    outcome.programs_run.push_back(step.program);
    ProcessControl control;
    control.cancel = context.cancel;
    control.on_start = context.on_start;
    // The answers are read as typed; the questions would be shown to nobody.
    if (context.feed_answers) control.environment.push_back(std::string(kAnswersGivenVariable) + "=1");
    const auto planned = plan.answers.find(step.program);
    AnsweredConsole answered(console, planned == plan.answers.end() ? std::string() : planned->second);
    ProcessConsole& used = context.feed_answers ? static_cast<ProcessConsole&>(answered) : console;
    ProcessResult result = run_program(context.program_dir + "/" + step.program, step.args, work_dir, used, control);
    console.flush();
    if (context.feed_answers)
      read[step.program] = planned == plan.answers.end() ? std::string() : planned->second;
    else if (context.typed_answers)
      read[step.program] = context.typed_answers();
    if (result.cancelled) {
      outcome.ok = false;
      outcome.cancelled = true;
      outcome.failure = texts::RunCancelled(step.program);
      break;
    }
    if (!result.ok()) {
      outcome.ok = false;
      outcome.failure = texts::ProgramFailed(step.program, result.describe(), messages.Apply(result.error_tail));
      break;
    }
  }
  // A run that did not end well leaves the files beside the data as they were: the results, the
  // summary and the set-aside lines of the last good run belong together.
  if (!outcome.ok) return outcome;
  std::vector<std::string> listed;  // the results the summary names
  auto with_slash = [](std::string dir) { return dir.back() == '/' ? dir : dir + "/"; };
  const Places places{with_slash(directory_of(messages.private_path)), with_slash(directory_of(messages.shown_path))};
  Publication publication(inputs);
  auto add = [&](const std::string& made, const std::string& shown_name) {
    name_places_beside_data(made, places);
    std::string target = destination(made, shown_name);
    publication.Add(made, target);
    return target;
  };
  try {
    for (std::size_t i = 0; i < plan.results.size(); ++i) {
      const auto& entry = plan.results[i];
      for (std::size_t j = 0; j < entry.candidates.size(); ++j) {
        std::string made = find_case_blind(entry.candidates[j]);
        if (made.empty()) continue;
        std::string target = add(made, shown.results[i].candidates[j]);
        outcome.result_files.push_back(target);
        if (entry.in_summary) listed.push_back(target);
        break;
      }
    }
    for (std::size_t k = 0; k < plan.outputs.size(); ++k) {
      std::string made = find_case_blind(plan.outputs[k]);
      if (made.empty()) continue;
      std::string target = add(made, shown.outputs[k]);
      if (target.size() > 4 && lower_ascii(target.substr(target.size() - 4)) == ".cgb")
        outcome.rejected_path = target;
      else
        outcome.other_files.push_back(target);
    }
    // The summary goes last: a summary beside the data names results that are there.
    if (plan.write_summary) {
      std::string summary = RenderSummary(shown, listed, &read);
      for (const auto& line : context.summary_lines) summary += line + "\n";
      WriteTextFile(plan.summary_path, summary);
      outcome.summary_path = add(plan.summary_path, shown.summary_path);
    }
    publication.Prepare();
    publication.Commit();
  } catch (const RunError& e) {
    outcome.ok = false;
    outcome.failure = e.what();
    outcome.result_files.clear();
    outcome.other_files.clear();
    outcome.summary_path.clear();
    outcome.rejected_path.clear();
  }
  return outcome;
}

RunOutcome CAnalysisMethod::RunAnalysis(const std::string& documentPath, RunContext& context) {
  std::string source = UsesDocument() ? documentPath : OptionDataFile();
  if (source.empty()) throw RunError(std::string(texts::kNoFileSelected));
  source = absolute_path(source);
  if (std::string refused = CheckDocumentPath(source); !refused.empty()) throw RunError(refused);
  if (std::string refused = CheckOptions(); !refused.empty()) throw RunError(refused);
  if (std::string why = NotARegularFile(source); !why.empty())
    throw RunError(texts::CantOpenData(source, why));
  m_strSourcePath = source;
  m_keptLines.clear();
  m_strNoRecordReason.clear();
  const std::string shownData = UsesDocument() ? BakPathFor(source) : source;
  SetDataFile(shownData);
  CheckPrograms(Plan(), context.program_dir);
  std::vector<RunInput> inputs = {{"data file", source}};
  for (const auto& input : OptionFiles()) inputs.push_back({"file of " + input.option, absolute_path(input.path)});
  CheckNameLengths(source, Plan());
  for (const auto& input : inputs) CheckNameCollisions(input.path, Plan(), input.what);
  if (std::string refused = CheckDataHeader(source, DataLayout()); !refused.empty()) throw RunError(refused);

  // The programs work in a private directory; the copy of the data and every file named after it
  // lie in its "data" subdirectory, apart from the programs' own fixed-name files.
  PrivateWorkDir work("verdane-run");
  const std::string dataDir = work.path() + "/data";
  if (::mkdir(dataDir.c_str(), 0700) != 0)
    throw RunError("Can't create the working directory " + dataDir + ": " + std::strerror(errno));
  const std::string privateSource = dataDir + "/" + std::string(file_name_of(source));
  const std::string privateData = UsesDocument() ? BakPathFor(privateSource) : privateSource;
  SetDataFile(privateData);
  RunPlan plan;
  try {
    SplitDataFile(source);
    if (!m_strNoRecordReason.empty()) throw RunError(texts::NoRecordAccepted(source, Name(), m_strNoRecordReason));
    if (std::string refused = CheckDataFile(); !refused.empty()) throw RunError(refused);
    plan = Plan();
  } catch (...) {
    SetDataFile(shownData);
    throw;
  }
  SetDataFile(shownData);
  const RunPlan shown = Plan();
  const MessageMap messages{privateData, source, m_keptLines};
  return Execute(plan, shown, work.path(), messages, inputs, context);
}

RunOutcome RunMethodCommand(CAnalysisMethod& group, int model, const COptionSource& options,
                            const std::string& documentPath, RunContext& context) {
  group.m_nModel = model;
  group.TakeSelection(options.GetSelection());
  group.TakeCoefficients(options.GetCoefficients());
  return group.RunAnalysis(documentPath, context);
}

}  // namespace verdane::frontend
