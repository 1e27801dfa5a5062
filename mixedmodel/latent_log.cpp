/*
 * Holds a C file handle from construction to destruction; a failed open ends in fail(), so a
 * constructed log has an open handle.
 */
#include "mixedmodel/latent_log.h"

#include "platform/fail.h"
#include "platform/paths.h"

namespace verdane {

LatentLog::LatentLog(const std::string& path) : path_(path) {
  file_ = std::fopen(path.c_str(), "w+");
  if (file_ == nullptr) fail("Can't create the singular-value log " + path + ".");
}

LatentLog::~LatentLog() {
  if (file_ != nullptr) std::fclose(file_);
}

std::string LatentLog::default_path() { return fixed_path("c:\\latent.VDN"); }

}  // namespace verdane
