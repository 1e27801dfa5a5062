/*
 * Puts a run's finished files in place of their targets, undoing the whole set if one replacement
 * fails. Add queues the moves, Prepare checks all targets and then stages a link or copy beside
 * each, and Commit renames the staged files over the targets; it must follow a successful Prepare.
 * Each Move carries the state between these steps: staged names a temporary still to be removed,
 * backup the earlier version, and committed marks what Undo has to reverse. Helpers report failure
 * as text, which Prepare and Commit turn into a RunError after cleaning up.
 */
#include "frontend/core/publication.h"

#include <cerrno>
#include <cstring>
#include <filesystem>
#include <system_error>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include "frontend/core/textfile.h"
#include "frontend/core/texts.h"
#include "platform/paths.h"

namespace verdane::frontend {
namespace {

// lstat does not follow links, so a symbolic link whose target is missing still counts as a taken
// name.
bool exists_as_name(const std::string& path) {
  struct stat st {};
  return ::lstat(path.c_str(), &st) == 0;
}

// base, then base-1, base-2, ...: the names tried for a temporary beside a target.
std::string numbered(const std::string& base, int n) {
  return n == 0 ? base : with_suffix(base, "-" + std::to_string(n));
}
constexpr int kNameTries = 1000;

// A second name for from under the first free name of base's series; "" with errno set when no
// link can be made (another file system, or one without links).
std::string link_under_free_name(const std::string& from, const std::string& base) {
  for (int n = 0; n < kNameTries; ++n) {
    const std::string name = numbered(base, n);
    // link fails with EEXIST when the name is taken, so testing and claiming the name are one
    // step. Any other error would recur for the next name too, so the search ends.
    if (::link(from.c_str(), name.c_str()) == 0) return name;
    if (errno != EEXIST) return "";
  }
  errno = EEXIST;
  return "";
}

// A copy of from under the first free name of base's series; "" with why set when it can't be made.
std::string copy_under_free_name(const std::string& from, const std::string& base, std::string& why) {
  const int in = ::open(from.c_str(), O_RDONLY | O_CLOEXEC);
  if (in < 0) {
    why = std::string("can't open ") + from + ": " + std::strerror(errno);
    return "";
  }
  int out = -1;
  std::string name;
  for (int n = 0; n < kNameTries && out < 0; ++n) {
    name = numbered(base, n);
    // O_EXCL claims the name in the same step as creating it, so an existing file is never opened
    // and overwritten.
    out = ::open(name.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0666);
    if (out < 0 && errno != EEXIST) break;
  }
  why = out < 0 ? std::strerror(errno) : "";
  // why doubles as the failure flag: if no output could be opened it is already set and the loop
  // is skipped. An interrupted read leaves it empty and is tried again.
  while (why.empty()) {
    char buffer[65536];
    const ssize_t got = ::read(in, buffer, sizeof buffer);
    if (got == 0) break;
    if (got < 0) {
      if (errno != EINTR) why = std::strerror(errno);
      continue;
    }
    // write may take fewer bytes than asked, so the rest of the buffer is offered again until all
    // of it is written.
    for (ssize_t done = 0; why.empty() && done < got;) {
      const ssize_t put = ::write(out, buffer + done, static_cast<std::size_t>(got - done));
      if (put > 0) done += put;
      else if (put < 0 && errno != EINTR) why = std::strerror(errno);
    }
  }
  ::close(in);
  // Some file systems report a failed write only at close, so an error here also makes the copy
  // fail.
  if (out >= 0 && ::close(out) != 0 && why.empty()) why = std::strerror(errno);
  if (why.empty()) return name;
  // An open descriptor means this call created the file, so the incomplete copy is its own to
  // remove.
  if (out >= 0) ::unlink(name.c_str());
  why = "can't write " + name + ": " + why;
  return "";
}

std::string pid_tag() { return std::to_string(::getpid()); }

}  // namespace

std::string ReplacedInput(const std::string& target, const std::vector<RunInput>& inputs) {
  for (const auto& input : inputs)
    if (same_file(input.path, target)) return texts::SameFileCollision(input.what, input.path, target);
  return "";
}

Publication::Publication(std::vector<RunInput> inputs) : inputs_(std::move(inputs)) {}

Publication::~Publication() { Discard(); }

// Clearing the name makes repeated calls harmless, as when the destructor runs after a failed
// Prepare or Commit.
void Publication::Discard() {
  for (auto& move : moves_) {
    if (!move.staged.empty()) ::unlink(move.staged.c_str());
    move.staged.clear();
  }
}

void Publication::Add(std::string made, std::string target) {
  moves_.push_back({std::move(made), std::move(target), "", "", false, false});
}

std::string Publication::Refusal(const std::string& target) const {
  if (std::string refused = ReplacedInput(target, inputs_); !refused.empty()) return refused;
  std::error_code ec;
  if (std::filesystem::exists(target, ec)) {
    if (std::string why = NotARegularFile(target); !why.empty()) return texts::CantPublish(target, why);
    // A rename needs write permission on the folder, not on the file it replaces, so without this
    // test a write-protected target would be replaced.
    if (::access(target.c_str(), W_OK) != 0) return texts::CantPublish(target, "it is write-protected");
  }
  const std::string folder = directory_of(target);
  if (::access(folder.c_str(), W_OK | X_OK) != 0)
    return texts::CantPublish(target, "the folder " + folder + " can't be written in (" + std::strerror(errno) + ")");
  return "";
}

void Publication::Prepare() {
  try {
    for (const auto& move : moves_)
      if (std::string refused = Refusal(move.target); !refused.empty()) throw RunError(refused);
    // Staging starts only after every target has passed, so a refusal creates no temporaries.
    for (auto& move : moves_) Stage(move);
  } catch (const RunError& e) {
    Discard();
    throw RunError(std::string(e.what()) + "\n" + std::string(texts::kNothingPublished));
  }
}

// The temporary lies in the target's folder so that Commit can rename it, which does not work
// across file systems.
void Publication::Stage(Move& move) {
  const std::string base = with_suffix(move.target, ".part" + pid_tag());
  move.staged = link_under_free_name(move.made, base);
  if (!move.staged.empty()) return;
  std::string why;
  move.staged = copy_under_free_name(move.made, base, why);  // another file system
  if (move.staged.empty()) throw RunError(texts::CantPublish(move.target, why));
}

// On failure this restores its own target, because Commit then calls Undo only for the moves
// before this one.
std::string Publication::Replace(Move& move) {
  // Checked again: the folder beside the data is the user's while the run puts its files there.
  if (std::string refused = Refusal(move.target); !refused.empty()) return refused;
  if (exists_as_name(move.target)) {
    // A second name keeps the earlier version while target already holds the new one; where no
    // link can be made, the earlier version steps aside for the moment of the rename.
    const std::string base = with_suffix(move.target, ".old" + pid_tag());
    move.backup = link_under_free_name(move.target, base);
    if (move.backup.empty()) {
      for (int n = 0; n < kNameTries && move.backup.empty(); ++n)
        if (!exists_as_name(numbered(base, n))) move.backup = numbered(base, n);
      if (move.backup.empty()) return texts::CantPublish(move.target, "every name for its earlier version is taken");
      if (std::rename(move.target.c_str(), move.backup.c_str()) != 0) {
        move.backup.clear();
        return texts::CantPublish(move.target, std::strerror(errno));
      }
      move.backup_renamed = true;
    }
  }
  if (std::rename(move.staged.c_str(), move.target.c_str()) != 0) {
    const std::string why = std::strerror(errno);
    // If the earlier version was moved away, it gets its name back; if it only gained a second
    // name, the target was never touched and the extra name is removed.
    if (move.backup_renamed)
      std::rename(move.backup.c_str(), move.target.c_str());
    else if (!move.backup.empty())
      ::unlink(move.backup.c_str());
    move.backup.clear();
    return texts::CantPublish(move.target, why);
  }
  // The temporary name no longer exists, so Discard must not try to remove it; from here on Undo
  // is responsible for the target.
  move.staged.clear();
  move.committed = true;
  return "";
}

std::string Publication::Undo(std::size_t count) {
  std::string left;
  // Testing before decrementing lets the unsigned index stop after 0: a count of 3 visits 2, 1, 0.
  for (std::size_t i = count; i-- > 0;) {
    Move& move = moves_[i];
    if (!move.committed) continue;
    // An empty backup means the target did not exist before, so undoing removes the new file.
    const bool undone = move.backup.empty() ? ::unlink(move.target.c_str()) == 0
                                            : std::rename(move.backup.c_str(), move.target.c_str()) == 0;
    if (undone) continue;
    if (!left.empty()) left += "\n";
    left += texts::NotPutBack(move.target, move.backup);
  }
  return left;
}

void Publication::Commit() {
  for (std::size_t i = 0; i < moves_.size(); ++i) {
    if (std::string refused = Replace(moves_[i]); !refused.empty()) {
      const std::string left = Undo(i);
      Discard();
      throw RunError(refused + "\n" + (left.empty() ? std::string(texts::kNothingPublished) : left));
    }
  }
  // The earlier versions are deleted only once every replacement has succeeded, since Undo needs
  // them until then.
  for (const auto& move : moves_)
    if (!move.backup.empty()) ::unlink(move.backup.c_str());
}

}  // namespace verdane::frontend
