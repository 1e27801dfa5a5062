#include "mixedmodel/fatal.h"

#include <cstdio>

#include "mixedmodel/texts.h"
#include "platform/fail.h"
#include "platform/language.h"

namespace verdane {
namespace {

ProgramIdentity identity;

void put(std::string_view text) { std::fwrite(text.data(), 1, text.size(), stderr); }

}  // namespace

const Profile& start_program(std::string_view program, int argc, char** argv) {
  const Profile& profile = profile_for(program);
  identity.profile = &profile;
  identity.language_flag = language_from_args(argc, argv);
  return profile;
}

void set_program_identity(const ProgramIdentity& id) { identity = id; }

const ProgramIdentity& program_identity() { return identity; }

std::string_view fatal_error_lines(const Profile* profile, int language_flag, int line) {
  namespace T = core_texts;
  if (language_flag == 1) {
    const bool trial_single = profile != nullptr && profile->fatal_chinese == FatalChinese::trial_single;
    switch (line) {
      case 1: return trial_single ? T::too_big_trial_single_zh : T::too_big_zh;
      case 2: return trial_single ? T::use_unix_trial_single_zh : T::use_unix_zh;
      default: return T::exiting_zh;
    }
  }
  switch (line) {
    case 1: return T::too_big_en;
    case 2:
      if (profile == nullptr) return T::win32_or_unix_en;
      switch (profile->fatal_line) {
        case FatalLine::win32_or_unix_two_blanks: return T::win32_or_unix_two_blanks_en;
        case FatalLine::unix_only: return T::unix_only_en;
        case FatalLine::win32_or_unix: return T::win32_or_unix_en;
      }
      return T::win32_or_unix_en;
    default: return T::exiting_en;
  }
}

void fatal_error_exit(std::string_view message) {
  put(message);
  put("\n");
  for (int line = 1; line <= 3; ++line) put(fatal_error_lines(identity.profile, identity.language_flag, line));
  std::fflush(stderr);
  exit_failure();
}

void fatal_exit(std::string_view message) { fail(message); }

}  // namespace verdane
