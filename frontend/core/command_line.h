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
};

// Parses args (without the program name); "" on success, else the message.
std::string ParseRunCommand(const std::vector<std::string>& args, RunCommand& command);

// The text of --help (every group, or the one named).
std::string RunHelpText(const std::string& group_name);

}  // namespace verdane::frontend
