/*
 * Writes text files through a temporary that replaces the target by rename, reads whole regular
 * files, and finds files without regard to case. An output takes the constructor, its write()
 * calls and one commit(); until the rename the target keeps its old content. file_ holds the
 * state: non-null while the temporary is open, null once it is closed, so nothing may be written
 * after commit(). The case-blind functions share one directory walk.
 */
#include "frontend/core/textfile.h"

#include <cerrno>
#include <cstring>
#include <filesystem>
#include <system_error>
#include <vector>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include "platform/lines.h"
#include "platform/paths.h"

namespace verdane::frontend {

TextOut::TextOut(std::string path) : path_(std::move(path)) {
  // The process id keeps two processes that write the same target from sharing one temporary.
  temp_ = with_suffix(path_, ".part" + std::to_string(::getpid()));
  file_ = std::fopen(temp_.c_str(), "w");
  // A throw here leaves the constructor, so the destructor does not run; no stream is open yet
  // that would need closing.
  if (!file_) failed("create");
}

TextOut::~TextOut() {
  if (file_) {
    std::fclose(file_);
    std::remove(temp_.c_str());
  }
}

void TextOut::failed(const char* what) {
  // The message is built first, as fclose and remove may change errno.
  std::string message = std::string("Can't ") + what + " file " + path_ + ": " + std::strerror(errno);
  if (file_) {
    std::fclose(file_);
    file_ = nullptr;
    std::remove(temp_.c_str());
  }
  throw RunError(message);
}

void TextOut::write(std::string_view text) {
  if (text.empty()) return;
  if (std::fwrite(text.data(), 1, text.size(), file_) != text.size()) failed("write");
}

void TextOut::commit() {
  // fwrite may only have filled the buffer, so a full disk can first show at this flush or at
  // fclose; both are checked before the target is replaced.
  bool ok = std::fflush(file_) == 0 && !std::ferror(file_);
  if (!ok) failed("write");
  std::FILE* f = file_;
  // Cleared before fclose, which gives up the stream even when it fails; otherwise the destructor
  // would close it a second time.
  file_ = nullptr;
  if (std::fclose(f) != 0) {
    std::remove(temp_.c_str());
    throw RunError("Can't write file " + path_ + ": " + std::strerror(errno));
  }
  if (std::rename(temp_.c_str(), path_.c_str()) != 0) {
    int err = errno;
    std::remove(temp_.c_str());
    throw RunError("Can't replace file " + path_ + ": " + std::strerror(err));
  }
}

namespace {

std::string not_regular(mode_t mode) {
  if (S_ISREG(mode)) return "";
  if (S_ISDIR(mode)) return "it is a folder, not a file";
  if (S_ISCHR(mode) || S_ISBLK(mode)) return "it is a device, not a file";
  if (S_ISFIFO(mode)) return "it is a named pipe (FIFO), not a file";
  if (S_ISSOCK(mode)) return "it is a socket, not a file";
  return "it is not a regular file";
}

}  // namespace

std::string NotARegularFile(const std::string& path) {
  struct stat st {};
  if (::stat(path.c_str(), &st) != 0) return std::strerror(errno);
  return not_regular(st.st_mode);
}

std::string ReadWholeFile(const std::string& path) {
  // Opened without waiting: a named pipe would otherwise hold the run until someone writes to it.
  const int fd = ::open(path.c_str(), O_RDONLY | O_NONBLOCK | O_CLOEXEC);
  if (fd < 0) throw RunError("Can't open file " + path + ": " + std::strerror(errno));
  struct stat st {};
  // fstat asks about the descriptor already open, so the type checked is that of the file being
  // read. A non-empty why skips the loop, and the throw waits until the descriptor is closed.
  std::string why = ::fstat(fd, &st) != 0 ? std::strerror(errno) : not_regular(st.st_mode);
  std::string text;
  while (why.empty()) {
    char buffer[65536];
    const ssize_t got = ::read(fd, buffer, sizeof buffer);
    if (got > 0) {
      text.append(buffer, static_cast<std::size_t>(got));
    } else if (got == 0) {
      break;
    } else if (errno != EINTR) {
      why = std::strerror(errno);
    }
  }
  ::close(fd);
  if (!why.empty()) throw RunError("Can't read file " + path + ": " + why);
  return text;
}

std::string NotPlainTextFile(const std::string& path, const std::string& what) {
  const std::string kind = file_non_text_kind(path);
  return kind.empty() ? "" : not_plain_text(what + path, kind);
}

void WriteTextFile(const std::string& path, std::string_view text) {
  TextOut out(path);
  out.write(text);
  out.commit();
}

// Only A to Z change, whatever the locale; the bytes of other letters stay, so names that differ
// in the case of an accented letter do not match.
std::string lower_ascii(std::string_view text) {
  std::string out(text);
  for (char& c : out)
    if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
  return out;
}

namespace {

// Lower-cases both names, so "Data.BAK" matches "data.bak". A directory that cannot be opened
// gives no visit and no error.
template <class F>
void for_each_case_blind(const std::string& path, F&& visit) {
  namespace fs = std::filesystem;
  std::error_code ec;
  std::string dir = directory_of(path);
  std::string wanted = lower_ascii(file_name_of(path));
  for (fs::directory_iterator it(dir, ec), end; !ec && it != end; it.increment(ec)) {
    std::string name = it->path().filename().string();
    if (lower_ascii(name) == wanted && it->is_regular_file(ec)) visit(it->path().string());
  }
}

}  // namespace

std::vector<std::string> find_all_case_blind(const std::string& path) {
  std::vector<std::string> found;
  for_each_case_blind(path, [&](const std::string& p) { found.push_back(p); });
  return found;
}

std::string find_case_blind(const std::string& path) {
  std::error_code ec;
  if (std::filesystem::is_regular_file(path, ec)) return path;
  std::string found;
  for_each_case_blind(path, [&](const std::string& p) {
    // Directory order is not fixed, so the smallest path in byte order wins: of "Data.txt" and
    // "DATA.txt" it is "DATA.txt", as "A" (65) comes before "a" (97).
    if (found.empty() || p < found) found = p;
  });
  return found;
}

void remove_case_blind(const std::string& path) {
  // The list is complete before the first removal, so the directory does not change under the
  // walk. A file that cannot be removed is passed over silently.
  for (const auto& p : find_all_case_blind(path)) {
    std::error_code ec;
    std::filesystem::remove(p, ec);
  }
}

}  // namespace verdane::frontend
