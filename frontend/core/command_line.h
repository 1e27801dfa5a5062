// The command line of verdane-run: a method group, its model, the dialog's options as flags and
// the data file.
#pragma once

#include <string>
#include <vector>

#include "frontend/core/catalog.h"
#include "frontend/core/options.h"

namespace verdane::frontend {

struct RunCommand {
  bool help = false;                 // print the help text (help_group empty: every group)
  std::string help_group;
  const GroupEntry* group = nullptr;
  int model = 0;                     // the dialog's model number
  int model_index = 0;               // what the group receives as m_nModel
  OptionRecords records;             // the dialog's two records
  std::string data_file;
  std::string bin_dir;               // empty: the directory of verdane-run
  std::vector<std::string> options_given;  // "--model Treat", "--weights 0.5,0.5", in the order given
  std::string settled;                     // what the data file's header settled (HeaderFit), or ""
};

// The summary's record of the options given: "Options given : --model Treat --weights 0.5,0.5".
std::string OptionsGivenLine(const RunCommand& command);

// Parses args (without the program name); "" on success, else the message.
std::string ParseRunCommand(const std::vector<std::string>& args, RunCommand& command);

// The text of --help (every group, or the one named with its data layout); help_dir, when not
// empty, is named as the place of the help pages.
std::string RunHelpText(const std::string& group_name, const std::string& help_dir = "");

// The directory of the help pages that come with the programs in bin_dir ("<bin_dir>/../share/
// verdane/help", in the build tree and where the suite is installed); empty when it is not there.
std::string HelpPagesDirectory(const std::string& bin_dir);

}  // namespace verdane::frontend
