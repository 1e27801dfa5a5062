/*
 * Keeps one process-wide identity, the profile and language flag, and ends the program on fatal
 * errors through the platform's failure calls.
 */
#include "mixedmodel/fatal.h"

#include <cstdio>

#include "platform/fail.h"
#include "platform/language.h"

namespace verdane {
namespace {

ProgramIdentity identity;

// Writes by length, because a string_view need not end in a null character.
void put(std::string_view text) { std::fwrite(text.data(), 1, text.size(), stderr); }

}  // namespace

const Profile& start_program(std::string_view program, int argc, char** argv) {
  const Profile& profile = profile_for(program);
  // Only the address is kept, so the profile must outlive every read of identity.
  identity.profile = &profile;
  identity.language_flag = language_from_args(argc, argv);
  return profile;
}

void set_program_identity(const ProgramIdentity& id) { identity = id; }

const ProgramIdentity& program_identity() { return identity; }

void fatal_error_exit(std::string_view message) {
  begin_failure();
  put(message);
  put("\n");
  std::fflush(stderr);
  exit_failure();
}

void fatal_exit(std::string_view message) { fail(message); }

}  // namespace verdane
