// Console and report texts exist in English and Chinese; "c" or "C" on the command line picks Chinese.
#pragma once

#include <string_view>

namespace verdane {

// 1 when an argument after the program name is "c" or "C", else 0.
int language_from_args(int argc, char** argv);

// One text of the system in both languages (Chinese as UTF-8).
struct Text {
  std::string_view en;
  std::string_view zh;
};

constexpr std::string_view tr(const Text& text, int language_flag) {
  return language_flag == 1 ? text.zh : text.en;
}

inline const char* tr_c(const Text& text, int language_flag) {
  // The catalogues hold string literals, so the views are terminated.
  return tr(text, language_flag).data();
}

}  // namespace verdane
