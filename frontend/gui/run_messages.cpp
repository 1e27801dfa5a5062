/*
 * Scans a message from left to right, copying plain text through and replacing each "--option"
 * that has a label or model caption. option_label and model_captions supply the wording, while
 * choice_text and model_item turn the value into dialog text. When a lookup finds nothing, the
 * option is copied unchanged, so no part of the message is lost. The helpers keep no state between
 * calls.
 */
#include "frontend/gui/run_messages.h"

#include <cctype>
#include <regex>
#include <string>
#include <string_view>

#include "frontend/core/catalog.h"
#include "frontend/core/textfile.h"
#include "frontend/gui/texts.h"

namespace verdane::gui {
namespace {

bool option_char(char c) { return std::islower(static_cast<unsigned char>(c)) || std::isdigit(static_cast<unsigned char>(c)) || c == '-'; }
bool value_char(char c) {
  return std::isalnum(static_cast<unsigned char>(c)) || c == '-' || c == '+' || c == '.';
}

// The dialog's text of the choice the runner calls word: the text itself, or its first word
// ("fixed" is "Fixed", "euclidean" is "Euclidean Distance", "not-fast" is "Not Fast Cluster").
const char* choice_text(const OptionLabel& label, const std::string& word) {
  // Both spellings are tried because some choices keep their hyphen: "t-test" matches "t-test
  // method" as written, "not-fast" matches "Not Fast Cluster" only with the blank. The first
  // matching choice wins.
  std::string spaced = word;
  for (char& c : spaced)
    if (c == '-') c = ' ';
  for (const char* choice : label.choices) {
    const std::string text = frontend::lower_ascii(choice);
    for (const std::string& w : {word, spaced})
      if (text == w || text.rfind(w + " ", 0) == 0) return choice;
  }
  return nullptr;
}

// "--model X" as the Method menu's item of the model.
std::string model_item(const std::string& group, const std::string& model) {
  const frontend::GroupEntry* entry = frontend::FindGroup(group);
  const auto captions = model_captions(group);
  const int index = entry ? frontend::FindModel(*entry, model) : -1;
  // An unknown group or model, or an index beyond the captions, gives an empty string, on which
  // the caller leaves "--model" as it stands.
  if (index < 0 || static_cast<std::size_t>(index) >= captions.size()) return "";
  return QString(T::model_item).arg(QString::fromUtf8(captions[static_cast<std::size_t>(index)])).toStdString();
}

}  // namespace

QString ForWindowUser(const QString& message, const QString& group_name, const QString& dialog_caption) {
  const std::string group = group_name.toStdString();
  // The runner's help on the data layout is the help page on data files in the window.
  static const std::regex help(R"(verdane-run( [a-z]+)? --help( or the help page on data files)?)");
  // The replacement is a regex format string, in which "$" would be special; data_files_help must
  // stay free of it.
  const std::string text = std::regex_replace(message.toStdString(), help, T::data_files_help);

  std::string out;
  bool named = false;
  std::size_t at = 0;
  while (at < text.size()) {
    const std::size_t dash = text.find("--", at);
    // A "--" inside a word, as in "a--b", or one not followed by a lower-case letter is ordinary
    // text.
    const bool option_here = dash != std::string::npos && (dash == 0 || !option_char(text[dash - 1])) &&
                             dash + 2 < text.size() && std::islower(static_cast<unsigned char>(text[dash + 2]));
    if (dash == std::string::npos) {
      out.append(text, at);
      break;
    }
    // The dashes are copied too, so that at moves forward and the loop ends.
    if (!option_here) {
      out.append(text, at, dash + 2 - at);
      at = dash + 2;
      continue;
    }
    out.append(text, at, dash - at);
    std::size_t end = dash + 2;
    while (end < text.size() && option_char(text[end])) ++end;
    const std::string option = text.substr(dash + 2, end - dash - 2);
    // Its value, when one follows: "--environment fixed", "--step=2".
    std::string value;
    std::size_t value_end = end;
    if (end + 1 < text.size() && (text[end] == ' ' || text[end] == '=')) {
      value_end = end + 1;
      while (value_end < text.size() && value_char(text[value_end])) ++value_end;
      // A full stop or comma after the value closes the sentence.
      while (value_end > end + 1 && (text[value_end - 1] == '.' || text[value_end - 1] == '-')) --value_end;
      value = text.substr(end + 1, value_end - end - 1);
    }
    std::string shown;
    // Only a value that was translated is consumed. In "--block-effect and", the word "and" is
    // read as a value, matches no choice and stays in the text.
    std::size_t used = end;
    if (option == "model") {
      if (!value.empty()) shown = model_item(group, value);
      used = value_end;
    } else if (const OptionLabel* label = option_label(group, option)) {
      const std::string quoted = "\"" + std::string(label->label);
      if (label->tick && (value == "yes" || value == "no")) {
        shown = quoted + "\" " + (value == "yes" ? T::ticked : T::not_ticked);
        used = value_end;
      } else if (const char* choice = value.empty() ? nullptr : choice_text(*label, value)) {
        shown = quoted + ": " + choice + "\"";
        used = value_end;
      } else {
        // The value follows from the source text: "--step 2" becomes "Step" in quotes, then 2.
        shown = quoted + "\"";
      }
    }
    // Scanning resumes right after the option name, so its value is copied as plain text.
    if (shown.empty()) {
      out.append(text, dash, end - dash);
      at = end;
      continue;
    }
    named = true;
    out += shown;
    at = used;
  }
  QString told = QString::fromStdString(out);
  if (named && !dialog_caption.isEmpty()) told += "\n" + QString(T::options_of_dialog).arg(dialog_caption);
  return told;
}

}  // namespace verdane::gui
