// The Method menu as data: each group with its models, its options (named as on the command line,
// defaulting to the dialog's opening state) and the dialog rules that settle options the user left
// alone. verdane-run and the tests drive the groups through this table.
#pragma once

#include <functional>
#include <memory>
#include <set>
#include <string>
#include <vector>

#include "frontend/core/method.h"
#include "frontend/core/options.h"

namespace verdane::frontend {

struct ModelChoice {
  std::string name;  // as typed: "ADM", "GoGe", "TreatR"
  int index;         // the dialog's model number
};

struct OptionFlag {
  std::string name;  // "jackknife-number"
  std::string help;
  std::vector<std::string> choices;  // empty: a number in [low, high]
  std::vector<int> values;           // the value of each choice
  double low = 0, high = 0;
  bool integer = true;
  std::vector<int> only_models;      // empty: every model
  std::vector<std::function<int&(OptionRecords&)>> fields;  // choice and integer flags
  std::function<void(OptionRecords&, double)> set_real;     // real-number flags
  std::function<double(const OptionRecords&)> get_real;
  // Flags with a value of their own form (lists of numbers, file names): the setter returns "" or
  // the message; value_help describes the value and default_text the default.
  std::function<std::string(OptionRecords&, const std::string&)> set_text;
  std::string value_help;
  std::string default_text;

  // Sets the flag from its text; "" on success, else the message.
  std::string Apply(OptionRecords& records, const std::string& text) const;
  // The current value as text (for --help: the default).
  std::string Current(const OptionRecords& records) const;
  // A yes/no choice in either order (the microarray dialog lists "Yes" first).
  bool IsYesNo() const {
    return choices.size() == 2 &&
           ((choices[0] == "no" && choices[1] == "yes") || (choices[0] == "yes" && choices[1] == "no"));
  }
};

// What a header says of the options it settles: why it does not fit ("" when it does) and, where it
// settled an option the user did not give, the line that says what it took.
struct HeaderFit {
  std::string refusal;
  std::string settled;
};

struct GroupEntry {
  std::string name;
  std::string title;
  std::vector<ModelChoice> models;  // empty: the group has one model (index 0)
  int default_model = 0;            // the model taken when none is named
  std::function<std::unique_ptr<CAnalysisMethod>()> make;
  std::function<void(OptionRecords&, int model)> defaults;  // the dialog's opening state
  std::vector<OptionFlag> flags;
  // The dialog's rules for the options the user did not give; "" or why the combination is refused.
  std::function<std::string(OptionRecords&, int model, const std::set<std::string>& given)> settle;
  // The model index handed to the group (agronomy and animal add the environment choice).
  std::function<int(const OptionRecords&, int model)> model_index;
  // The layout of the group's data file, for --help.
  std::string layout;
  // For --help: the models whose programs the suite does not include ("" when there are none).
  std::string model_note;
  // Groups whose column layout depends on options: settles the options the user left alone from the
  // data file's header and checks the others against it. May be empty.
  std::function<HeaderFit(OptionRecords&, const std::vector<std::string>& header, const std::set<std::string>& given)>
      fit_header;
};

// What the data file's header settles of the group's options (its fit_header; nothing for a group
// without one), as verdane-run and the window read it: the refusal names the file. A file that
// cannot be read or is not plain text is left to the run, which refuses it in its own words; a
// first line of numbers only is no header.
HeaderFit FitDataHeader(const GroupEntry& group, OptionRecords& records, const std::string& data_file,
                        const std::set<std::string>& given);

const std::vector<GroupEntry>& MethodGroups();
const GroupEntry* FindGroup(const std::string& name);
// The model of a group by name (case-blind); -1 when there is none.
int FindModel(const GroupEntry& group, const std::string& name);

}  // namespace verdane::frontend
