/*
 * Turns the arguments of verdane-run into a filled RunCommand and builds the help text, both from
 * the same table of method groups and their flags. ParseRunCommand goes through the arguments
 * twice: the first pass only collects the model, the data file and the flag settings, and the
 * second loads the model's defaults and applies the settings over them. The group then settles the
 * records, and the data file's header is fitted last, since it needs both the records and the file
 * name. Errors travel as message texts, with an empty string for success. The help prints defaults
 * by running the group's own defaults function, so the two cannot drift apart.
 */
#include "frontend/core/command_line.h"

#include <algorithm>
#include <filesystem>
#include <set>
#include <sstream>

#include "frontend/core/answers.h"
#include "frontend/core/groups.h"
#include "frontend/core/textfile.h"
#include "frontend/core/texts.h"
#include "platform/lines.h"

namespace verdane::frontend {
namespace {

// The match is exact, including letter case. The pointer leads into the group's own flag list, so
// it holds only as long as that list is left unchanged; null means the group has no such flag.
const OptionFlag* find_flag(const GroupEntry& group, const std::string& name) {
  for (const auto& flag : group.flags)
    if (flag.name == name) return &flag;
  return nullptr;
}

// An empty only_models means that the flag belongs to every model of the group.
bool applies(const OptionFlag& flag, int model) {
  return flag.only_models.empty() ||
         std::find(flag.only_models.begin(), flag.only_models.end(), model) != flag.only_models.end();
}

void describe_group(std::ostringstream& out, const GroupEntry& group, bool with_layout) {
  out << "\n" << group.name << "  (" << group.title << ")\n";
  if (with_layout && !group.layout.empty()) out << " Data file:\n" << group.layout << " Options:\n";
  int first = group.default_model;
  if (!group.models.empty()) {
    out << "  --model";
    std::string default_name;
    for (const auto& m : group.models) {
      // Comparing addresses finds the first element, so the separator stands only between names,
      // as in "A | B".
      out << (&m == &group.models.front() ? " " : " | ") << m.name;
      if (m.index == first) default_name = m.name;
    }
    out << "   (default " << default_name << ")\n";
    if (!group.model_note.empty()) out << "      " << group.model_note << "\n";
  }
  // Scratch records filled for the default model supply the defaults shown below. Flags that
  // belong only to other models are listed too, with the value these records hold.
  OptionRecords records;
  group.defaults(records, first);
  for (const auto& flag : group.flags) {
    std::string value;
    // A flag with a text setter shows its own help, one with choices shows them as "a|b", and a
    // numeric one shows its range, such as 1..9 for an integer or 0.05..0.95 otherwise.
    if (flag.set_text) {
      value = flag.value_help;
    } else if (!flag.choices.empty()) {
      for (const auto& c : flag.choices) value += (value.empty() ? "" : "|") + c;
    } else {
      value = flag.integer ? std::to_string(static_cast<int>(flag.low)) + ".." + std::to_string(static_cast<int>(flag.high))
                           : FloatText(flag.low) + ".." + FloatText(flag.high);
    }
    out << "  --" << flag.name << " " << value << "\n      " << flag.help << "; default " << flag.Current(records)
        << "\n";
  }
}

}  // namespace

std::string RunHelpText(const std::string& group_name, const std::string& help_dir) {
  std::ostringstream out;
  out << "Usage: verdane-run GROUP [--model MODEL] [--OPTION VALUE ...] [--bin-dir DIR] DATA-FILE\n"
         "       verdane-run GROUP --help      (the group's data layout and options)\n"
         "       verdane-run --help [GROUP]\n"
         "Runs the chain of programs of one analysis on DATA-FILE, as the Method menu of the window\n"
         "(verdane) does. The results and the summary DATA-STEM.VDN are written beside the data file, lines\n"
         "of the data file that the programs cannot read go to DATA-STEM.cgb; the last lines of the output\n"
         "name every file (\"Result:\", \"Also written:\", \"Summary:\", \"Rejected lines:\"). The programs never\n"
         "wait for an answer: their questions (trait weights, contrasts) are answered from the options.\n"
         "Options default to the options dialog's opening state; yes/no options may also be given as --NAME\n"
         "and --no-NAME.\n"
         "--bin-dir names the directory of the programs (default: the directory of verdane-run).\n";
  if (!help_dir.empty())
    out << "Help pages (data files, methods, reports): " << help_dir << "/index.html\n";
  out << (group_name.empty() ? "Groups and their options (verdane-run GROUP --help adds the data layout):\n" : "");
  // A name that matches no group would leave only the usage text; ParseRunCommand refuses such a
  // name before help is asked for.
  for (const auto& group : MethodGroups())
    if (group_name.empty() || group.name == group_name) describe_group(out, group, !group_name.empty());
  return out.str();
}

std::string HelpPagesDirectory(const std::string& bin_dir) {
  // With the error code, a failed look at the disk counts as "not there" instead of throwing. The
  // path is shortened as text only: a bin_dir of "/opt/v/bin" gives "/opt/v/share/verdane/help".
  std::error_code ec;
  const auto dir = (std::filesystem::path(bin_dir) / ".." / "share" / "verdane" / "help").lexically_normal();
  if (!std::filesystem::is_regular_file(dir / "index.html", ec)) return "";
  return dir.string();
}

std::string OptionsGivenLine(const RunCommand& command) {
  std::string line(texts::kOptionsGivenHead);
  for (const auto& option : command.options_given)
    line += (&option == &command.options_given.front() ? "" : " ") + option;
  if (command.options_given.empty()) line += "none, the defaults";
  return line;
}

// Expects a freshly made command, because a data_file already set would count as the first one
// given. After an error the command is only partly filled and must not be run.
std::string ParseRunCommand(const std::vector<std::string>& args, RunCommand& command) {
  if (args.empty()) return "No method group given; see verdane-run --help.";
  if (args[0] == "--help" || args[0] == "-h") {
    command.help = true;
    if (args.size() > 1) command.help_group = args[1];
    if (!command.help_group.empty() && !FindGroup(command.help_group))
      return "There is no method group " + command.help_group + "; see verdane-run --help.";
    return "";
  }
  command.group = FindGroup(args[0]);
  if (!command.group) return "There is no method group " + args[0] + "; see verdane-run --help.";
  const GroupEntry& group = *command.group;

  // First pass: the model and the plain arguments; the flags need the model's defaults.
  struct Setting {
    const OptionFlag* flag;
    std::string value;
  };
  std::vector<Setting> settings;
  std::string model_name;
  // A plain argument right after a yes/no option written alone may be a wrong value of that option.
  const OptionFlag* bare_yes_no = nullptr;
  const OptionFlag* data_after = nullptr;  // the bare yes/no option before the data file, if any
  for (std::size_t i = 1; i < args.size(); ++i) {
    // The memory of a bare yes/no option lasts for one argument: it is taken over here and
    // cleared, and only the yes/no branch below sets it again.
    const OptionFlag* before = bare_yes_no;
    bare_yes_no = nullptr;
    const std::string& arg = args[i];
    // Help ends the parsing at once, so later arguments are not looked at, but an error in an
    // earlier one has already been returned.
    if (arg == "--help" || arg == "-h") {
      command.help = true;
      command.help_group = group.name;
      return "";
    }
    // Anything without two leading dashes is a plain argument, so "-x" would be taken as the data
    // file.
    if (arg.rfind("--", 0) != 0) {
      // With "--var maybe data.txt", "maybe" is first taken as the data file and data_after points
      // to var; when data.txt arrives, the message can blame "maybe". With "data.txt --var maybe",
      // before is set and names the culprit directly.
      if (!command.data_file.empty()) {
        if (before) return "--" + before->name + " takes yes or no, not " + arg + ".";
        if (data_after) return "--" + data_after->name + " takes yes or no, not " + command.data_file + ".";
        return "Only one data file may be given (" + command.data_file + ", " + arg + ").";
      }
      command.data_file = arg;
      data_after = before;
      continue;
    }
    std::string name = arg.substr(2), value;
    bool has_value = false;
    // The split is at the first "=", so the value may hold further ones. has_value keeps "--name="
    // with an empty value apart from "--name" without any.
    if (auto eq = name.find('='); eq != std::string::npos) {
      value = name.substr(eq + 1);
      name = name.substr(0, eq);
      has_value = true;
    }
    // Takes the next argument whatever it looks like, so a negative number such as -0.25 works as
    // a value. It moves i forward, which keeps the loop from reading that argument again.
    auto take_value = [&]() -> bool {
      if (has_value) return true;
      if (i + 1 >= args.size()) return false;
      value = args[++i];
      return true;
    };
    if (name == "model") {
      if (!take_value()) return "--model needs a value.";
      model_name = value;
      command.options_given.push_back("--model " + value);
      continue;
    }
    if (name == "bin-dir") {
      if (!take_value()) return "--bin-dir needs a value.";
      command.bin_dir = value;
      continue;
    }
    const OptionFlag* flag = find_flag(group, name);
    // The "no-" form is tried only after the full name has failed, so a flag whose own name begins
    // with "no-" takes precedence. It is stored as the plain flag with the value "no".
    if (!flag && !has_value && name.rfind("no-", 0) == 0) {
      const OptionFlag* negated = find_flag(group, name.substr(3));
      if (negated && negated->IsYesNo()) {
        settings.push_back({negated, "no"});
        continue;
      }
    }
    if (!flag) return "The group " + group.name + " has no option --" + name + "; see verdane-run --help " + group.name + ".";
    if (!has_value && flag->IsYesNo()) {
      // "--var" alone, or "--var yes" / "--var no"
      bool next_is_answer = i + 1 < args.size() && (lower_ascii(args[i + 1]) == "yes" || lower_ascii(args[i + 1]) == "no");
      settings.push_back({flag, next_is_answer ? args[++i] : "yes"});
      if (!next_is_answer) bare_yes_no = flag;
      continue;
    }
    if (!take_value()) return "--" + name + " needs a value.";
    settings.push_back({flag, value});
  }

  command.model = group.default_model;
  if (!model_name.empty()) {
    if (group.models.empty()) return "The group " + group.name + " has no models to choose from.";
    command.model = FindModel(group, model_name);
    if (command.model < 0) return "The group " + group.name + " has no model " + model_name + ".";
  }
  // The defaults must be loaded before the settings are applied, or they would overwrite what the
  // user gave.
  group.defaults(command.records, command.model);
  std::set<std::string> given;
  for (const auto& s : settings) {
    // This can be tested only now, since --model may stand after the flag on the command line.
    if (!applies(*s.flag, command.model)) return "--" + s.flag->name + " does not belong to this model.";
    if (std::string error = s.flag->Apply(command.records, s.value); !error.empty()) return error;
    given.insert(s.flag->name);
    command.options_given.push_back("--" + s.flag->name + " " + s.value);
  }
  // Runs once all settings are in, so the group sees the complete records; given holds the names
  // of the flags the user set, as opposed to the defaults.
  if (std::string error = group.settle(command.records, command.model, given); !error.empty()) return error;
  command.model_index = group.model_index(command.records, command.model);
  if (command.model_index < 0) return "This model has no version with random environment effects.";
  if (command.data_file.empty()) return "No data file given; see verdane-run --help.";
  HeaderFit fit = FitDataHeader(group, command.records, command.data_file, given);
  if (!fit.refusal.empty()) return fit.refusal;
  command.settled = std::move(fit.settled);
  // The microarray group names its data file through its coefficient record (OptionDataFile), so
  // the name has to be put there as well.
  if (group.name == "microarray") command.records.coefficients.microarray.m_strDataFile = command.data_file;
  return "";
}

}  // namespace verdane::frontend
