// The singular-value log "c:\latent.VDN" (latent.VDN in the working directory) that the variance
// programs of the diallel and seed chains create empty at start and hold open for the run. The
// MINQUE core reports the directions its generalized inverses drop as confounded components in
// the reports, so nothing is written to the log; it is kept because the front end and the users'
// scripts expect the file.
#pragma once

#include <cstdio>
#include <string>

namespace verdane {

class LatentLog {
 public:
  // Creates (truncates) the log at path; a failure ends the program with a message naming it.
  explicit LatentLog(const std::string& path = default_path());
  LatentLog(const LatentLog&) = delete;
  LatentLog& operator=(const LatentLog&) = delete;
  ~LatentLog();
  // The suite's fixed location: latent.VDN in the working directory.
  static std::string default_path();
  const std::string& path() const { return path_; }

 private:
  std::string path_;
  std::FILE* file_ = nullptr;
};

}  // namespace verdane
