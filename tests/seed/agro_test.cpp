// Facts about fit_cov_seed_agro, the covariances between seed traits and agronomic traits: the
// component model of seed designs, the report against a plain dense double-precision computation of
// the same MINQUE form on the whole data and every jackknife sample, the identities that follow from
// pairing a seed trait with itself, and the refusal of bad inputs.
#include <gtest/gtest.h>

#include <fcntl.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cmath>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <functional>
#include <map>
#include <sstream>
#include <stdexcept>
#include <string>
#include <vector>

#include "analyses/seed/agro.h"
#include "analyses/seed/components.h"
#include "tests/common/jackknife.h"
#include "tests/seed/fixture.h"

namespace verdane {
namespace {

namespace fs = std::filesystem;
using namespace seedtest;

// One finished program run. The status stays -1 for a process that a signal ended, so a crash
// cannot be taken for the refusal status 1 that the bad-input tests expect.
struct Result {
  int status = -1;
  std::string out, err;
};

// A file that cannot be opened gives an empty string and no error. A test that compares a file
// before and after a run would therefore also pass if the file were missing both times.
std::string read_file(const fs::path& path) {
  std::ifstream in(path, std::ios::binary);
  std::stringstream s;
  s << in.rdbuf();
  return s.str();
}

// Runs a program as a child process inside `dir` and collects its two output streams from the
// files .stdout and .stderr there, which each run overwrites. The arguments are taken by value
// because execv wants pointers to characters that may be changed. Status 127 means that the
// directory or the program itself could not be reached.
Result run(const fs::path& dir, const std::string& program, std::vector<std::string> args = {}) {
  const std::string exe = std::string(VERDANE_BIN_DIR) + "/" + program;
  const pid_t pid = fork();
  if (pid == 0) {
    // The directory changes before the files are opened, because .stdout and .stderr are relative
    // names and must land in the case's directory. The program finds its parameter file there too.
    if (chdir(dir.c_str()) != 0) _exit(127);
    // Standard input is empty, so a program that asks a question meets the end of input and does
    // not wait for a keyboard.
    const int in = open("/dev/null", O_RDONLY);
    const int out = open(".stdout", O_WRONLY | O_CREAT | O_TRUNC, 0644);
    const int err = open(".stderr", O_WRONLY | O_CREAT | O_TRUNC, 0644);
    dup2(in, 0);
    dup2(out, 1);
    dup2(err, 2);
    std::vector<char*> argv;
    argv.push_back(const_cast<char*>(exe.c_str()));
    for (std::string& a : args) argv.push_back(a.data());
    argv.push_back(nullptr);
    execv(exe.c_str(), argv.data());
    // _exit and not exit: the child is a copy of the test process, and a normal exit would flush
    // the buffers copied from the parent and run its exit handlers a second time.
    _exit(127);
  }
  int status = 0;
  // The output goes to files and not through pipes, so waiting before reading cannot block on a
  // full pipe.
  waitpid(pid, &status, 0);
  Result r;
  r.status = WIFEXITED(status) ? WEXITSTATUS(status) : -1;
  r.out = read_file(dir / ".stdout");
  r.err = read_file(dir / ".stderr");
  return r;
}

// The process number keeps test programs that run at the same time apart. Within one process the
// same name gives the same path, emptied first, so a loop over cases can reuse it. A test that
// stops at a failed ASSERT returns before its own remove_all and leaves the directory to look at.
fs::path fresh_dir(const std::string& name) {
  const fs::path dir = fs::temp_directory_path() / ("verdane_agro_" + name + "_" + std::to_string(getpid()));
  fs::remove_all(dir);
  fs::create_directories(dir);
  return dir;
}

// ---- A plain dense computation of the seed-agronomic MINQUE(1).

using Matrix = seedtest::DenseMatrix;

Matrix zeros(std::size_t r, std::size_t c) { return dense_zeros(r, c); }
Matrix multiply(const Matrix& a, const Matrix& b) { return dense_multiply(a, b); }
Matrix transpose(const Matrix& a) { return dense_transpose(a); }
Matrix inverse(const Matrix& a) { return dense_inverse(a); }

// The estimates [1..m] on the records `kept` (whole-data numbers, in order): Q = V^-1 - V^-1 X
// (X'V^-1X)^-1 X'V^-1 with V = I + sum_f U_f U_f' and X the environments; the matrix of component i
// is U_i U_i', for a seed effect a with maternal partner b (U_a U_b' + U_b U_a') / 2, and I for the
// residual; S_ij = tr(Q V_i Q V_j), q_i = y1' Q V_i Q y2, theta = S^-1 q.
struct DenseAgro {
  // Both are indexed from 0 while components count from 1: component f stands at f - 1, and the
  // residual is the last entry.
  Matrix Q, S;
  std::vector<Matrix> QV;
};

// Takes any subset of the records, so the whole data and every jackknife sample go through the
// same code. `partner` maps a seed effect to its maternal component, both counted from 1; a
// component that is not a key in it gets the plain form U U'.
DenseAgro dense_agro_system(const DesignFile& d, const std::map<int, int>& partner, const std::vector<int>& kept) {
  const std::size_t n = kept.size();
  // Turns a whole-data record number into its row in this sample. Records left out have no entry,
  // and that is how their design values are dropped below.
  std::map<int, std::size_t> row;
  for (std::size_t i = 0; i < n; ++i) row[kept[i]] = i;
  std::vector<Matrix> U;
  // Runs on across the components without a reset, because column_start is one index over the
  // columns of the whole design: the entries of a column lie from its own start up to the start of
  // the next column.
  int column = 0;
  for (int f = 0; f < d.components; ++f) {
    Matrix u = zeros(n, static_cast<std::size_t>(d.levels[static_cast<std::size_t>(f)]));
    for (int c = 0; c < d.levels[static_cast<std::size_t>(f)]; ++c, ++column)
      for (std::int64_t e = d.column_start[static_cast<std::size_t>(column)]; e < d.column_start[static_cast<std::size_t>(column) + 1]; ++e) {
        // A level whose records are all left out keeps its column, filled with zeros. It adds
        // nothing to U U', and the levels of paired components still line up.
        const auto at = row.find(d.entry_record[static_cast<std::size_t>(e)]);
        if (at != row.end()) u[at->second][static_cast<std::size_t>(c)] = d.entry_value[static_cast<std::size_t>(e)];
      }
    U.push_back(u);
  }
  Matrix V = zeros(n, n);
  // The identity is the residual part with weight 1. It also makes V positive definite, so V can
  // be inverted even when design columns are zero or depend on each other.
  for (std::size_t i = 0; i < n; ++i) V[i][i] = 1.0;
  // Each component enters V with weight 1 through its own U U'. The covariance between a seed
  // effect and its maternal partner is not part of V; it appears only in the component matrices
  // further down.
  for (const Matrix& u : U) {
    const Matrix uu = multiply(u, transpose(u));
    for (std::size_t i = 0; i < n; ++i)
      for (std::size_t k = 0; k < n; ++k) V[i][k] += uu[i][k];
  }
  const Matrix Vi = inverse(V);
  Matrix X = zeros(n, static_cast<std::size_t>(d.environments));
  for (std::size_t i = 0; i < n; ++i) {
    // Finds the environment from the record number, with `last` as the final record of environment
    // e. With 20 records in each of two environments, record 25 is above 20, so e becomes 1 and
    // `last` 40. This needs the records to be numbered environment by environment.
    int e = 0, last = d.environment_records[0];
    while (kept[i] > last) last += d.environment_records[static_cast<std::size_t>(++e)];
    X[i][static_cast<std::size_t>(e)] = 1.0;
  }
  const Matrix ViX = multiply(Vi, X);
  // X'V^-1X is singular if an environment has no record left in the sample, since its column of X
  // is then zero. A jackknife block must therefore never cover a whole environment.
  const Matrix correction = multiply(multiply(ViX, inverse(multiply(transpose(X), ViX))), transpose(ViX));
  // Subtracting the correction gives Q X = 0: whatever is constant within an environment vanishes
  // from Q y. The tests that shift a trait by a constant rest on this.
  Matrix Q = Vi;
  for (std::size_t i = 0; i < n; ++i)
    for (std::size_t k = 0; k < n; ++k) Q[i][k] -= correction[i][k];
  std::vector<Matrix> QV;
  for (int f = 1; f <= d.components; ++f) {
    const auto p = partner.find(f);
    Matrix v;
    if (p == partner.end()) {
      v = multiply(U[static_cast<std::size_t>(f - 1)], transpose(U[static_cast<std::size_t>(f - 1)]));
    } else {
      // The product needs the two components to have the same number of levels, with column c of
      // both standing for the same level. It is not symmetric by itself, so the average with its
      // transpose is taken.
      const Matrix ab = multiply(U[static_cast<std::size_t>(f - 1)], transpose(U[static_cast<std::size_t>(p->second - 1)]));
      v = zeros(n, n);
      for (std::size_t i = 0; i < n; ++i)
        for (std::size_t k = 0; k < n; ++k) v[i][k] = 0.5 * (ab[i][k] + ab[k][i]);
    }
    QV.push_back(multiply(Q, v));
  }
  // The residual's matrix is the identity, so Q times it is Q itself.
  QV.push_back(Q);
  const std::size_t m = QV.size();
  // The trace of a product is the sum of A[a][b] B[b][a], which avoids forming the product for
  // each pair of components. S is symmetric, but both halves are computed in full.
  Matrix S = zeros(m, m);
  for (std::size_t i = 0; i < m; ++i)
    for (std::size_t j = 0; j < m; ++j)
      for (std::size_t a = 0; a < n; ++a)
        for (std::size_t b = 0; b < n; ++b) S[i][j] += QV[i][a][b] * QV[j][b][a];
  return {Q, S, QV};
}

// Stops before S is inverted, so it also serves a confounded design, where S is singular and
// dense_agro has no solution to give.
Matrix dense_agro_matrix(const DesignFile& d, const std::map<int, int>& partner, const std::vector<int>& kept) {
  return dense_agro_system(d, partner, kept).S;
}

// The trait vectors are indexed by whole-data record number from 1, whatever the sample, and
// `kept` picks the values out. The result is indexed by component from 1, with entry 0 left at
// zero. The estimates carry no multipliers yet; dense_jackknife applies them.
std::vector<double> dense_agro(const DesignFile& d, const std::map<int, int>& partner, const std::vector<int>& kept,
                               const std::vector<double>& y1, const std::vector<double>& y2) {
  const DenseAgro sys = dense_agro_system(d, partner, kept);
  const Matrix& Q = sys.Q;
  const Matrix& S = sys.S;
  const std::vector<Matrix>& QV = sys.QV;
  const std::size_t n = kept.size(), m = QV.size();
  // Q y2 is the same for every component, so it is formed once, and q_i becomes y1' (Q V_i) (Q
  // y2), with two vector products per component.
  std::vector<double> Qy2(n, 0.0);
  for (std::size_t i = 0; i < n; ++i)
    for (std::size_t k = 0; k < n; ++k) Qy2[i] += Q[i][k] * y2[static_cast<std::size_t>(kept[k])];
  std::vector<double> q(m, 0.0);
  for (std::size_t i = 0; i < m; ++i)
    for (std::size_t a = 0; a < n; ++a) {
      double r = 0.0;
      for (std::size_t b = 0; b < n; ++b) r += QV[i][a][b] * Qy2[b];
      q[i] += y1[static_cast<std::size_t>(kept[a])] * r;
    }
  const Matrix Si = inverse(S);
  std::vector<double> theta(m + 1, 0.0);
  for (std::size_t i = 0; i < m; ++i)
    for (std::size_t k = 0; k < m; ++k) theta[i + 1] += Si[i][k] * q[k];
  return theta;
}

// The numbers of one report line "<label>, estimate, S.E., p, mark" of the section of a pair.
struct Row {
  // The fields start as NaN because a comparison with NaN fails in EXPECT_NEAR, so a number that
  // was not printed cannot pass by accident. `testable` says that a S.E. was printed.
  double estimate = NAN, se = NAN, p = NAN;
  bool testable = false;
};

// Returns the text from the pair's heading up to the next heading or the end of the report, or an
// empty string if the pair is absent. The colon and line break in the heading keep Trait1 from
// matching a longer name such as Trait10.
std::string section(const std::string& report, const std::string& a, const std::string& b) {
  const std::string head = "\n Covariances Between " + a + " & " + b + ":\n";
  const std::size_t at = report.find(head);
  if (at == std::string::npos) return "";
  const std::size_t end = report.find("\n Covariances Between ", at + head.size());
  return report.substr(at, end == std::string::npos ? std::string::npos : end - at);
}

// Reads the first line that begins with the label followed by a comma and a space, so "Cov 1" does
// not match a line for "Cov 10". For "Cov 1, 2.5, 0.5, 0.01, *" the fields start at position 7 and
// are 2.5, 0.5, 0.01 and the mark. A missing line is a test failure and returns NaNs.
Row row(const std::string& text, const std::string& label) {
  std::istringstream in(text);
  std::string line;
  Row r;
  while (std::getline(in, line)) {
    if (line.rfind(label + ", ", 0) != 0) continue;
    std::vector<std::string> fields;
    std::size_t at = label.size() + 2;
    // The test is <= so that a separator at the very end of the line still yields its last, empty
    // field.
    while (at <= line.size()) {
      const std::size_t end = line.find(", ", at);
      fields.push_back(line.substr(at, end == std::string::npos ? std::string::npos : end - at));
      if (end == std::string::npos) break;
      at = end + 2;
    }
    // std::stod throws on a word such as "confounded", so this reader suits lines that carry an
    // estimate; report_lines copes with the worded ones.
    if (!fields.empty() && !fields[0].empty()) r.estimate = std::stod(fields[0]);
    if (fields.size() > 1 && !fields[1].empty()) {
      r.se = std::stod(fields[1]);
      r.testable = true;
    }
    if (fields.size() > 2 && !fields[2].empty()) r.p = std::stod(fields[2]);
    return r;
  }
  ADD_FAILURE() << "no line " << label;
  return r;
}

// ---- The component model.


seed::AgroComponents agro_of(const DesignFile& d) {
  // The multipliers, pairs and labels come from the library code that is under test. The dense
  // check below takes them as given and is independent only in the estimates and their S.E.s, so
  // the table in the next test is what guards the model itself.
  return seed::agro_components(seed::seed_components(d, 0, {}, 0, "x"), 0, "x");
}

// The slots count from 1 to K, and the list keeps their order, so the comparison in the test also
// fixes the order.
std::vector<std::pair<int, int>> slots_of(const seed::AgroComponents& ac) {
  std::vector<std::pair<int, int>> s;
  for (int k = 1; k <= ac.slots.K(); ++k) s.emplace_back(ac.slots.a(k), ac.slots.b(k));
  return s;
}

// Each row gives the level counts of a design and the model expected from them. A slot pairs a
// seed effect with a maternal component of the same level count: in the first row, component 1
// with 3 levels goes with component 6, also 3, and component 2 with component 7, both with 6.
TEST(SeedAgroComponents, EachSeedEffectCarriesItsCovarianceWithItsMaternalPartner) {
  struct Case {
    const char* name;
    std::vector<int> levels;
    int E, code, block;
    float first;
    std::vector<std::pair<int, int>> slots;
    // Written without the unused entry 0, which is why the loop compares with c[i + 1]. In the
    // rows with blocks the next to last multiplier is 0 for the block, and the last is 1 for the
    // residual.
    std::vector<float> c;  // [1..m]
    // Only a few labels per row are checked. The spaces at the start or end of some of them are
    // part of the expected text.
    std::map<int, std::string> labels;
  };
  const std::vector<Case> cases = {
      // Three-part set with cytoplasm, one environment: embryo and endosperm with the maternal effects.
      {"GoGeCGm", {3, 6, 3, 6, 3, 3, 6, 4}, 1, 1, 1, 0.1f, {{1, 6}, {2, 7}, {3, 6}, {4, 7}},
       {2, 0.5, 3, 1, 1, 2, 1, 0, 1}, {{1, "Ao/Am"}, {4, "De/Dm"}, {5, "Cytoplasm"}, {6, "Maternal Add."}, {9, " Residual"}}},
      // The same over two environments: F = 15.
      {"GoGeCGm E2", {3, 6, 3, 6, 3, 3, 6, 6, 12, 6, 12, 6, 6, 12, 4}, 2, 1, 1, 0.1f,
       {{1, 6}, {2, 7}, {3, 6}, {4, 7}, {8, 13}, {9, 14}, {10, 13}, {11, 14}},
       {2, 0.5, 3, 1, 1, 2, 1, 2, 0.5, 3, 1, 1, 2, 1, 0, 1},
       {{8, " AoE/AmE"}, {12, "Cytoplasm Dom.×Env."}, {14, "Maternal Dom.×Env."}}},
      // GoGeGm without cytoplasm and without blocks.
      {"GoGeGm", {3, 6, 3, 6, 3, 6}, 1, 0, 0, 0.1f, {{1, 5}, {2, 6}, {3, 5}, {4, 6}}, {2, 0.5, 3, 1, 2, 1, 1},
       {{5, "Maternal Add."}}},
      // Direct-maternal with sex-linkage (component 3 has more levels than component 1).
      {"sex-linked", {3, 6, 6, 3, 6, 4}, 1, 1, 1, 0.1f, {{1, 4}, {2, 5}}, {2, 0.5, 1, 4, 1, 0, 1},
       {{1, "A/Am"}, {3, "Sex-Linkage "}, {5, "Maternal Dominance"}}},
      // Direct-maternal, triploid coefficients in component 1, two environments (k = 6).
      {"triploid E2", {3, 6, 3, 3, 6, 6, 12, 6, 6, 12, 4}, 2, 1, 1, 3.0f, {{1, 4}, {2, 5}, {6, 9}, {7, 10}},
       {3, 1, 1, 2, 1, 3, 1, 1, 2, 1, 0, 1},
       {{3, "Cytoplasm "}, {6, "AE/AmE"}, {8, "Cyto × Env."}, {9, "M Add. × Env."}}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const seed::AgroComponents ac = agro_of(levels_design(c.levels, c.E, c.code, c.block, c.first));
    // The residual is added to the design's components: 8 level counts give m = 9, and 15 give m =
    // 16.
    EXPECT_EQ(ac.m, static_cast<int>(c.levels.size()) + 1);
    EXPECT_EQ(slots_of(ac), c.slots);
    ASSERT_EQ(ac.c.size(), c.c.size() + 1);
    for (std::size_t i = 0; i < c.c.size(); ++i) EXPECT_EQ(ac.c[i + 1], c.c[i]) << i + 1;
    for (const auto& [i, label] : c.labels) EXPECT_EQ(ac.label[static_cast<std::size_t>(i)].en, label) << i;
  }
}

// Traits count from 0 here. With 2 seed traits out of 5, traits 0 and 1 each meet traits 2, 3 and
// 4, which makes six pairs. The sections of the report follow the same order, as the test of the
// identities checks.
TEST(SeedAgroComponents, PairsAreSeedTraitMajor) {
  const std::vector<std::pair<int, int>> want = {{0, 2}, {0, 3}, {0, 4}, {1, 2}, {1, 3}, {1, 4}};
  EXPECT_EQ(seed::agro_trait_pairs(2, 5), want);
}

// ---- The program.

// The jackknife of the dense estimates of one pair: the whole data's estimates and the plain
// jackknife S.E.s of their pseudo-values, of the components [1..m], then the genotypic [m+1] and
// phenotypic [m+2] totals.
struct Expected {
  // Both are indexed by component from 1, with a zero in front, and run up to m + 2.
  std::vector<double> estimate, se;
};

// Splits the records into g = N / J blocks of J neighbours and leaves out one block per sample:
// with J = 13, sample 2 omits records 14 to 26. If J does not divide N, the records after the last
// full block stay in every sample.
Expected dense_jackknife(const Fixture& fx, const seed::AgroComponents& ac, int J, const std::vector<double>& y1,
                         const std::vector<double>& y2) {
  std::map<int, int> partner;
  for (int k = 1; k <= ac.slots.K(); ++k) partner[ac.slots.a(k)] = ac.slots.b(k);
  const int N = fx.design.records, g = N / J, m = ac.m;
  std::vector<int> all;
  for (int r = 1; r <= N; ++r) all.push_back(r);
  const std::vector<double> whole = dense_agro(fx.design, partner, all, y1, y2);
  std::vector<std::vector<double>> pseudo(static_cast<std::size_t>(m) + 3);
  for (int l = 1; l <= g; ++l) {
    std::vector<int> kept;
    for (int r = 1; r <= N; ++r)
      if (r < (l - 1) * J + 1 || r > l * J) kept.push_back(r);
    std::vector<double> t;
    // The sample number is added because a design that is estimable on the whole data can become
    // singular once a block is left out, and the bare message would not tell which one.
    try {
      t = dense_agro(fx.design, partner, kept, y1, y2);
    } catch (const std::exception& e) {
      throw std::runtime_error(std::string(e.what()) + " in sample " + std::to_string(l));
    }
    double total = 0.0, residual = 0.0;
    for (int k = 1; k <= m; ++k) {
      const double c = ac.c[static_cast<std::size_t>(k)];
      // The pseudo-value g * whole - (g - 1) * sample, times the multiplier. With g = 4, a
      // whole-data value of 2, a sample value of 1.5 and a multiplier of 1 it is 8 - 4.5 = 3.5.
      const double v = g * whole[static_cast<std::size_t>(k)] * c - (g - 1) * t[static_cast<std::size_t>(k)] * c;
      pseudo[static_cast<std::size_t>(k)].push_back(v);
      total += v;
      if (k == m) residual = v;
    }
    // The totals are summed within each sample before their S.E. is taken, so the S.E. of a total
    // accounts for how the components vary together. Adding up the components' own S.E.s would
    // not.
    pseudo[static_cast<std::size_t>(m) + 1].push_back(total - residual);
    pseudo[static_cast<std::size_t>(m) + 2].push_back(total);
  }
  Expected e;
  double total = 0.0;
  e.estimate.push_back(0.0);
  for (int k = 1; k <= m; ++k) {
    // The estimate is the whole-data value times its multiplier, not the mean of the
    // pseudo-values; the samples contribute to the S.E. alone.
    e.estimate.push_back(whole[static_cast<std::size_t>(k)] * ac.c[static_cast<std::size_t>(k)]);
    total += e.estimate.back();
  }
  e.estimate.push_back(total - e.estimate[static_cast<std::size_t>(m)]);
  e.estimate.push_back(total);
  // The entry for index 0 never receives a pseudo-value, so it gets a plain 0 and the positions
  // stay in step with the components.
  for (const std::vector<double>& v : pseudo) e.se.push_back(v.empty() ? 0.0 : test_support::jackknife_se(v));
  return e;
}

// Moves a trait from the 0-based record list to the 1-based record numbers of the design, leaving
// entry 0 unused; `t` counts from 0.
std::vector<double> trait(const Fixture& fx, int t) {
  std::vector<double> y(fx.records.size() + 1, 0.0);
  for (std::size_t r = 0; r < fx.records.size(); ++r) y[r + 1] = fx.records[r].y[static_cast<std::size_t>(t)];
  return y;
}

// Seed traits Y and Z; agronomic traits Y itself, Y + Z and 2Y + 5 (traits 1..5).
Fixture identity_fixture(const std::vector<Comp>& model, int code, int parents = 4, int environments = 1) {
  std::vector<Record> records = diallel_records(parents, environments, 2, 2, 17, 4);
  for (Record& r : records) {
    const float y = r.y[0], z = r.y[1];
    // The sums are rounded to float, so the identities between these traits hold to a small
    // tolerance and not exactly.
    r.y = {y, z, y, y + z, 2.0f * y + 5.0f};
  }
  return build_fixture(records, model, code, 5);
}

TEST(SeedAgroProgram, CovariancesAgreeWithADenseComputationOfTheSameMinque) {
  struct Case {
    const char* name;
    std::vector<Comp> model;
    int code, parents, environments, J;
    double tolerance;  // relative to the largest printed value
  };
  const Case cases[] = {{"GoCGm2n", {Ao, Do, Cy, Am, Dm}, 1, 4, 1, 13, 1e-6},
                        {"direct and maternal", {Ao, Do, Am, Dm}, 0, 4, 1, 13, 1e-6},
                        {"GoCGm2n over two environments", {Ao, Do, Cy, Am, Dm}, 1, 3, 2, 12, 1e-6}};
  for (const Case& mc : cases) {
    SCOPED_TRACE(mc.name);
    const fs::path dir = fresh_dir("dense");
    const Fixture fx = identity_fixture(mc.model, mc.code, mc.parents, mc.environments);
    const int J = mc.J;
    // The last argument is the number of seed traits: with 2, traits 1 and 2 are seed traits and
    // the remaining three are agronomic.
    write_fixture(dir, fx, J, 0, 1, 2);
    const std::string dat_before = read_file(dir / "seed.DAT");
    const Result r = run(dir, "fit_cov_seed_agro");
    ASSERT_EQ(r.status, 0) << r.err;
    EXPECT_EQ(read_file(dir / "seed.DAT"), dat_before);
    // The work files must be gone after a successful run as well as after a refused one.
    EXPECT_FALSE(fs::exists(dir / "MATAGR.uq2"));
    EXPECT_FALSE(fs::exists(dir / "MATAGR.uq3"));
    const std::string report = read_file(dir / "seed.COV");
    const seed::AgroComponents ac = agro_of(fx.design);
    const int m = ac.m, g = fx.design.records / J;
    EXPECT_NE(report.find("Degree of freedom = , " + std::to_string(g - 1) + "\n"), std::string::npos);
    // (seed trait, agronomic trait) sections checked against the dense jackknife: Y with itself, Z with Y.
    for (const auto& [a, b] : std::vector<std::pair<int, int>>{{0, 2}, {1, 2}}) {
      SCOPED_TRACE("pair " + std::to_string(a + 1) + " & " + std::to_string(b + 1));
      const Expected e = dense_jackknife(fx, ac, J, trait(fx, a), trait(fx, b));
      const std::string text = section(report, fx.trait_names[static_cast<std::size_t>(a)], fx.trait_names[static_cast<std::size_t>(b)]);
      ASSERT_FALSE(text.empty());
      double scale = 0.0, se_scale = 0.0;
      for (std::size_t k = 1; k < e.estimate.size(); ++k) {
        // The tolerance follows the largest value of the section, because a component close to
        // zero carries rounding error on the scale of the large ones and would fail a check
        // relative to itself.
        scale = std::max(scale, std::fabs(e.estimate[k]));
        se_scale = std::max(se_scale, e.se[k]);
      }
      int lines = 0;
      for (int k = 1; k <= m + 2; ++k) {
        const std::size_t uk = static_cast<std::size_t>(k);
        // A multiplier of 0 marks the block, which has no covariance line in the report.
        if (k <= m && ac.c[uk] == 0.0f) continue;
        // After the components, k = m + 1 reads "Cov 1", the genotypic total, and k = m + 2 reads
        // "Cov 2", the phenotypic one.
        const std::string label = k <= m ? ac.label[uk].en + " Cov" : "Cov " + std::to_string(k - m);
        const Row got = row(text, label);
        // The report prints six significant digits: half a unit of the last one on top.
        EXPECT_NEAR(got.estimate, e.estimate[uk], mc.tolerance * scale + 5e-6 * std::fabs(e.estimate[uk])) << label;
        ASSERT_TRUE(got.testable) << label;
        EXPECT_NEAR(got.se, e.se[uk], mc.tolerance * se_scale + 5e-6 * e.se[uk]) << label;
        // The p-value of the printed estimate over the printed S.E., two-tailed.
        const double p = test_support::t_test_p(got.estimate, got.se, g - 1, true);
        EXPECT_NEAR(got.p, p, 6e-3 * p + 1e-6) << label;
        ++lines;
      }
      EXPECT_EQ(lines, m + 1);  // every component but the block, and the two totals
    }
    fs::remove_all(dir);
  }
}

TEST(SeedAgroProgram, CovariancesAreLinearInTheAgronomicTraitAndSymmetricInThePair) {
  const fs::path dir = fresh_dir("identities");
  const Fixture fx = identity_fixture({Ao, Do, Cy, Am, Dm}, 1);
  write_fixture(dir, fx, 13, 0, 0, 2);
  const Result r = run(dir, "fit_cov_seed_agro");
  ASSERT_EQ(r.status, 0) << r.err;
  const std::string report = read_file(dir / "seed.COV");
  // Six sections, seed trait by seed trait, in the order of the agronomic traits.
  std::size_t at = 0;
  for (const char* a : {"Trait1", "Trait2"})
    for (const char* b : {"Trait3", "Trait4", "Trait5"}) {
      const std::size_t next = report.find(std::string("\n Covariances Between ") + a + " & " + b + ":\n", at);
      ASSERT_NE(next, std::string::npos) << a << " & " << b;
      // Each search starts behind the heading just found, so a heading that is present but out of
      // order fails. After the sixth one, `at` also serves to show that no further section
      // follows.
      at = next + 1;
    }
  EXPECT_EQ(report.find("\n Covariances Between ", at), std::string::npos);
  const std::string yy = section(report, "Trait1", "Trait3"), zy = section(report, "Trait2", "Trait3"),
                    y_sum = section(report, "Trait1", "Trait4"), y_twice = section(report, "Trait1", "Trait5");
  const seed::AgroComponents ac = agro_of(fx.design);
  double scale = 0.0;
  std::vector<std::string> labels;
  for (int k = 1; k <= ac.m; ++k)
    if (ac.c[static_cast<std::size_t>(k)] != 0.0f) labels.push_back(ac.label[static_cast<std::size_t>(k)].en + " Cov");
  labels.push_back("Cov 1");
  labels.push_back("Cov 2");
  // One scale, taken from the covariances of Y with itself, serves all the labels, so that small
  // components are not held to a relative error of their own.
  for (const std::string& l : labels) scale = std::max(scale, std::fabs(row(yy, l).estimate));
  for (const std::string& l : labels) {
    SCOPED_TRACE(l);
    // cov(Y, Y + Z) = cov(Y, Y) + cov(Z, Y): the estimator is bilinear and symmetric.
    EXPECT_NEAR(row(y_sum, l).estimate, row(yy, l).estimate + row(zy, l).estimate, 1e-4 * scale);
    // cov(Y, 2Y + 5) = 2 cov(Y, Y): the environment means are swept out, and the S.E. doubles too.
    EXPECT_NEAR(row(y_twice, l).estimate, 2.0 * row(yy, l).estimate, 1e-4 * scale);
    EXPECT_NEAR(row(y_twice, l).se, 2.0 * row(yy, l).se, 1e-4 * std::max(1.0, 2.0 * row(yy, l).se));
  }
  EXPECT_EQ(report.find(", nan"), std::string::npos);
  EXPECT_EQ(report.find(", -nan"), std::string::npos);
  EXPECT_EQ(report.find(", inf"), std::string::npos);
  EXPECT_EQ(report.find(", -inf"), std::string::npos);
  // The Chinese report: the same numbers under the Chinese headings.
  const Result zh = run(dir, "fit_cov_seed_agro", {"c"});
  // This run replaces seed.COV, which has the same name in both languages; the English text was
  // read into `report` before it.
  ASSERT_EQ(zh.status, 0) << zh.err;
  const std::string chinese = read_file(dir / "seed.COV");
  EXPECT_NE(chinese.find(" 协方差分析结果 < Trait1 和 Trait3 >\n"), std::string::npos);
  EXPECT_NE(chinese.find("直接/母体加性 Cov, "), std::string::npos);
  fs::remove_all(dir);
}

// The data file with every trait value times `scale` printed exactly (17 digits) plus `shift`.
std::string exact_data_text(const Fixture& fx, double shift, double scale = 1.0) {
  std::ostringstream s;
  s.precision(17);
  s << "Year  Female  Male  Cross  Block";
  for (const std::string& n : fx.trait_names) s << "  " << n;
  s << "\n";
  for (const Record& r : fx.records) {
    s << r.e << "  " << r.f << "  " << r.m << "  " << r.code << "  " << r.block;
    // The product and the shift are formed in double. A float near 1e5 has a spacing of 1/128, so
    // adding the shift in float would already round off part of the differences between records.
    for (float v : r.y) s << "  " << static_cast<double>(v) * scale + shift;
    s << "\n";
  }
  return s.str();
}

// The lines "<label>, estimate, S.E., p, mark" of a report: label -> (estimate, S.E., mark).
struct Line {
  // `rest` holds the word printed in place of an estimate, or the mark after the p-value, so the
  // two reports can be compared on what they say as well as on their numbers.
  double estimate = NAN, se = NAN;
  std::string rest;
};
// Keys are the section heading, a bar and the label, since the same labels return in each section.
// Lines before the first heading, lines without a comma and space, and the column headings with
// "Estimates" are passed over.
std::map<std::string, Line> report_lines(const std::string& report) {
  std::map<std::string, Line> lines;
  std::istringstream in(report);
  std::string line, section;
  while (std::getline(in, line)) {
    if (line.rfind(" Covariances Between ", 0) == 0) section = line;
    const std::size_t comma = line.find(", ");
    if (comma == std::string::npos || section.empty() || line.find("Estimates") != std::string::npos) continue;
    Line l;
    std::vector<std::string> fields;
    for (std::size_t at = comma + 2;;) {
      const std::size_t end = line.find(", ", at);
      fields.push_back(line.substr(at, end == std::string::npos ? std::string::npos : end - at));
      if (end == std::string::npos) break;
      at = end + 2;
    }
    char* end = nullptr;
    if (!fields.empty()) {
      // strtod leaves `end` at the start when there is no number. For "confounded, , , " the
      // estimate is then NaN, `rest` is "confounded", and the three empty fields add nothing.
      l.estimate = std::strtod(fields[0].c_str(), &end);
      if (end == fields[0].c_str()) l.estimate = NAN, l.rest = fields[0];
    }
    if (fields.size() > 1 && !fields[1].empty()) {
      l.se = std::strtod(fields[1].c_str(), &end);
      if (end == fields[1].c_str()) ADD_FAILURE() << line;
    }
    if (fields.size() > 3) l.rest += fields[3];
    lines[section + "|" + line.substr(0, comma)] = l;
  }
  return lines;
}

TEST(SeedAgroProgram, AddingOneHundredThousandToEveryTraitChangesNoEstimateSEOrMark) {
  struct Case {
    const char* name;
    std::vector<Comp> model;
    int code;
  };
  const Case cases[] = {{"GoCGm2n", {Ao, Do, Cy, Am, Dm}, 1}, {"GoGeCGm, confounded", {Ao, Do, Ae, De, Cy, Am, Dm}, 1}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const fs::path dir = fresh_dir("shift");
    const Fixture fx = identity_fixture(c.model, c.code);
    write_fixture(dir, fx, 13, 0, 0, 2);
    // Values with a standard deviation of about 100 (yields in kg/ha): at 1e5 their 6 significant
    // digits still resolve every component, so the resolution rule prints the same.
    std::map<std::string, Line> lines[2];
    for (int k = 0; k < 2; ++k) {
      // Only the data file is replaced, and the design and the parameters stay those of the
      // fixture. The stream is a temporary, so the file is written out and closed before the
      // program starts.
      std::ofstream(dir / "seed.txt", std::ios::binary) << exact_data_text(fx, k == 0 ? 0.0 : 1e5, 100.0);
      const Result r = run(dir, "fit_cov_seed_agro");
      ASSERT_EQ(r.status, 0) << r.err;
      lines[k] = report_lines(read_file(dir / "seed.COV"));
    }
    ASSERT_EQ(lines[0].size(), lines[1].size());
    // Guards the loops below: if the reader recognised no lines, both maps would be empty and the
    // comparisons would pass without checking anything.
    ASSERT_GT(lines[0].size(), 20u);
    std::map<std::string, double> largest;
    for (const auto& [key, l] : lines[0])
      if (std::isfinite(l.estimate)) {
        const std::string section = key.substr(0, key.find('|'));
        largest[section] = std::max(largest[section], std::fabs(l.estimate));
      }
    for (const auto& [key, a] : lines[0]) {
      SCOPED_TRACE(key);
      ASSERT_EQ(lines[1].count(key), 1u);
      const Line& b = lines[1].at(key);
      EXPECT_EQ(a.rest, b.rest);  // the mark, or "confounded" / "not estimable"
      // A worded line has no numbers to compare, so it is settled by the text comparison above.
      if (!std::isfinite(a.estimate)) continue;
      // The bound is relative to the largest estimate of the same section, while the S.E. on the
      // next line is held to a share of its own size.
      EXPECT_NEAR(b.estimate, a.estimate, 1e-6 * largest[key.substr(0, key.find('|'))]);
      if (std::isfinite(a.se)) EXPECT_NEAR(b.se, a.se, 1e-4 * a.se);
    }
    fs::remove_all(dir);
  }
}

TEST(SeedAgroProgram, ConfoundedCovariancesAreNamedAndTheirEstimableSumPrinted) {
  // Embryo, endosperm and maternal effects: the endosperm additive columns are the embryo's plus
  // half the maternal additive ones, so (U_Ae U_Am' + U_Am U_Ae')/2 = (U_Ao U_Am' + U_Am U_Ao')/2 +
  // U_Am U_Am'/2: the dense MINQUE matrix has the null vector e(Ao/Am) - e(Ae/Am) + e(Am)/2, and the
  // multiplied sum 2 Ao/Am + 3 Ae/Am + 2 Am is orthogonal to it.
  const fs::path dir = fresh_dir("confounded");
  const Fixture fx = identity_fixture({Ao, Do, Ae, De, Cy, Am, Dm}, 1);
  write_fixture(dir, fx, 13, 0, 0, 2);
  const Result r = run(dir, "fit_cov_seed_agro");
  ASSERT_EQ(r.status, 0) << r.err;
  const std::string report = read_file(dir / "seed.COV");
  const std::string yy = section(report, "Trait1", "Trait3");
  for (const char* label : {"Ao/Am", "Ae/Am", "Maternal Add."})
    EXPECT_NE(yy.find(std::string(label) + " Cov, confounded, , , \n"), std::string::npos) << label << "\n" << yy;
  EXPECT_NE(yy.find("Components That Cannot Be Told Apart In This Design"), std::string::npos);
  const std::size_t group = yy.find("Confounded Group 1: ");
  ASSERT_NE(group, std::string::npos);
  // Cuts out the single line of the group, so a label elsewhere in the section cannot satisfy the
  // check.
  const std::string names = yy.substr(group, yy.find('\n', group) - group);
  for (const char* label : {"Ao/Am", "Ae/Am", "Maternal Add."}) EXPECT_NE(names.find(label), std::string::npos) << names;
  // The group's multiplied sum is estimable and printed with a test.
  const std::size_t sum = yy.find("Sum(");
  ASSERT_NE(sum, std::string::npos);
  EXPECT_EQ(yy.find("not estimable", sum), std::string::npos) << yy;
  EXPECT_NE(yy.find("Cov 2, "), std::string::npos);
  EXPECT_EQ(report.find(", nan"), std::string::npos);
  EXPECT_EQ(report.find(", inf"), std::string::npos);

  // The dependence in the dense matrix of the same form.
  const seed::AgroComponents ac = agro_of(fx.design);
  std::map<int, int> partner;
  for (int k = 1; k <= ac.slots.K(); ++k) partner[ac.slots.a(k)] = ac.slots.b(k);
  const int n = fx.design.records;
  std::vector<int> all;
  for (int o = 1; o <= n; ++o) all.push_back(o);
  const Matrix S = dense_agro_matrix(fx.design, partner, all);
  // The direction in which S should vanish. The multipliers of these three components are 2, 3 and
  // 2, and 2 * 1 - 3 * 1 + 2 * 0.5 = 0, so moving along w leaves the multiplied sum unchanged.
  // That is why the sum can be estimated while its parts cannot.
  std::vector<double> w(S.size(), 0.0);
  w[0] = 1.0, w[2] = -1.0, w[5] = 0.5;  // Ao/Am (1), Ae/Am (3), Maternal Add. (6)
  // `off` is the largest entry of S w and `size` the largest diagonal entry of S. Their ratio
  // tells a true null vector from one that is merely small because of the units of the data.
  double size = 0.0, off = 0.0;
  for (std::size_t i = 0; i < S.size(); ++i) {
    double v = 0.0;
    for (std::size_t j = 0; j < S.size(); ++j) v += S[i][j] * w[j];
    off = std::max(off, std::fabs(v));
    size = std::max(size, std::fabs(S[i][i]));
  }
  EXPECT_LT(off, 1e-9 * size);
  fs::remove_all(dir);
}

TEST(SeedAgroProgram, AnAgronomicTraitThatDoesNotVaryHasNoCovariances) {
  // Trait 5 is the constant 7 plus 6-digit rounding of nothing: its pairs print the no-variation
  // line and no estimate, mark or total; the other pairs are estimated.
  const fs::path dir = fresh_dir("constant");
  Fixture fx = identity_fixture({Ao, Do, Cy, Am, Dm}, 1);
  for (Record& r : fx.records) r.y[4] = 7.0f;
  write_fixture(dir, fx, 13, 0, 0, 2);
  const Result r = run(dir, "fit_cov_seed_agro");
  ASSERT_EQ(r.status, 0) << r.err;
  const std::string report = read_file(dir / "seed.COV");
  for (const char* a : {"Trait1", "Trait2"}) {
    const std::string constant = section(report, a, "Trait5");
    EXPECT_NE(constant.find("Trait Trait5 does not vary beyond the environment means"), std::string::npos) << constant;
    EXPECT_EQ(constant.find("Cov 2, "), std::string::npos) << constant;
    EXPECT_EQ(constant.find(" S"), std::string::npos) << constant;
    // The pair with Trait3 comes from the same run and shows that one constant trait does not stop
    // the others from being estimated.
    EXPECT_NE(section(report, a, "Trait3").find("Cov 2, "), std::string::npos);
  }
  fs::remove_all(dir);
}

// `spoil` receives the directory and the fixture, so a case can delete or rewrite a single file,
// or build another design and write the whole fixture again.
struct BadCase {
  const char* name;
  const char* message;
  std::function<void(const fs::path&, Fixture&)> spoil;  // after the fixture is written
};

TEST(SeedAgroProgram, BadInputsExitOneWithAMessageLeaveNoReportAndKeepTheTraitFile) {
  // The fixture has three traits. A last argument of 0 therefore leaves no seed trait and 3 leaves
  // no agronomic one, while a jackknife number equal to the record count gives a single sample.
  const std::vector<BadCase> cases = {
      {"embryo and endosperm only", "has no maternal components",
       [](const fs::path& d, Fixture& fx) {
         fx = build_fixture(fx.records, {Ao, Do, Ae, De}, 2, 3);
         write_fixture(d, fx, 4, 0, 0, 1);
       }},
      {"short data file", "is missing",
       [](const fs::path& d, Fixture& fx) {
         Fixture shorter = fx;
         // The data file loses its last record while the design file still describes the full set,
         // so the two no longer agree.
         shorter.records.pop_back();
         std::ofstream(d / "seed.txt", std::ios::binary) << data_text(shorter);
       }},
      {"missing data file", "Can't Open This Data File", [](const fs::path& d, Fixture&) { fs::remove(d / "seed.txt"); }},
      {"missing design file", "Can't Open *.mat File", [](const fs::path& d, Fixture&) { fs::remove(d / "seed.MAT"); }},
      {"missing parameter file", "Can't Open Parameter File", [](const fs::path& d, Fixture&) { fs::remove(d / "model1.txt"); }},
      {"short parameter file", "line 9",
       [](const fs::path& d, Fixture&) {
         const std::string data = (d / "seed.txt").string();
         // Writes eight lines, from the data path to the second data path, so the reader fails on
         // the ninth, and the expected message names that line.
         std::ofstream(d / "model1.txt") << data << "\n1\n1\n4\n0\n0\n0\n" << data << "\n";
       }},
      {"no seed trait", "no pair of a seed trait and an agronomic trait",
       [](const fs::path& d, Fixture& fx) { write_fixture(d, fx, 4, 0, 0, 0); }},
      {"no agronomic trait", "no pair of a seed trait and an agronomic trait",
       [](const fs::path& d, Fixture& fx) { write_fixture(d, fx, 4, 0, 0, 3); }},
      {"jackknife number 0", "jackknife number 0", [](const fs::path& d, Fixture& fx) { write_fixture(d, fx, 0, 0, 0, 1); }},
      {"fewer than two samples", "jackknife samples",
       [](const fs::path& d, Fixture& fx) { write_fixture(d, fx, static_cast<int>(fx.records.size()), 0, 0, 1); }},
      {"maternal dominance without the crosses", "cannot be paired level by level",
       [](const fs::path& d, Fixture& fx) {
         // Dropping the records with a code above 1 changes the levels of the dominance effects,
         // so the seed and maternal dominance columns no longer match one to one.
         std::vector<Record> kept;
         for (const Record& r : fx.records)
           if (r.code <= 1) kept.push_back(r);
         fx = build_fixture(kept, {Ao, Do, Cy, Am, Dm}, 1, 3);
         write_fixture(d, fx, 4, 0, 0, 1);
       }},
  };
  for (const BadCase& bc : cases) {
    SCOPED_TRACE(bc.name);
    const fs::path dir = fresh_dir("bad");
    std::vector<Record> records = diallel_records(3, 1, 2, 3, 3, 2);
    Fixture fx = build_fixture(records, {Ao, Do, Cy, Am, Dm}, 1, 3);
    write_fixture(dir, fx, 4, 0, 0, 1);
    bc.spoil(dir, fx);
    // Read after the case is spoiled, because some cases write the whole fixture again; what
    // counts is that the run itself leaves the trait file alone.
    const std::string dat_before = read_file(dir / "seed.DAT");
    const Result r = run(dir, "fit_cov_seed_agro");
    EXPECT_EQ(r.status, 1) << r.err;
    EXPECT_NE(r.err.find(bc.message), std::string::npos) << r.err;
    EXPECT_FALSE(fs::exists(dir / "seed.COV"));
    // Searches for parts of names and not whole ones, so a temporary that carries the report's
    // name with something added is found too.
    for (const auto& entry : fs::directory_iterator(dir)) {
      EXPECT_EQ(entry.path().filename().string().find("seed.COV"), std::string::npos) << entry.path();
      EXPECT_EQ(entry.path().filename().string().find("MATAGR"), std::string::npos) << entry.path();
    }
    EXPECT_EQ(read_file(dir / "seed.DAT"), dat_before);
    fs::remove_all(dir);
  }
}

// Runs each generator and then the covariance program in one directory, as a user would: both read
// the same model1.txt, and the second works on the design file left by the first.
TEST(SeedAgroChains, TheShippedExampleRunsAfterTheSeedGeneratorsAndNamesWhatIsConfounded) {
  for (const char* generator : {"gen_seed_diploid_cyt_mat", "gen_seed_triploid_cyt_mat", "gen_seed_emb_end_mat",
                                "gen_seed_emb_end_cyt_mat", "gen_seed_emb_end"}) {
    SCOPED_TRACE(generator);
    const fs::path dir = fresh_dir("chain");
    fs::copy_file(fs::path(VERDANE_EXAMPLES_DIR) / "seedagro.txt", dir / "seedagro.bak");
    const std::string data = (dir / "seedagro.bak").string();
    std::ofstream(dir / "model1.txt") << data << "\n1\n1\n3\n0\n0\n1\n" << data << "\n2\n1\n";
    ASSERT_EQ(run(dir, generator).status, 0);
    const Result r = run(dir, "fit_cov_seed_agro");
    // This generator's design has no maternal effects, so there is nothing to pair the seed
    // effects with, and a refusal without a report is the correct outcome.
    if (std::string(generator) == "gen_seed_emb_end") {
      EXPECT_EQ(r.status, 1);
      EXPECT_NE(r.err.find("has no maternal components"), std::string::npos) << r.err;
      EXPECT_FALSE(fs::exists(dir / "seedagro.COV"));
      fs::remove_all(dir);
      continue;
    }
    ASSERT_EQ(r.status, 0) << r.err;
    const std::string report = read_file(dir / "seedagro.COV");
    // With endosperm effects (the triploid generator's design too) the endosperm additive columns
    // are the embryo's plus half the maternal ones: the covariances carried by them and the
    // maternal additive are named.
    if (std::string(generator) != "gen_seed_diploid_cyt_mat") {
      EXPECT_NE(report.find("Ae/Am Cov, confounded"), std::string::npos) << report;
      EXPECT_NE(report.find("Confounded Group 1: "), std::string::npos) << report;
    } else {
      EXPECT_EQ(report.find("confounded"), std::string::npos) << report;
    }
    // Two seed traits against two agronomic traits make the four sections expected below.
    std::size_t sections = 0;
    for (std::size_t at = report.find("\n Covariances Between "); at != std::string::npos;
         at = report.find("\n Covariances Between ", at + 1))
      ++sections;
    EXPECT_EQ(sections, 4u);
    EXPECT_NE(report.find("\n Covariances Between Weight & Height:\n"), std::string::npos);
    EXPECT_NE(report.find("Cov 2, "), std::string::npos);
    EXPECT_EQ(report.find(", nan"), std::string::npos);
    EXPECT_EQ(report.find(", -nan"), std::string::npos);
    EXPECT_EQ(report.find(", inf"), std::string::npos);
    EXPECT_EQ(report.find(", -inf"), std::string::npos);
    fs::remove_all(dir);
  }
}

}  // namespace
}  // namespace verdane
