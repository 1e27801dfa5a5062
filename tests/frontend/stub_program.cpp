// A stand-in for every console program of the suite, for the front-end tests. It is linked under
// the programs' names; its name says which files it reads and writes. It logs every start to the
// file named by VERDANE_STUB_LOG, fails when VERDANE_STUB_FAIL names it, is killed when
// VERDANE_STUB_KILL names it, writes a hundred error lines when VERDANE_STUB_NOISE names it and
// asks a question when VERDANE_STUB_PROMPT names it; when VERDANE_STUB_DETACH names it, it leaves
// a helper process behind that holds its output open; when VERDANE_STUB_SLEEP names it, it waits
// (up to a minute) to be ended, with a partial "<stem>.VAR.part<pid>" written beside its data, and
// ignores SIGTERM as well when VERDANE_STUB_STUBBORN names it; VERDANE_STUB_BAD_LINE="name:N" makes
// it fail with a message naming its data file and line N.
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iostream>
#include <string>
#include <vector>

#include <unistd.h>

namespace fs = std::filesystem;

namespace {

bool starts(const std::string& s, const char* p) { return s.rfind(p, 0) == 0; }
bool ends(const std::string& s, const std::string& p) {
  return s.size() >= p.size() && s.compare(s.size() - p.size(), p.size(), p) == 0;
}
bool env_names(const char* var, const std::string& name) {
  const char* v = std::getenv(var);
  return v && name == v;
}

std::string stem_of(const std::string& path) {
  auto slash = path.find_last_of('/');
  auto dot = path.find_last_of('.');
  if (dot == std::string::npos || (slash != std::string::npos && dot < slash)) return path;
  return path.substr(0, dot);
}

void touch(const std::string& path, const std::string& text) {
  std::ofstream out(path);
  out << text;
  if (!out) {
    std::cerr << "stub: can't write " << path << "\n";
    std::exit(1);
  }
}

[[noreturn]] void die(const std::string& message) {
  std::cerr << "stub progress line\n" << message << "\n";
  std::exit(1);
}

}  // namespace

int main(int argc, char** argv) {
  std::string name = fs::path(argv[0]).filename().string();
  std::string args;
  for (int i = 1; i < argc; ++i) args += std::string(" ") + argv[i];
  std::string parameter_name = fs::exists("model1.txt") ? "model1.txt" : "model2.txt";
  std::ifstream parameters(parameter_name);
  std::string data_path;
  std::getline(parameters, data_path);
  if (const char* log = std::getenv("VERDANE_STUB_LOG")) {
    std::ofstream out(log, std::ios::app);
    out << name << args << "|cwd=" << fs::current_path().string() << "|" << parameter_name << "="
        << (parameters ? "yes" : "no") << "\n";
  }
  std::cout << "\n " << name << " starts.\n";
  if (env_names("VERDANE_STUB_FAIL", name)) die("Can't Open Matrix File. Quit Analysis! ");
  if (env_names("VERDANE_STUB_KILL", name)) std::raise(SIGKILL);
  if (env_names("VERDANE_STUB_DETACH", name)) {
    // A helper process that outlives the program and keeps its output open.
    pid_t helper = ::fork();
    if (helper == 0) {
      ::sleep(120);
      ::_exit(0);
    }
    if (const char* log = std::getenv("VERDANE_STUB_LOG")) std::ofstream(log, std::ios::app) << "helper=" << helper << "\n";
    return 0;
  }
  if (const char* bad = std::getenv("VERDANE_STUB_BAD_LINE");
      bad && starts(bad, (name + ":").c_str()))
    die("Data file " + data_path + ", line " + std::string(bad + name.size() + 1) + ": field 6 is not a number: \"x\".");
  if (env_names("VERDANE_STUB_SLEEP", name)) {
    if (env_names("VERDANE_STUB_STUBBORN", name)) std::signal(SIGTERM, SIG_IGN);
    if (!data_path.empty()) std::ofstream(stem_of(data_path) + ".VAR.part" + std::to_string(::getpid())) << "half a report\n";
    if (const char* log = std::getenv("VERDANE_STUB_LOG")) std::ofstream(log, std::ios::app) << "sleeping\n";
    ::sleep(60);
    return 0;
  }
  if (env_names("VERDANE_STUB_NOISE", name)) {
    for (int i = 1; i <= 100; ++i) std::cerr << "noise line " << i << "\n";
    return 2;
  }
  if (env_names("VERDANE_STUB_PROMPT", name)) {
    std::cout << "\n Input Number for Env.  " << std::flush;
    int answer;
    if (!(std::cin >> answer)) die("End of input at the console prompt \"Input Number for Env.\"");
    if (const char* log = std::getenv("VERDANE_STUB_LOG")) std::ofstream(log, std::ios::app) << "answer=" << answer << "\n";
  }
  if (!parameters) die("Can't open c:\\model1.txt");
  const std::string stem = stem_of(data_path);
  const bool generator = starts(name, "gen_");
  if ((generator || name == "core" || name == "Tessary" || name == "microarray") && !fs::exists(data_path))
    die("File can't be oppened! " + data_path);
  if (generator) {
    if (name == "gen_qtl") touch(stem + ".QTL", "qtl\n");
    touch(stem + ".MAT", "design\n");
    touch(stem + ".DAT", "traits\n");
  } else if (starts(name, "fit_var_")) {
    if (!fs::exists(stem + ".MAT")) die("Can't open design file " + stem + ".MAT");
    touch(stem + ".VAR", "variance report\n");
    if (ends(name, "_raw")) {
      touch("MATRIX.VAR", "x");
      for (int k = 2; k <= 5; ++k) touch("MATRIX.UQ" + std::to_string(k), "x");
    } else {
      touch("MATVQX.var", "x");
    }
  } else if (starts(name, "fit_het_")) {
    touch(stem + ".PRE", "heterosis report\n");
    if (ends(name, "_raw")) touch("MATRIX.VAR", "x");
  } else if (starts(name, "fit_cov_")) {
    if (name == "fit_cov_diallel_cell" && !fs::exists("MATVQX.var")) die("Can't Open Var File. Quit Analysis! ");
    touch(stem + ".COV", "covariance report\n");
  } else if (starts(name, "cdn_") && ends(name, "_step")) {
    touch(stem + ".COS", "conditional\n");
  } else if (starts(name, "cdn_") && ends(name, "_final")) {
    touch(stem + ".COF", "conditional\n");
  } else if (starts(name, "contrib_")) {
    touch(stem + "C.VAR", "contribution\n");
  } else if (name == "qtl_ratios") {
    touch(stem + ".Pre", "ratios\n");
  } else if (name == "trial_single") {
    touch(stem + ".VAR", "single\n");
  } else if (name == "trial_weighted") {
    touch(stem + ".COV", "weighted\n");
  } else if (name == "trial_varcomp") {
    touch(stem + ".VFR", "varcomp\n");
    touch("MATVQX.var", "x");
  } else if (name == "trial_covcomp") {
    touch(stem + ".CFR", "covcomp\n");
  } else if (name == "popclass_fit") {
    touch(stem + ".CLU", "clusters\n");
  } else if (name == "core") {
    touch(stem + ".cor", "core\n");
    touch(stem + ".cid", "ids\n");
  } else if (name == "Tessary") {
    touch(stem + ".map", "map\n");
    touch(stem + ".new", "new\n");
  } else if (name == "microarray") {
    touch(stem + ".mout", "mout\n");
    touch(stem + ".eft", "eft\n");
    touch("gene.tmp", "x");
  }
  std::cerr << "\n Please Press Alt+F4 to Close This Screen.\n";
  return 0;
}
