// The fatal exits of every program built with the core library. Both print on the standard error
// stream, remove every output that was not committed (platform/fail.h) and end with status 1.
#pragma once

#include <string_view>

#include "mixedmodel/profile.h"

namespace verdane {

// Which program is running and in which language: read by the fatal exits and the reports.
// Set once by the program's main routine before anything else.
struct ProgramIdentity {
  const Profile* profile = nullptr;  // null: the texts of "every other program"
  int language_flag = 0;             // 1: Chinese texts
};

// Records the program's profile and language (from argv: "c" or "C" selects Chinese) and
// returns the profile. Typical first line of a main:
//   const Profile& profile = start_program("fit_var_diallel_raw", argc, argv);
const Profile& start_program(std::string_view program, int argc, char** argv);
void set_program_identity(const ProgramIdentity& identity);
const ProgramIdentity& program_identity();

// Prints message + "\n" and ends with status 1 (the message says what stopped the program).
[[noreturn]] void fatal_error_exit(std::string_view message);

// Prints message + "\n" and ends with status 1.
[[noreturn]] void fatal_exit(std::string_view message);

}  // namespace verdane
