// Fixtures of the front-end tests: temporary directories, a program directory of stubs, files.
#pragma once

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <initializer_list>
#include <set>
#include <sstream>
#include <string>
#include <vector>

#include <unistd.h>

#include "tests/common/files.h"

namespace verdane::frontend::testing {

namespace fs = std::filesystem;

class TempDir {
 public:
  TempDir() : path_(test_support::make_temp_dir("verdane-test-").string()) {}
  ~TempDir() {
    std::error_code ec;
    fs::remove_all(path_, ec);
  }
  TempDir(const TempDir&) = delete;
  TempDir& operator=(const TempDir&) = delete;
  const std::string& path() const { return path_; }
  std::string operator/(const std::string& name) const { return path_ + "/" + name; }

 private:
  std::string path_;
};

// A four-record agronomy file; its third record has a missing value and is set aside ("<stem>.cgb").
inline const std::string kAgronomyData =
    "Env Female Male Cross Blk Yield Height\n"
    "1 1 1 0 1 12.5 80\n"
    "1 1 2 1 1 13.0 81.5\n"
    "1 2 1 1 1 . 79\n"
    "1 2 2 0 1 11.0 78\n";

inline void WriteFile(const std::string& path, const std::string& text) { test_support::write_file(path, text); }

inline std::string ReadFile(const std::string& path) { return test_support::read_file(path); }

inline std::set<std::string> ListDir(const std::string& dir) {
  std::set<std::string> names;
  for (const auto& entry : fs::directory_iterator(dir)) names.insert(entry.path().filename().string());
  return names;
}

inline std::vector<std::string> SplitLines(const std::string& text) { return test_support::lines_of(text); }

// Every program the method groups start that the suite delivers.
inline const std::vector<std::string>& DeliveredPrograms() {
  static const std::vector<std::string> names = {
      "gen_add", "gen_add_dom", "gen_add_dom_epi", "gen_add_dom_mat", "gen_add_dom_mat_pat", "gen_add_env",
      "gen_add_dom_env", "gen_add_dom_epi_env", "gen_add_dom_mat_env", "gen_add_dom_mat_pat_env", "gen_sexlinked",
      "gen_sexlinked_env", "gen_sexlinked_mat_env", "fit_var_diallel_raw", "fit_het_diallel_raw",
      "fit_cov_diallel_raw", "fit_var_diallel_cell", "fit_het_diallel_cell", "fit_cov_diallel_cell",
      "cdn_diallel_step", "contrib_diallel", "gen_seed_emb_end", "gen_seed_emb_end_mat", "gen_seed_emb_end_cyt_mat",
      "gen_seed_diploid_cyt_mat", "gen_seed_triploid_cyt_mat", "fit_var_seed_raw", "fit_het_seed_raw",
      "fit_cov_seed_raw", "fit_var_seed_cell", "fit_het_seed_cell", "fit_cov_seed_cell", "fit_cov_seed_agro",
      "cdn_seed_step", "cdn_seed_final", "contrib_seed", "gen_trial_factorial", "gen_trial_factorial_rand",
      "trial_single", "trial_weighted", "trial_varcomp", "trial_covcomp", "gen_qtl", "qtl_ratios", "cdn_qtl_step",
      "cdn_qtl_final", "gen_popclass", "popclass_fit", "core", "Tessary", "microarray"};
  return names;
}

// A program directory holding the stub under every delivered name but the excluded ones.
inline void MakeStubBin(const std::string& dir, const std::set<std::string>& excluded = {}) {
  fs::create_directories(dir);
  for (const auto& name : DeliveredPrograms())
    if (!excluded.count(name)) fs::create_symlink(VERDANE_STUB_PROGRAM, dir + "/" + name);
}

// Sets an environment variable for the life of the object.
class ScopedEnv {
 public:
  ScopedEnv(const char* name, const std::string& value) : name_(name) { ::setenv(name, value.c_str(), 1); }
  ~ScopedEnv() { ::unsetenv(name_); }

 private:
  const char* name_;
};

}  // namespace verdane::frontend::testing
