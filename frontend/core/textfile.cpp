#include "frontend/core/textfile.h"

#include <cerrno>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <system_error>
#include <vector>

#include <unistd.h>

#include "platform/paths.h"

namespace verdane::frontend {

TextOut::TextOut(std::string path) : path_(std::move(path)) {
  temp_ = path_ + ".part" + std::to_string(::getpid());
  file_ = std::fopen(temp_.c_str(), "w");
  if (!file_) failed("create");
}

TextOut::~TextOut() {
  if (file_) {
    std::fclose(file_);
    std::remove(temp_.c_str());
  }
}

void TextOut::failed(const char* what) {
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
  bool ok = std::fflush(file_) == 0 && !std::ferror(file_);
  if (!ok) failed("write");
  std::FILE* f = file_;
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

std::string ReadWholeFile(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  if (!in) throw RunError("Can't open file " + path + ": " + std::strerror(errno));
  std::ostringstream text;
  text << in.rdbuf();
  if (in.bad()) throw RunError("Can't read file " + path);
  return text.str();
}

void WriteTextFile(const std::string& path, std::string_view text) {
  TextOut out(path);
  out.write(text);
  out.commit();
}

std::string lower_ascii(std::string_view text) {
  std::string out(text);
  for (char& c : out)
    if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
  return out;
}

namespace {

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

std::string find_case_blind(const std::string& path) {
  std::error_code ec;
  if (std::filesystem::is_regular_file(path, ec)) return path;
  std::string found;
  for_each_case_blind(path, [&](const std::string& p) {
    if (found.empty() || p < found) found = p;
  });
  return found;
}

void remove_case_blind(const std::string& path) {
  std::vector<std::string> victims;
  for_each_case_blind(path, [&](const std::string& p) { victims.push_back(p); });
  for (const auto& p : victims) {
    std::error_code ec;
    std::filesystem::remove(p, ec);
  }
}

}  // namespace verdane::frontend
