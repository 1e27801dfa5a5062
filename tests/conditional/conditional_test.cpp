// Facts about the conditional data programs: the five spellings of the conditional data file, the
// conditional values of a small diallel against a dense double-precision computation written here
// from the definition y(t|k) = y_t - C_tk V_k^-1 (y_k - environment mean), their exact properties
// for linearly related traits, and the refusal of bad inputs.
#include <gtest/gtest.h>

#include <fcntl.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <array>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <functional>
#include <future>
#include <map>
#include <random>
#include <sstream>
#include <string>
#include <vector>

#include "analyses/common/conditional_data.h"
#include "analyses/common/handover.h"
#include "analyses/conditional/conditional_file.h"
#include "analyses/conditional/frame.h"
#include "mixedmodel/design_file.h"
#include "mixedmodel/sparse_design.h"
#include "platform/lines.h"
#include "tests/common/dense.h"
#include "tests/common/dense_minque.h"
#include "tests/common/files.h"
#include "tests/common/jackknife.h"
#include "tests/common/reports.h"
#include "tests/common/run.h"

namespace verdane {
namespace {

namespace fs = std::filesystem;
using conditional::ConditionalContent;
using conditional::Writer;

// ---- The file layouts, written out by hand.

TEST(ConditionalFileTest, EveryWriterSpellsTheFileItsOwnWay) {
  ConditionalContent c;
  c.design_names = {"Env", "Blk", "Geno"};
  c.codes = {{1, 2, 3}, {4, 5, 6}};
  c.first_name = "H1";
  c.first_values = {1.5, -2.0};
  c.pairs.push_back({"H2", "H1", {0.25, 1e-7}});
  struct Case {
    Writer writer;
    std::string expected;
  };
  const Case cases[] = {
      {Writer::seed_final,
       "Year  Female  Male  Cross  Block  H1 H2|H1 \n1  2  3  1.5  0.25  \n4  5  6  -2  1e-07  \n"},
      {Writer::seed_step,
       "Year  Female  Male  Cross  Block  H1 H2|H1 \n1  2  3  1.5  0.25  \n4  5  6  -2  1e-07  \n"},
      {Writer::diallel_step,
       "Year\tFemale\tMale\tCross\tBlock\tH1\tH2|H1\t\n1\t2\t3\t1.5\t0.25\t\n4\t5\t6\t-2\t1e-07\t\n"},
      {Writer::qtl_step, "Env\tBlk\tGeno\tH1\tH2|H1\t  ;\n1\t2\t3\t1.5\t0.25\t  ;\n4\t5\t6\t-2\t1e-07\t  ;\n"},
      {Writer::qtl_final, "Env Blk Geno H1 H2|H1  ;\n1  2  3  1.5  0.25   ;\n4  5  6  -2  1e-07   ;\n"},
  };
  for (const Case& k : cases)
    EXPECT_EQ(conditional::conditional_file_text(conditional::conditional_layout(k.writer), c), k.expected)
        << static_cast<int>(k.writer);
  EXPECT_EQ(conditional::conditional_layout(Writer::seed_final).extension, ".COF");
  EXPECT_EQ(conditional::conditional_layout(Writer::qtl_step).extension, ".COS");
  EXPECT_EQ(conditional::conditional_layout(Writer::diallel_final).extension, ".COF");
}

TEST(ConditionalFileTest, AnimalDataCarryTheSexNameAndPairlessFilesKeepTheFirstColumn) {
  ConditionalContent c;
  c.codes = {{1, 1, 2, 1, 1, 2}};
  c.first_name = "W";
  c.first_values = {3.0};
  EXPECT_EQ(conditional::conditional_file_text(conditional::conditional_layout(Writer::diallel_step), c),
            "Year\tFemale\tMale\tCross\tBlock\tSex  W\t\n1\t1\t2\t1\t1\t2\t3\t\n");
  EXPECT_TRUE(analysis::is_conditional_file("/a.b/x.cos"));
  EXPECT_TRUE(analysis::is_conditional_file("x.COF"));
  EXPECT_FALSE(analysis::is_conditional_file("x.COS.txt"));
}

// ---- Whole programs.

using Result = test_support::RunResult;
using test_support::read_file;
using test_support::write_file;

Result run(const fs::path& dir, const std::string& program, const std::string& input = "") {
  return test_support::run_program(std::string(VERDANE_BIN_DIR) + "/" + program, {}, dir, input);
}

// A small diallel: 3 parents with F1s and reciprocals, 2 environments x 2 blocks (36 records).
// Each trait value is made by `trait` from (environment, female, male, block, base), where base
// is a fixed random genetic-plus-noise value of the record.
struct Record {
  int env, female, male, block;
  double base, other;
  double strong;  // every genetic, interaction and block effect clearly present
};

std::vector<Record> small_diallel(unsigned seed = 20261213) {
  std::mt19937 rng(seed);
  std::normal_distribution<double> normal(0.0, 1.0);
  std::vector<double> gca = {0, 3.0 * normal(rng), 3.0 * normal(rng), 3.0 * normal(rng)};
  auto effects = [&](int n, double sd) {
    std::vector<double> v(static_cast<std::size_t>(n));
    for (double& x : v) x = sd * normal(rng);
    return v;
  };
  const std::vector<double> add = effects(4, 4.0), dom = effects(16, 3.0), add_env = effects(12, 2.0),
                            dom_env = effects(48, 2.0), block = effects(7, 2.0);
  std::vector<Record> records;
  for (int e = 1; e <= 2; ++e)
    for (int b = 1; b <= 2; ++b)
      for (int f = 1; f <= 3; ++f)
        for (int m = 1; m <= 3; ++m) {
          const double sca = f == m ? 0.0 : 1.5 * normal(rng);
          const int fm = std::min(f, m) * 4 + std::max(f, m);
          const double strong = 30.0 + 5.0 * e + add[f] + add[m] + dom[fm] + add_env[e * 4 + f] +
                                add_env[e * 4 + m] + dom_env[e * 16 + fm] + block[e * 2 + b] + 0.5 * normal(rng);
          records.push_back({e, f, m, b, 40.0 + 5.0 * e + gca[f] + gca[m] + sca + normal(rng) + 0.5 * b,
                             10.0 + 2.0 * gca[f] + normal(rng), strong});
        }
  return records;
}

std::string data_text(const std::vector<Record>& records, const std::vector<std::string>& names,
                      const std::function<std::vector<double>(const Record&)>& traits) {
  std::ostringstream out;
  out << "Env  Female  Male  Generation  Block";
  for (const std::string& n : names) out << "  " << n;
  out << "\n";
  out.precision(9);
  for (const Record& r : records) {
    out << r.env << "  " << r.female << "  " << r.male << "  " << (r.female == r.male ? 0 : 1) << "  " << r.block;
    for (double v : traits(r)) out << "  " << v;
    out << "\n";
  }
  return out.str();
}

// ---- Dense double-precision reference.

using test_support::identity;
using test_support::inverse;
using test_support::Matrix;
using test_support::multiply;

std::vector<double> times(const Matrix& a, const std::vector<double>& x) {
  std::vector<double> y(a.size(), 0.0);
  for (std::size_t i = 0; i < a.size(); ++i)
    for (std::size_t j = 0; j < x.size(); ++j) y[i] += a[i][j] * x[j];
  return y;
}

double dot(const std::vector<double>& a, const std::vector<double>& b) {
  double s = 0;
  for (std::size_t i = 0; i < a.size(); ++i) s += a[i] * b[i];
  return s;
}

// The symmetric eigenvalues and vectors of a (cyclic Jacobi): a = V diag(values) V'.
void symmetric_eigen(Matrix a, std::vector<double>& values, Matrix& vectors) {
  const int n = static_cast<int>(a.size());
  vectors = identity(n);
  for (int sweep = 0; sweep < 100; ++sweep) {
    double off = 0;
    for (int i = 0; i < n; ++i)
      for (int j = i + 1; j < n; ++j) off += a[i][j] * a[i][j];
    if (off < 1e-30) break;
    for (int p = 0; p < n; ++p)
      for (int q = p + 1; q < n; ++q) {
        if (std::fabs(a[p][q]) < 1e-300) continue;
        const double theta = (a[q][q] - a[p][p]) / (2.0 * a[p][q]);
        const double t = (theta >= 0 ? 1.0 : -1.0) / (std::fabs(theta) + std::sqrt(theta * theta + 1.0));
        const double c = 1.0 / std::sqrt(t * t + 1.0), sn = t * c;
        for (int k = 0; k < n; ++k) {
          const double akp = a[k][p], akq = a[k][q];
          a[k][p] = c * akp - sn * akq;
          a[k][q] = sn * akp + c * akq;
        }
        for (int k = 0; k < n; ++k) {
          const double apk = a[p][k], aqk = a[q][k];
          a[p][k] = c * apk - sn * aqk;
          a[q][k] = sn * apk + c * aqk;
        }
        for (int k = 0; k < n; ++k) {
          const double vkp = vectors[k][p], vkq = vectors[k][q];
          vectors[k][p] = c * vkp - sn * vkq;
          vectors[k][q] = sn * vkp + c * vkq;
        }
      }
  }
  values.resize(static_cast<std::size_t>(n));
  for (int i = 0; i < n; ++i) values[static_cast<std::size_t>(i)] = a[i][i];
}

// The generalized inverse of a symmetric positive semi-definite matrix a: with D = diag(a)^-1/2,
// D (DaD)^+ D, where the Moore-Penrose inverse of DaD drops the eigenvalues below `relative` of
// the largest. It solves a x = b by the solution of least norm in the coordinates scaled by the
// diagonal. `confounded` (if given) marks the rows that a dropped direction involves.
Matrix scaled_pseudo_inverse(const Matrix& a, double relative, std::vector<bool>* confounded = nullptr) {
  const std::size_t n = a.size();
  std::vector<double> d(n, 0.0);
  for (std::size_t i = 0; i < n; ++i) d[i] = a[i][i] > 0.0 ? 1.0 / std::sqrt(a[i][i]) : 0.0;
  Matrix b = a;
  for (std::size_t i = 0; i < n; ++i)
    for (std::size_t j = 0; j < n; ++j) b[i][j] *= d[i] * d[j];
  std::vector<double> values;
  Matrix vectors;
  symmetric_eigen(b, values, vectors);
  double largest = 0;
  for (double v : values) largest = std::max(largest, v);
  Matrix out(n, std::vector<double>(n, 0.0));
  std::vector<double> involved(n, 0.0);
  for (std::size_t k = 0; k < n; ++k) {
    if (values[k] < relative * largest) {
      for (std::size_t i = 0; i < n; ++i) involved[i] += vectors[i][k] * vectors[i][k];
      continue;
    }
    for (std::size_t i = 0; i < n; ++i)
      for (std::size_t j = 0; j < n; ++j) out[i][j] += d[i] * vectors[i][k] * vectors[j][k] / values[k] * d[j];
  }
  if (confounded) {
    confounded->assign(n, false);
    for (std::size_t i = 0; i < n; ++i) (*confounded)[i] = involved[i] > 1e-6;
  }
  return out;
}

struct Dense {
  int N = 0, R = 0;
  std::vector<Matrix> Vf;          // U_f U_f' per factor, then U_a U_b' + U_b U_a' per covariance pair
  std::vector<std::vector<int>> env;  // records (0-based) of each environment
  Matrix Q;                        // MINQUE(1) projection
  bool generalised = false;        // solve the MINQUE equations by the scaled generalized inverse

  // pairs: the covariance components as (factor a, factor b), level l of a with level l of b.
  explicit Dense(const fs::path& design_path, const std::vector<std::pair<int, int>>& pairs = {}) {
    const DesignFile file = read_design_file(design_path.string());
    SparseDesign d;
    load_sparse_design(file, d);
    N = d.N;
    R = d.R();
    auto cross = [&](int fa, int fb) {
      Matrix v(static_cast<std::size_t>(N), std::vector<double>(static_cast<std::size_t>(N), 0.0));
      for (int l = 0; l <= d.last_col(fa) - d.first_col(fa); ++l)
        for (const DesignEntry& a : d.columns[static_cast<std::size_t>(d.first_col(fa) + l)])
          for (const DesignEntry& b : d.columns[static_cast<std::size_t>(d.first_col(fb) + l)])
            v[a.obs - 1][b.obs - 1] += static_cast<double>(a.coef) * b.coef;
      return v;
    };
    for (int f = 1; f <= R; ++f) Vf.push_back(cross(f, f));
    for (const auto& [a, b] : pairs) {
      Matrix v = cross(a, b);
      const Matrix w = cross(b, a);
      for (int i = 0; i < N; ++i)
        for (int j = 0; j < N; ++j) v[i][j] += w[i][j];
      Vf.push_back(v);
    }
    int start = 0;
    for (int e = 1; e <= d.E(); ++e) {
      std::vector<int> rec;
      for (int i = 0; i < d.nE[static_cast<std::size_t>(e)]; ++i) rec.push_back(start + i);
      start += d.nE[static_cast<std::size_t>(e)];
      env.push_back(rec);
    }
    Matrix V = variance({}, 1.0);
    const Matrix Vi = inverse(V);
    const int E = static_cast<int>(env.size());
    Matrix X(static_cast<std::size_t>(N), std::vector<double>(static_cast<std::size_t>(E), 0.0));
    for (int e = 0; e < E; ++e)
      for (int i : env[static_cast<std::size_t>(e)]) X[i][e] = 1.0;
    Matrix Xt(static_cast<std::size_t>(E), std::vector<double>(static_cast<std::size_t>(N)));
    for (int i = 0; i < N; ++i)
      for (int e = 0; e < E; ++e) Xt[e][i] = X[i][e];
    const Matrix ViX = multiply(Vi, X);
    const Matrix middle = inverse(multiply(Xt, ViX));
    const Matrix correction = multiply(multiply(ViX, middle), multiply(Xt, Vi));
    Q = Vi;
    for (int i = 0; i < N; ++i)
      for (int j = 0; j < N; ++j) Q[i][j] -= correction[i][j];
  }

  // Components other than the residual.
  int C() const { return static_cast<int>(Vf.size()); }

  // theta_m I + sum_c theta_c V_c (every factor 1 and every covariance 0 when theta is empty).
  Matrix variance(const std::vector<double>& theta, double residual) const {
    Matrix V = identity(N, residual);
    for (int f = 0; f < C(); ++f) {
      const double w = theta.empty() ? (f < R ? 1.0 : 0.0) : theta[static_cast<std::size_t>(f)];
      for (int i = 0; i < N; ++i)
        for (int j = 0; j < N; ++j) V[i][j] += w * Vf[f][i][j];
    }
    return V;
  }

  // MINQUE(1) estimates [0..C] (residual last) of the pair (y1, y2).
  std::vector<double> estimates(const std::vector<double>& y1, const std::vector<double>& y2) const {
    const int m = C() + 1;
    std::vector<Matrix> QV;
    for (int f = 0; f < C(); ++f) QV.push_back(multiply(Q, Vf[f]));
    QV.push_back(Q);
    Matrix S(static_cast<std::size_t>(m), std::vector<double>(static_cast<std::size_t>(m), 0.0));
    for (int a = 0; a < m; ++a)
      for (int b = 0; b < m; ++b) {
        double tr = 0;
        for (int i = 0; i < N; ++i)
          for (int j = 0; j < N; ++j) tr += QV[a][i][j] * QV[b][j][i];
        S[a][b] = tr;
      }
    const std::vector<double> Qy1 = times(Q, y1), Qy2 = times(Q, y2);
    std::vector<double> q(static_cast<std::size_t>(m));
    for (int f = 0; f < C(); ++f) q[f] = dot(Qy1, times(Vf[f], Qy2));
    q[C()] = dot(Qy1, Qy2);
    return times(generalised ? scaled_pseudo_inverse(S, 1e-10) : inverse(S), q);
  }

  // The components (residual last) that the MINQUE equations cannot tell apart.
  std::vector<bool> confounded() const {
    const int m = C() + 1;
    std::vector<Matrix> QV;
    for (int f = 0; f < C(); ++f) QV.push_back(multiply(Q, Vf[f]));
    QV.push_back(Q);
    Matrix S(static_cast<std::size_t>(m), std::vector<double>(static_cast<std::size_t>(m), 0.0));
    for (int a = 0; a < m; ++a)
      for (int b = 0; b < m; ++b)
        for (int i = 0; i < N; ++i)
          for (int j = 0; j < N; ++j) S[a][b] += QV[a][i][j] * QV[b][j][i];
    std::vector<bool> out;
    scaled_pseudo_inverse(S, 1e-10, &out);
    return out;
  }

  // y_t - (sum_f phi_f V_f + phi_m I) V^-1 (y_k - environment mean).
  std::vector<double> conditional(const std::vector<double>& yk, const std::vector<double>& yt,
                                  const std::vector<double>& theta, const std::vector<double>& phi) const {
    std::vector<double> centred = yk;
    for (const std::vector<int>& rec : env) {
      double mean = 0;
      for (int i : rec) mean += yk[i];
      mean /= static_cast<double>(rec.size());
      for (int i : rec) centred[i] -= mean;
    }
    const std::vector<double> x = times(inverse(variance(theta, theta[C()])), centred);
    const std::vector<double> d = times(variance(phi, phi[C()]), x);
    std::vector<double> out(yt.size());
    for (std::size_t i = 0; i < yt.size(); ++i) out[i] = yt[i] - d[i];
    return out;
  }
};

// The value columns of a conditional file (tab-separated, header first), column name -> values.
struct Columns {
  std::vector<std::string> names;
  std::vector<std::vector<double>> values;  // per column
};

Columns read_columns(const fs::path& path, int design_columns) {
  std::istringstream in(read_file(path));
  std::string line;
  Columns c;
  std::getline(in, line);
  std::istringstream header(line);
  std::string word;
  int count = 0;
  while (header >> word)
    if (++count > design_columns && word != ";") c.names.push_back(word);
  c.values.resize(c.names.size());
  while (std::getline(in, line)) {
    std::istringstream fields(line);
    for (int i = 0; i < design_columns; ++i) fields >> word;
    for (auto& column : c.values) {
      double v = 0;
      fields >> v;
      column.push_back(v);
    }
  }
  return c;
}

class ConditionalRunTest : public ::testing::Test {
 protected:
  void SetUp() override {
    dir_ = test_support::make_temp_dir("conditional_test_");
  }
  void TearDown() override {
    if (!HasFailure()) fs::remove_all(dir_);
  }

  // Generator (AD model with blocks) and then the conditional program with step h.
  Result chain(const std::string& data, const std::string& program, int step = 1) {
    write_file(dir_ / "data.txt", data);
    const std::string path = (dir_ / "data.txt").string();
    write_file(dir_ / "model1.txt", path + "\n1\n0\n1\n1\n" + std::to_string(step) + "\n" + path + "\n0\n");
    const Result generator = run(dir_, "gen_add_dom");
    EXPECT_EQ(generator.status, 0) << generator.err;
    return run(dir_, program);
  }
  std::vector<double> trait(const std::vector<Record>& records, const std::function<double(const Record&)>& f) {
    std::vector<double> y;
    for (const Record& r : records) y.push_back(f(r));
    return y;
  }

  fs::path dir_;
};

void expect_close(const std::vector<double>& got, const std::vector<double>& want, double relative,
                  const std::string& what) {
  ASSERT_EQ(got.size(), want.size()) << what;
  double scale = 0;
  for (double v : want) scale = std::max(scale, std::fabs(v));
  for (std::size_t i = 0; i < got.size(); ++i)
    EXPECT_NEAR(got[i], want[i], relative * std::max(1.0, scale)) << what << ", record " << i + 1;
}

TEST_F(ConditionalRunTest, StepValuesAgreeWithADenseComputationOfTheDefinition) {
  const std::vector<Record> records = small_diallel();
  auto y1 = [](const Record& r) { return r.base; };
  auto y2 = [](const Record& r) { return r.other + 0.3 * r.base; };
  auto y3 = [](const Record& r) { return r.other * 1.5 - 0.2 * r.base + r.block; };
  const Result r = chain(data_text(records, {"H1", "H2", "H3"}, [&](const Record& x) {
                           return std::vector<double>{y1(x), y2(x), y3(x)};
                         }),
                         "cdn_diallel_step");
  ASSERT_EQ(r.status, 0) << r.err;
  EXPECT_NE(r.out.find("Estimation 1 for H2|H1"), std::string::npos);
  EXPECT_NE(r.out.find("Estimation 2 for H3|H2"), std::string::npos);
  EXPECT_NE(r.err.find("Results Are Stored In File"), std::string::npos);
  EXPECT_FALSE(fs::exists(dir_ / "MATRIX.UQ2"));
  EXPECT_FALSE(fs::exists(dir_ / "MATRIX.UQ4"));
  const Columns c = read_columns(dir_ / "data.COS", 5);
  ASSERT_EQ(c.names, (std::vector<std::string>{"H1", "H2|H1", "H3|H2"}));

  const Dense dense(dir_ / "data.MAT");
  const std::vector<std::function<double(const Record&)>> ys = {y1, y2, y3};
  expect_close(c.values[0], trait(records, y1), 1e-6, "H1");
  for (int k = 1; k <= 2; ++k) {
    const std::vector<double> yk = trait(records, ys[static_cast<std::size_t>(k - 1)]);
    const std::vector<double> yt = trait(records, ys[static_cast<std::size_t>(k)]);
    std::vector<double> theta = dense.estimates(yk, yk);
    for (double& v : theta) v = std::max(v, 0.0);  // the variance pass clips at 0
    ASSERT_GT(theta.back(), 0.0);
    std::vector<double> phi = dense.estimates(yk, yt);
    // The covariance pass has no component where the condition has no variance.
    for (int f = 0; f < dense.C(); ++f)
      if (theta[static_cast<std::size_t>(f)] == 0.0) phi[static_cast<std::size_t>(f)] = 0.0;
    expect_close(c.values[static_cast<std::size_t>(k)], dense.conditional(yk, yt, theta, phi), 1e-4, c.names[k]);
  }
}

TEST_F(ConditionalRunTest, ALinearTargetGivesItsEnvironmentMeanAndShiftsByTheConditionsMean) {
  // The facts hold where no variance estimate of K is clipped at 0: pick such a data set (the
  // design, and so the dense computation, is the same for every seed).
  ASSERT_EQ(chain(data_text(small_diallel(), {"K", "L"}, [](const Record& x) {
                    return std::vector<double>{x.strong, x.other};
                  }),
                  "cdn_diallel_step")
                .status,
            0);
  const Dense dense(dir_ / "data.MAT");
  std::vector<Record> records;
  for (unsigned seed = 1; seed < 200 && records.empty(); ++seed) {
    std::vector<Record> candidate = small_diallel(seed);
    std::vector<double> yk;
    for (const Record& x : candidate) yk.push_back(x.strong);
    const std::vector<double> theta = dense.estimates(yk, yk);
    if (std::all_of(theta.begin(), theta.end(), [](double v) { return v > 0.0; })) records = candidate;
  }
  ASSERT_FALSE(records.empty());
  const double a = 7.0, b = 0.8, c = 0.5;
  auto y1 = [](const Record& r) { return r.strong; };
  auto y2 = [](const Record& r) { return r.other; };
  // The environment means of K (the records of an environment are consecutive).
  std::vector<double> k_mean(records.size());
  for (int e = 1; e <= 2; ++e) {
    double sum = 0;
    int n = 0;
    for (const Record& x : records)
      if (x.env == e) {
        sum += y1(x);
        ++n;
      }
    for (std::size_t i = 0; i < records.size(); ++i)
      if (records[i].env == e) k_mean[i] = sum / n;
  }
  const Result step = chain(data_text(records, {"K", "L"}, [&](const Record& x) {
                              return std::vector<double>{y1(x), a + b * y1(x)};
                            }),
                            "cdn_diallel_step");
  ASSERT_EQ(step.status, 0) << step.err;
  const Columns s = read_columns(dir_ / "data.COS", 5);
  ASSERT_EQ(s.names, (std::vector<std::string>{"K", "L|K"}));
  std::vector<double> l_mean(records.size());
  for (std::size_t i = 0; i < records.size(); ++i) l_mean[i] = a + b * k_mean[i];
  expect_close(s.values[1], l_mean, 1e-4, "L|K");

  // Adding c*K to the target T shifts T|K by c times the environment mean of K.
  const Result final_t = chain(data_text(records, {"K", "T"}, [&](const Record& x) {
                                 return std::vector<double>{y1(x), y2(x)};
                               }),
                               "cdn_diallel_final");
  ASSERT_EQ(final_t.status, 0) << final_t.err;
  const Columns ft = read_columns(dir_ / "data.COF", 5);
  const Result final_tc = chain(data_text(records, {"K", "TC"}, [&](const Record& x) {
                                  return std::vector<double>{y1(x), y2(x) + c * y1(x)};
                                }),
                                "cdn_diallel_final");
  ASSERT_EQ(final_tc.status, 0) << final_tc.err;
  const Columns ftc = read_columns(dir_ / "data.COF", 5);
  std::vector<double> difference(records.size());
  for (std::size_t i = 0; i < records.size(); ++i) difference[i] = ftc.values[1][i] - ft.values[1][i];
  std::vector<double> expected(records.size());
  for (std::size_t i = 0; i < records.size(); ++i) expected[i] = c * k_mean[i];
  expect_close(difference, expected, 1e-4, "TC|K - T|K");
}

TEST_F(ConditionalRunTest, OnlyAConditionWithoutVariationIsLeftOutAndSaysSo) {
  const std::vector<Record> records = small_diallel();
  // Centred traits with a negative association are analysed; a trait constant within each
  // environment conditions nothing and its pair is left out with a message.
  double mean = 0;
  for (const Record& x : records) mean += x.base;
  mean /= static_cast<double>(records.size());
  const Result r = chain(data_text(records, {"C", "N", "Z", "W"}, [&](const Record& x) {
                           return std::vector<double>{x.base - mean, -(x.base - mean) + 0.3 * (x.other - 10.0),
                                                      3.0 * x.env, x.other};
                         }),
                         "cdn_diallel_step");
  ASSERT_EQ(r.status, 0) << r.err;
  EXPECT_NE(r.out.find("Estimation 1 for N|C"), std::string::npos);
  EXPECT_NE(r.out.find("Pair 3 (W|Z) is left out"), std::string::npos) << r.out;
  const Columns c = read_columns(dir_ / "data.COS", 5);
  EXPECT_EQ(c.names, (std::vector<std::string>{"C", "N|C", "Z|N"}));

  // The analysis programs read the file with its own three trait columns (the design declares four).
  const std::string path = (dir_ / "data.txt").string();
  write_file(dir_ / "model1.txt", path + "\n1\n0\n1\n1\n1\n" + (dir_ / "data.COS").string() + "\n0\n");
  const Result var = run(dir_, "fit_var_diallel_cell");
  ASSERT_EQ(var.status, 0) << var.err << var.out;
  const Result cov = run(dir_, "fit_cov_diallel_cell");
  ASSERT_EQ(cov.status, 0) << cov.err << cov.out;
  const std::string report = read_file(dir_ / "data.VAR");
  for (const char* name : {"Trait, N|C", "Trait, Z|N"})
    EXPECT_NE(report.find(name), std::string::npos) << name;
  EXPECT_NE(read_file(dir_ / "data.COV").find("N|C"), std::string::npos);
}

TEST_F(ConditionalRunTest, BadInputsEndWithAMessageAndLeaveNoConditionalFile) {
  const std::vector<Record> records = small_diallel();
  const std::string data = data_text(records, {"H1", "H2"}, [](const Record& x) {
    return std::vector<double>{x.base, x.other};
  });
  struct Case {
    std::string name;
    std::function<void(const fs::path&)> damage;  // after the generator ran
    int step;
    std::string message;
  };
  const std::vector<Case> cases = {
      {"step 0", nullptr, 0, "step number 0 is outside 1 to 1"},
      {"step T", nullptr, 2, "step number 2 is outside 1 to 1"},
      {"no design file", [](const fs::path& d) { fs::remove(d / "data.MAT"); }, 1, "Can't Open *.mat File"},
      {"no parameter file", [](const fs::path& d) { fs::remove(d / "model1.txt"); }, 1, "model1.txt"},
      {"records out of environment order",
       [](const fs::path& d) {
         std::istringstream in(read_file(d / "data.txt"));
         std::vector<std::string> lines;
         std::string line;
         while (std::getline(in, line)) lines.push_back(line);
         std::swap(lines[1], lines[lines.size() - 1]);
         std::string text;
         for (const std::string& l : lines) text += l + "\n";
         write_file(d / "data.txt", text);
       },
       1, "are not where the design file"},
      {"a word for a value",
       [](const fs::path& d) {
         std::string text = read_file(d / "data.txt");
         const std::size_t line2 = text.find('\n', text.find('\n') + 1);
         text.insert(line2, "x");
         write_file(d / "data.txt", text);
       },
       1, "line 2, field 7"},
  };
  for (const Case& k : cases) {
    write_file(dir_ / "data.txt", data);
    const std::string path = (dir_ / "data.txt").string();
    write_file(dir_ / "model1.txt", path + "\n1\n0\n1\n1\n" + std::to_string(k.step) + "\n" + path + "\n0\n");
    ASSERT_EQ(run(dir_, "gen_add_dom").status, 0) << k.name;
    const std::string generated = read_file(dir_ / "data.DAT");
    if (k.damage) k.damage(dir_);
    const Result r = run(dir_, "cdn_diallel_step");
    EXPECT_EQ(r.status, 1) << k.name;
    EXPECT_NE((r.err + r.out).find(k.message), std::string::npos) << k.name << ": " << r.err << r.out;
    EXPECT_FALSE(fs::exists(dir_ / "data.COS")) << k.name;
    EXPECT_FALSE(fs::exists(dir_ / "MATRIX.UQ2")) << k.name;
    if (fs::exists(dir_ / "data.DAT")) {
      EXPECT_EQ(read_file(dir_ / "data.DAT"), generated) << k.name;
    }
  }
}

// ---- The seed programs.

// A small seed experiment in one environment and one block: the parents (generation 0) and their
// crosses in generations 1 to 6 (39 records with 3 parents, 76 with 4), with genetic effects of the parents, the seed's own
// generation and noise in every trait.
struct SeedRecord {
  int female, male, generation;
  double a, b, c;  // three correlated base values
};

std::vector<SeedRecord> small_seed(int parents = 3, unsigned seed = 20261214) {
  std::mt19937 rng(seed);
  std::normal_distribution<double> normal(0.0, 1.0);
  std::vector<double> parent(static_cast<std::size_t>(parents) + 1), maternal(parent.size()), gen(7);
  for (double& x : parent) x = 3.0 * normal(rng);
  for (double& x : maternal) x = 2.0 * normal(rng);
  for (double& x : gen) x = 1.5 * normal(rng);
  std::vector<SeedRecord> records;
  for (int f = 1; f <= parents; ++f)
    for (int m = 1; m <= parents; ++m)
      for (int g = (f == m ? 0 : 1); g <= (f == m ? 0 : 6); ++g) {
        const double genetic = parent[f] + parent[m] + maternal[f] + gen[g] + 0.8 * normal(rng);
        records.push_back({f, m, g, 30.0 + genetic + normal(rng), 12.0 + 0.5 * genetic + maternal[f] + normal(rng),
                           5.0 - 0.7 * genetic + parent[m] + normal(rng)});
      }
  return records;
}

std::string seed_text(const std::vector<SeedRecord>& records, const std::vector<std::string>& names,
                      const std::function<std::vector<double>(const SeedRecord&)>& traits) {
  std::ostringstream out;
  out << "Year  Female  Male  Cross  Block";
  for (const std::string& n : names) out << "  " << n;
  out << "\n";
  out.precision(9);
  for (const SeedRecord& r : records) {
    out << 1 << "  " << r.female << "  " << r.male << "  " << r.generation << "  " << 1;
    for (double v : traits(r)) out << "  " << v;
    out << "\n";
  }
  return out.str();
}

class SeedRunTest : public ConditionalRunTest {
 protected:
  // The seed generator and then the conditional program (parameter file of the seed layout:
  // line 6 the covariance flag, line 7 the step).
  Result seed_chain(const std::string& data, const std::string& generator, const std::string& program,
                    int covariances, int step = 1) {
    write_file(dir_ / "data.txt", data);
    const std::string path = (dir_ / "data.txt").string();
    write_file(dir_ / "model1.txt", path + "\n0\n0\n1\n0\n" + std::to_string(covariances) + "\n" +
                                        std::to_string(step) + "\n" + path + "\n0\n1\n");
    const Result made = run(dir_, generator);
    EXPECT_EQ(made.status, 0) << made.err << made.out;
    return run(dir_, program);
  }
};

TEST_F(SeedRunTest, ValuesWithCovarianceComponentsAgreeWithADenseComputationOfTheDefinition) {
  auto y1 = [](const SeedRecord& r) { return r.a; };
  auto y2 = [](const SeedRecord& r) { return r.b; };
  auto y3 = [](const SeedRecord& r) { return r.c; };
  const std::vector<std::function<double(const SeedRecord&)>> ys = {y1, y2, y3};
  std::vector<SeedRecord> records;
  auto trait_of = [&](int t) {
    std::vector<double> y;
    for (const SeedRecord& r : records) y.push_back(ys[static_cast<std::size_t>(t - 1)](r));
    return y;
  };
  struct Case {
    std::string generator;
    int parents;
    int covariances;
    std::vector<std::pair<int, int>> pairs;  // the model's covariance components
    double tolerance;                        // relative
  };
  // Embryo and endosperm (additive, dominance): A_o-A_e and D_o-D_e. With the maternal effects
  // (six non-block factors in one environment) every pair of the three genetic sources; maternal
  // and embryo effects need four parents to be told apart. The values are computed in double and
  // written with ten significant digits. With three parents the covariances cannot be told from the
  // variances: those components keep the solution of least scaled norm, unclipped, and the run
  // names them.
  const std::vector<Case> cases = {
      {"gen_seed_emb_end", 3, 1, {{1, 3}, {2, 4}}, 2e-5},
      {"gen_seed_emb_end", 3, 0, {}, 2e-5},
      {"gen_seed_emb_end_mat", 4, 1, {{1, 3}, {2, 4}, {1, 5}, {2, 6}, {3, 5}, {4, 6}}, 2e-5},
      {"gen_seed_emb_end_mat", 4, 0, {}, 2e-5},
  };
  for (const Case& k : cases) {
    records = small_seed(k.parents);
    for (const std::string program : {"cdn_seed_step", "cdn_seed_final"}) {
      const std::string what = k.generator + " " + program + " covariances " + std::to_string(k.covariances);
      const Result r = seed_chain(seed_text(records, {"Y1", "Y2", "Y3"}, [&](const SeedRecord& x) {
                                    return std::vector<double>{y1(x), y2(x), y3(x)};
                                  }),
                                  k.generator, program, k.covariances);
      ASSERT_EQ(r.status, 0) << what << r.err << r.out;
      EXPECT_NE(r.err.find("Ul = "), std::string::npos) << what;
      EXPECT_FALSE(fs::exists(dir_ / "MATRIX.UQ2")) << what;
      EXPECT_FALSE(fs::exists(dir_ / "MATRIX.UQ4")) << what;
      const bool step = program == "cdn_seed_step";
      const Columns c = read_columns(dir_ / (step ? "data.COS" : "data.COF"), 5);
      const std::vector<std::pair<int, int>> wanted =
          step ? std::vector<std::pair<int, int>>{{2, 1}, {3, 2}} : std::vector<std::pair<int, int>>{{3, 1}, {3, 2}};
      ASSERT_EQ(c.names.size(), 3u) << what;
      expect_close(c.values[0], trait_of(step ? 1 : 3), 1e-5, what + " first column");  // 6 digits

      Dense dense(dir_ / "data.MAT", k.pairs);
      dense.generalised = true;
      const int R = dense.R;
      const std::vector<bool> confounded = dense.confounded();
      const bool any = std::count(confounded.begin(), confounded.end(), true) > 0;
      EXPECT_EQ(r.out.find("cannot be told apart") != std::string::npos, any) << what << r.out;
      for (std::size_t p = 0; p < wanted.size(); ++p) {
        const auto [t, cond] = wanted[p];
        EXPECT_EQ(c.names[p + 1], "Y" + std::to_string(t) + "|Y" + std::to_string(cond)) << what;
        const std::vector<double> yk = trait_of(cond), yt = trait_of(t);
        std::vector<double> theta = dense.estimates(yk, yk);
        // The variance pass clips factors 1..R-1 at 0 where the design tells them apart; the last
        // factor, the covariances and the residual keep their sign.
        for (int f = 0; f < R - 1; ++f)
          if (!confounded[static_cast<std::size_t>(f)])
            theta[static_cast<std::size_t>(f)] = std::max(theta[static_cast<std::size_t>(f)], 0.0);
        if (theta.back() <= 0.0) {
          double sum = 0;
          for (int f = 0; f < R; ++f) sum += theta[static_cast<std::size_t>(f)];
          theta.back() = 0.0001 * sum;
        }
        ASSERT_GT(theta.back(), 0.0) << what;
        std::vector<double> phi = dense.estimates(yk, yt);
        // A factor variance at or below the condition's resolution (the larger of 1e-6 of its
        // variance about the environment means and 1e-10 of its mean square) is 0.
        double about = 0, squares = 0;
        for (const std::vector<int>& rec : dense.env) {
          double mean = 0;
          for (int i : rec) mean += yk[static_cast<std::size_t>(i)];
          mean /= static_cast<double>(rec.size());
          for (int i : rec) about += (yk[static_cast<std::size_t>(i)] - mean) * (yk[static_cast<std::size_t>(i)] - mean);
        }
        for (double v : yk) squares += v * v;
        const double n_records = static_cast<double>(yk.size());
        const double resolution = std::max(1e-6 * about / (n_records - static_cast<double>(dense.env.size())),
                                           1e-10 * squares / n_records);
        for (int f = 0; f < R; ++f)
          if (std::fabs(theta[static_cast<std::size_t>(f)]) <= resolution) theta[static_cast<std::size_t>(f)] = 0.0;
        // The covariance pass has no component where the condition's variance is 0, and no
        // covariance between factors of which one has no variance.
        for (int f = 0; f < R; ++f)
          if (theta[static_cast<std::size_t>(f)] == 0.0) phi[static_cast<std::size_t>(f)] = 0.0;
        for (std::size_t j = 0; j < k.pairs.size(); ++j) {
          const auto [a, b] = k.pairs[j];
          if (theta[static_cast<std::size_t>(a - 1)] != 0.0 && theta[static_cast<std::size_t>(b - 1)] != 0.0) continue;
          theta[static_cast<std::size_t>(R) + j] = 0.0;
          phi[static_cast<std::size_t>(R) + j] = 0.0;
        }
        expect_close(c.values[p + 1], dense.conditional(yk, yt, theta, phi), k.tolerance, what + " " + c.names[p + 1]);
      }
    }
  }
}

TEST_F(SeedRunTest, ALinearTargetGivesItsEnvironmentMeanWithCovarianceComponents) {
  // With y2 = a + b y1 the covariance estimates are b times the variance estimates, so
  // C V^-1 = b I and y(2|1) = a + b (mean of y1). That needs estimates the variance pass leaves
  // alone (factors 1..R-1 not negative, a positive residual): pick such data with the dense
  // computation.
  const auto values = [](const std::vector<SeedRecord>& records) {
    std::vector<double> y;
    for (const SeedRecord& r : records) y.push_back(r.a);
    return y;
  };
  ASSERT_EQ(seed_chain(seed_text(small_seed(), {"K", "L"}, [](const SeedRecord& x) {
                         return std::vector<double>{x.a, x.b};
                       }),
                       "gen_seed_emb_end", "cdn_seed_step", 1)
                .status,
            0);
  Dense dense(dir_ / "data.MAT", {{1, 3}, {2, 4}});
  dense.generalised = true;
  std::vector<SeedRecord> records;
  for (unsigned seed = 1; seed < 200 && records.empty(); ++seed) {
    std::vector<SeedRecord> candidate = small_seed(3, seed);
    const std::vector<double> theta = dense.estimates(values(candidate), values(candidate));
    bool untouched = theta.back() > 0.0;
    for (int f = 0; f < dense.R - 1; ++f) untouched = untouched && theta[static_cast<std::size_t>(f)] >= 0.0;
    if (untouched) records = candidate;
  }
  ASSERT_FALSE(records.empty());
  const double a = 4.0, b = 1.7;
  const Result r = seed_chain(seed_text(records, {"K", "L"}, [&](const SeedRecord& x) {
                                return std::vector<double>{x.a, a + b * x.a};
                              }),
                              "gen_seed_emb_end", "cdn_seed_step", 1);
  ASSERT_EQ(r.status, 0) << r.err << r.out;
  const Columns c = read_columns(dir_ / "data.COS", 5);
  ASSERT_EQ(c.names, (std::vector<std::string>{"K", "L|K"}));
  double mean = 0;
  for (double v : values(records)) mean += v;
  mean /= static_cast<double>(records.size());
  expect_close(c.values[1], std::vector<double>(records.size(), a + b * mean), 1e-4, "L|K");
}

TEST_F(SeedRunTest, BadInputsEndWithAMessageAndLeaveNoConditionalFile) {
  const std::string data = seed_text(small_seed(), {"Y1", "Y2"}, [](const SeedRecord& x) {
    return std::vector<double>{x.a, x.b};
  });
  struct Case {
    std::string name, program;
    int step;
    std::function<void(const fs::path&)> damage;  // after the generator ran
    std::string message, output;
  };
  const std::vector<Case> cases = {
      {"step 0", "cdn_seed_step", 0, nullptr, "step number 0 is outside 1 to 1", "data.COS"},
      {"step T", "cdn_seed_step", 2, nullptr, "step number 2 is outside 1 to 1", "data.COS"},
      {"covariance flag not a number", "cdn_seed_final", 1,
       [](const fs::path& d) {
         std::string text = read_file(d / "model1.txt");
         std::istringstream in(text);
         std::string line, out;
         for (int i = 1; std::getline(in, line); ++i) out += (i == 6 ? std::string("yes") : line) + "\n";
         write_file(d / "model1.txt", out);
       },
       "covariance flag", "data.COF"},
      {"no design file", "cdn_seed_final", 1, [](const fs::path& d) { fs::remove(d / "data.MAT"); },
       "Can't Open *.mat File", "data.COF"},
      {"no trait in the design", "cdn_seed_final", 1,
       [](const fs::path& d) {
         std::string text = read_file(d / "data.MAT");
         text.replace(0, text.find('\n'), "5,0,");
         write_file(d / "data.MAT", text);
       },
       "declares no trait", "data.COF"},
  };
  for (const Case& k : cases) {
    write_file(dir_ / "data.txt", data);
    const std::string path = (dir_ / "data.txt").string();
    write_file(dir_ / "model1.txt",
               path + "\n0\n0\n1\n0\n1\n" + std::to_string(k.step) + "\n" + path + "\n0\n1\n");
    ASSERT_EQ(run(dir_, "gen_seed_emb_end").status, 0) << k.name;
    if (k.damage) k.damage(dir_);
    const Result r = run(dir_, k.program);
    EXPECT_EQ(r.status, 1) << k.name;
    EXPECT_NE((r.err + r.out).find(k.message), std::string::npos) << k.name << ": " << r.err << r.out;
    EXPECT_FALSE(fs::exists(dir_ / k.output)) << k.name;
    EXPECT_FALSE(fs::exists(dir_ / "MATRIX.UQ2")) << k.name;
  }
}

// The lines of a text file edited in place (line 1 is the header).
void edit_lines(const fs::path& file, const std::function<void(std::vector<std::string>&)>& edit) {
  std::vector<std::string> lines = test_support::lines_of(read_file(file));
  edit(lines);
  std::string text;
  for (const std::string& l : lines) text += l + "\n";
  write_file(file, text);
}

// Every conditional program, after its generator, on data that then gained a copy of their last
// record: the program, whether it reads seed data, and the conditional data file it writes.
struct ExtraRecordCase {
  std::string program;
  bool seed;
  std::string output;
};
const ExtraRecordCase kExtraRecordCases[] = {
    {"cdn_diallel_step", false, "data.COS"},
    {"cdn_diallel_final", false, "data.COF"},
    {"cdn_seed_step", true, "data.COS"},
    {"cdn_seed_final", true, "data.COF"},
};

class ExtraRecordTest : public SeedRunTest {
 protected:
  // The generator and a first run of the program that succeeds; then one record more in the data.
  // Returns the design's record count.
  int add_extra_record(const ExtraRecordCase& k) {
    int records = 0;
    const std::string path = (dir_ / "data.txt").string();
    if (k.seed) {
      const std::vector<SeedRecord> seeds = small_seed();
      records = static_cast<int>(seeds.size());
      write_file(dir_ / "data.txt", seed_text(seeds, {"Y1", "Y2"}, [](const SeedRecord& x) {
        return std::vector<double>{x.a, x.b};
      }));
      write_file(dir_ / "model1.txt", path + "\n0\n0\n1\n0\n0\n1\n" + path + "\n0\n1\n");
      EXPECT_EQ(run(dir_, "gen_seed_emb_end").status, 0);
    } else {
      const std::vector<Record> diallel = small_diallel();
      records = static_cast<int>(diallel.size());
      write_file(dir_ / "data.txt", data_text(diallel, {"H1", "H2"}, [](const Record& x) {
        return std::vector<double>{x.base, x.other};
      }));
      write_file(dir_ / "model1.txt", path + "\n1\n0\n1\n1\n1\n" + path + "\n0\n");
      EXPECT_EQ(run(dir_, "gen_add_dom").status, 0);
    }
    const Result first = run(dir_, k.program);
    EXPECT_EQ(first.status, 0) << first.err;
    EXPECT_TRUE(fs::exists(dir_ / k.output));
    EXPECT_TRUE(fs::exists(analysis::identity_path((dir_ / k.output).string())));
    edit_lines(dir_ / "data.txt", [](std::vector<std::string>& lines) { lines.push_back(lines.back()); });
    return records;
  }
  // The program in the given language ("" or "c").
  Result run_in(const ExtraRecordCase& k, const std::string& language) {
    std::vector<std::string> args;
    if (!language.empty()) args.push_back(language);
    return test_support::run_program(std::string(VERDANE_BIN_DIR) + "/" + k.program, args, dir_);
  }
};

TEST_F(ExtraRecordTest, ARecordBeyondTheDesignIsNamedInEitherLanguage) {
  for (const ExtraRecordCase& k : kExtraRecordCases) {
    const int records = add_extra_record(k);
    for (const std::string language : {"", "c"}) {
      SCOPED_TRACE(k.program + " " + language);
      const Result r = run_in(k, language);
      // The header is line 1, so the extra record is on line records + 2.
      const std::string where = "data.txt" + std::string(language.empty() ? ", line " : " 第 ") +
                                std::to_string(records + 2);
      const std::string what = language.empty()
                                   ? "more records than the " + std::to_string(records) + " that the design file"
                                   : "记录多于规定的 " + std::to_string(records) + " 个 (设计文件 ";
      EXPECT_EQ(r.status, 1) << r.err;
      EXPECT_NE(r.err.find(where), std::string::npos) << r.err;
      EXPECT_NE(r.err.find(what), std::string::npos) << r.err;
      EXPECT_NE(r.err.find((dir_ / "data.MAT").string()), std::string::npos) << r.err;
    }
  }
}

TEST_F(ExtraRecordTest, AFailingRunLeavesNeitherTheConditionalFileNorItsIdentification) {
  for (const ExtraRecordCase& k : kExtraRecordCases) {
    SCOPED_TRACE(k.program);
    add_extra_record(k);
    const Result r = run_in(k, "");
    EXPECT_EQ(r.status, 1) << r.err;
    EXPECT_FALSE(fs::exists(dir_ / k.output));
    EXPECT_FALSE(fs::exists(analysis::identity_path((dir_ / k.output).string())));
  }
}

TEST_F(SeedRunTest, TheSeedAnalysesReadAConditionalFileWithItsOwnTraitCount) {
  // The second trait is constant within each environment, so the pair it conditions is left out:
  // the step file holds two trait columns where the design declares three.
  const std::string data = seed_text(small_seed(), {"Y1", "Z", "Y3"}, [](const SeedRecord& x) {
    return std::vector<double>{x.a, 7.0, x.b};
  });
  write_file(dir_ / "data.txt", data);
  const std::string path = (dir_ / "data.txt").string();
  const std::string cos = (dir_ / "data.COS").string();
  write_file(dir_ / "model1.txt", path + "\n0\n0\n1\n0\n0\n1\n" + cos + "\n0\n1\n");
  ASSERT_EQ(run(dir_, "gen_seed_emb_end").status, 0);
  const Result conditional = run(dir_, "cdn_seed_step");
  ASSERT_EQ(conditional.status, 0) << conditional.err << conditional.out;
  EXPECT_NE(conditional.out.find("(Y3|Z) is left out"), std::string::npos) << conditional.out;
  const Result variance = run(dir_, "fit_var_seed_cell");
  ASSERT_EQ(variance.status, 0) << variance.err << variance.out;
  std::string report = read_file(dir_ / "data.VAR");
  // The report names its own file, in a folder whose random name may hold "Y3".
  const std::string folder = dir_.string();
  for (std::size_t at; (at = report.find(folder)) != std::string::npos;) report.erase(at, folder.size());
  EXPECT_NE(report.find("Y1"), std::string::npos);
  EXPECT_NE(report.find("Z|Y1"), std::string::npos);
  EXPECT_EQ(report.find("Y3"), std::string::npos);
}

// A value on a grid of 1/128: it and the same plus 1e5 are exact in the 4-byte trait file.
double on_grid(double v) { return std::round(v * 128.0) / 128.0; }

// Values written with every digit of a grid value plus 1e5.
std::string exact_text(double v) {
  char number[64];
  std::snprintf(number, sizeof number, "%.10f", v);
  return number;
}

TEST_F(SeedRunTest, AddingAConstantToTheConditionsChangesNoConditionalValue) {
  // The conditions shifted by 1e5, the target not: y_t - C V^-1 (y_k - mean) is the same. The
  // conditions' components (variances of about 1) are far above what their digits leave
  // unresolved, at either level.
  struct Case {
    std::string family, generator, program;
  };
  const std::vector<Case> cases = {{"diallel", "gen_add_dom", "cdn_diallel_final"},
                                   {"seed", "gen_seed_emb_end_mat", "cdn_seed_final"}};
  for (const Case& k : cases) {
    auto values = [&](double shift) {
      std::string text;
      if (k.family == "diallel") {
        text = "Env  Female  Male  Generation  Block  C1  C2  Y\n";
        for (const Record& r : small_diallel())
          text += std::to_string(r.env) + "  " + std::to_string(r.female) + "  " + std::to_string(r.male) + "  " +
                  (r.female == r.male ? "0" : "1") + "  " + std::to_string(r.block) + "  " +
                  exact_text(on_grid(10.0 * r.strong) + shift) + "  " +
                  exact_text(on_grid(10.0 * (r.strong + r.other)) + shift) + "  " + exact_text(on_grid(r.base)) + "\n";
        write_file(dir_ / "data.txt", text);
        const std::string path = (dir_ / "data.txt").string();
        write_file(dir_ / "model1.txt", path + "\n1\n0\n1\n1\n1\n" + path + "\n0\n");
      } else {
        text = "Year  Female  Male  Cross  Block  C1  C2  Y\n";
        for (const SeedRecord& r : small_seed(4))
          text += "1  " + std::to_string(r.female) + "  " + std::to_string(r.male) + "  " + std::to_string(r.generation) +
                  "  1  " + exact_text(on_grid(10.0 * r.a) + shift) + "  " + exact_text(on_grid(10.0 * r.b) + shift) +
                  "  " + exact_text(on_grid(r.c)) + "\n";
        write_file(dir_ / "data.txt", text);
        const std::string path = (dir_ / "data.txt").string();
        write_file(dir_ / "model1.txt", path + "\n0\n0\n1\n0\n1\n1\n" + path + "\n0\n1\n");
      }
      EXPECT_EQ(run(dir_, k.generator).status, 0) << k.family;
      const Result r = run(dir_, k.program);
      EXPECT_EQ(r.status, 0) << k.family << r.err << r.out;
      return read_columns(dir_ / "data.COF", 5);
    };
    const Columns plain = values(0.0), shifted = values(1e5);
    ASSERT_EQ(plain.names, (std::vector<std::string>{"Y", "Y|C1", "Y|C2"})) << k.family;
    ASSERT_EQ(shifted.names, plain.names) << k.family;
    for (std::size_t c = 0; c < plain.values.size(); ++c) {
      ASSERT_EQ(shifted.values[c].size(), plain.values[c].size());
      for (std::size_t i = 0; i < plain.values[c].size(); ++i)
        EXPECT_NEAR(shifted.values[c][i], plain.values[c][i], 1e-5 * std::max(1.0, std::fabs(plain.values[c][i])))
            << k.family << " " << plain.names[c] << " record " << i + 1;
    }
  }
}

// The section of a report that follows "Trait, <name>" up to the next trait's section.
std::string trait_section(const std::string& report, const std::string& name) {
  const std::size_t at = report.find("Trait, " + name + "\n");
  if (at == std::string::npos) return "";
  const std::size_t next = report.find("Trait, ", at + 1);
  return report.substr(at, next == std::string::npos ? std::string::npos : next - at);
}

TEST_F(ConditionalRunTest, AConditionOfSmallVariationFarFromZeroIsAnalysedAndKeepsItsDigits) {
  // K = 1e5 + k with k of a variance well below 1: the digits of the data file resolve it, though
  // it is below 1e-10 of the values' mean square. The conditional values of L given K are those of
  // L given k (a dense double computation of the definition), and the file copies K as typed.
  const std::vector<Record> records = small_diallel();
  auto k = [](const Record& r) { return on_grid(0.1 * r.strong); };
  auto l = [](const Record& r) { return on_grid(r.other + 0.03 * r.strong); };
  std::string text = "Env  Female  Male  Generation  Block  K  L\n";
  std::vector<std::string> typed;
  for (const Record& r : records) {
    typed.push_back(exact_text(1e5 + k(r)));
    text += std::to_string(r.env) + "  " + std::to_string(r.female) + "  " + std::to_string(r.male) + "  " +
            (r.female == r.male ? "0" : "1") + "  " + std::to_string(r.block) + "  " + typed.back() + "  " +
            exact_text(l(r)) + "\n";
  }
  const Result result = chain(text, "cdn_diallel_step");
  ASSERT_EQ(result.status, 0) << result.err;
  EXPECT_NE(result.out.find("Estimation 1 for L|K"), std::string::npos) << result.out;
  const Columns c = read_columns(dir_ / "data.COS", 5);
  ASSERT_EQ(c.names, (std::vector<std::string>{"K", "L|K"}));
  std::istringstream lines(read_file(dir_ / "data.COS"));
  std::string line;
  std::getline(lines, line);
  for (const std::string& value : typed) {
    std::getline(lines, line);
    std::istringstream fields(line);
    std::string field;
    for (int i = 0; i < 6; ++i) fields >> field;
    EXPECT_EQ(field, value);
  }
  const Dense dense(dir_ / "data.MAT");
  const std::vector<double> yk = trait(records, k), yt = trait(records, l);
  std::vector<double> theta = dense.estimates(yk, yk);
  for (double& v : theta) v = std::max(v, 0.0);
  ASSERT_GT(theta.back(), 0.0);
  std::vector<double> phi = dense.estimates(yk, yt);
  for (int f = 0; f < dense.C(); ++f)
    if (theta[static_cast<std::size_t>(f)] == 0.0) phi[static_cast<std::size_t>(f)] = 0.0;
  expect_close(c.values[1], dense.conditional(yk, yt, theta, phi), 1e-6, "L|K");
}

TEST_F(ConditionalRunTest, ATargetThatIsOnlyTheRoundingOfALinearFunctionOfItsConditionHasNothingToTest) {
  // T2 = 3 + 0.5 T1, both written with four decimals (five significant digits: values typed as
  // measured, by their digits): T2|T1 is the rounding of T2 and of T1 and nothing else. The
  // conditional file writes it with ten digits; what it resolves comes from T1 and T2, whose
  // rounding (1e-4, and 0.5 x 1e-4 carried from T1) leaves it a variance of about 1e-9: nothing
  // of it is tested.
  const std::vector<Record> records = small_diallel();
  auto four = [](double v) { return std::round(v * 1e4) / 1e4; };
  auto t1 = [&](const Record& r) { return four(5.0 + 0.37 * r.strong); };
  const Result result = chain(data_text(records, {"T1", "T2"}, [&](const Record& x) {
                                return std::vector<double>{t1(x), four(3.0 + 0.5 * t1(x))};
                              }),
                              "cdn_diallel_step");
  ASSERT_EQ(result.status, 0) << result.err;
  const Columns c = read_columns(dir_ / "data.COS", 5);
  ASSERT_EQ(c.names, (std::vector<std::string>{"T1", "T2|T1"}));
  // Only rounding is left about the environment and block means.
  std::map<std::pair<int, int>, std::pair<double, int>> cell;
  for (std::size_t i = 0; i < records.size(); ++i) {
    auto& [sum, count] = cell[{records[i].env, records[i].block}];
    sum += c.values[1][i];
    ++count;
  }
  double squares = 0;
  for (std::size_t i = 0; i < records.size(); ++i) {
    const auto& [sum, count] = cell[{records[i].env, records[i].block}];
    squares += std::pow(c.values[1][i] - sum / count, 2);
  }
  EXPECT_LT(squares / static_cast<double>(records.size() - cell.size()), 1e-8);
  const std::string path = (dir_ / "data.txt").string();
  write_file(dir_ / "model1.txt", path + "\n1\n0\n1\n1\n1\n" + (dir_ / "data.COS").string() + "\n0\n");
  const Result var = run(dir_, "fit_var_diallel_raw");
  ASSERT_EQ(var.status, 0) << var.err << var.out;
  const std::string section = trait_section(read_file(dir_ / "data.VAR"), "T2|T1");
  ASSERT_FALSE(section.empty());
  for (const char* mark : {"S*", "S+", "S "})
    EXPECT_EQ(section.find(mark), std::string::npos) << mark << "\n" << section;
  // Either the trait does not vary beyond its sources' rounding, or its residual and phenotypic
  // variance are printed as 0 and not tested.
  if (section.find("does not vary") == std::string::npos) {
    for (const char* line : {"Residual", "Var(Pheno.)"}) {
      const std::size_t at = section.find(line);
      ASSERT_NE(at, std::string::npos) << line << "\n" << section;
      const std::string text = section.substr(at, section.find('\n', at) - at);
      EXPECT_NE(text.find(", 0,"), std::string::npos) << text;
    }
  }
}

TEST_F(ConditionalRunTest, ATargetThatIsOnlyABlockEffectIsItsOwnConditionalValueAndDoesNotVary) {
  // B is an environment and block effect and nothing else: it shares no variation with K, its
  // conditional values are its own, and the analysis of them finds nothing to estimate.
  const std::vector<Record> records = small_diallel();
  auto b = [](const Record& r) { return 20.0 + 1.5 * r.block + 2.0 * r.env; };
  for (const char* program : {"cdn_diallel_step", "cdn_diallel_final"}) {
    const Result result = chain(data_text(records, {"K", "B"}, [&](const Record& x) {
                                  return std::vector<double>{x.strong, b(x)};
                                }),
                                program);
    ASSERT_EQ(result.status, 0) << program << result.err;
    const fs::path file = dir_ / (std::string(program) == "cdn_diallel_step" ? "data.COS" : "data.COF");
    const Columns c = read_columns(file, 5);
    const std::size_t column = std::string(program) == "cdn_diallel_step" ? 1 : 1;
    ASSERT_EQ(c.names[column], "B|K") << program;
    EXPECT_EQ(c.values[column], trait(records, b)) << program;
    const std::string path = (dir_ / "data.txt").string();
    write_file(dir_ / "model1.txt", path + "\n1\n0\n1\n1\n1\n" + file.string() + "\n0\n");
    const Result var = run(dir_, "fit_var_diallel_cell");
    ASSERT_EQ(var.status, 0) << program << var.err << var.out;
    const std::string section = trait_section(read_file(dir_ / "data.VAR"), "B|K");
    EXPECT_NE(section.find("does not vary beyond the environment means"), std::string::npos) << program << section;
    EXPECT_EQ(section.find("S*"), std::string::npos) << program << section;
  }
}

TEST(SeedDesignFileTest, PriorsWrittenAsRealsAreRead) {
  const std::string text =
      "5,1,\n3,1,2,3,2,3,0,0,\n0,1,\n2,0.5,1,1.5,1.0,\n3,3,\n2,1,1,\n1,2,3,\n1,1,2,1,\n3,1,\n1,1,\n";
  const DesignFile d = parse_design_file(text, "seed.MAT");
  EXPECT_EQ(d.levels, (std::vector<int>{2, 1}));
  EXPECT_EQ(d.components, 2);
  EXPECT_EQ(d.column_entries(0), 2);
}

}  // namespace
}  // namespace verdane

namespace verdane {
namespace {

// ---- The contribution program.

// The numbers of a report line "(j): <label> Var, x, se, p, mark" of the section that starts
// with `section` after the heading of trait `trait`.
std::vector<double> report_numbers(const std::string& report, const std::string& trait, const std::string& section,
                                   const std::string& line_start) {
  std::size_t at = report.find("Diallel Analysis of Trait, " + trait + "\n");
  at = report.find(section, at);
  at = report.find(line_start, at);
  if (at == std::string::npos) return {};
  const std::string line = report.substr(at, report.find('\n', at) - at);
  std::vector<double> numbers;
  std::istringstream in(line.substr(line.find(',') + 1));
  std::string field;
  while (std::getline(in, field, ',')) {
    char* end = nullptr;
    const double v = std::strtod(field.c_str(), &end);
    if (end != field.c_str()) numbers.push_back(v);
  }
  return numbers;
}

std::vector<float> record(const std::string& bytes, int index, int width) {
  std::vector<float> r(static_cast<std::size_t>(width));
  std::memcpy(r.data(), bytes.data() + static_cast<std::size_t>(index) * width * 4, static_cast<std::size_t>(width) * 4);
  return r;
}

// Marks a hand-made conditional file as a conditional program would: its identification names the
// family and kind, the program of that family and kind, the model of the design file beside it
// (without covariance components), that design file, the design codes of its records (the first D
// fields of every line), its trait columns, and the digests of its fields and of those of the data
// file on line 1 of the parameter file beside it.
void identify_conditional_file(const fs::path& file, const std::string& family, const std::string& kind, int D) {
  std::istringstream in(read_file(file));
  std::string line;
  std::vector<std::string> header;
  std::vector<std::vector<int>> codes;
  while (std::getline(in, line)) {
    std::istringstream fields(line);
    std::vector<std::string> f;
    std::string w;
    while (fields >> w) f.push_back(w);
    if (f.empty()) continue;
    if (header.empty()) {
      header = f;
      continue;
    }
    std::vector<int> record;
    for (int c = 0; c < D; ++c) record.push_back(std::stoi(f[static_cast<std::size_t>(c)]));
    codes.push_back(record);
  }
  fs::path design = file;
  design.replace_extension(".MAT");
  const DesignFile made_with = read_design_file(design.string());
  analysis::ConditionalIdentity id;
  id.family = family;
  id.kind = kind;
  id.program = "cdn_" + family + "_" + kind;
  id.model = analysis::conditional_model(made_with.model_code, false);
  id.design = analysis::design_fingerprint(made_with);
  id.records = analysis::records_fingerprint(codes);
  id.first = header[static_cast<std::size_t>(D)];
  for (std::size_t c = static_cast<std::size_t>(D) + 1; c < header.size(); ++c) id.pairs.push_back(header[c]);
  id.values = analysis::text_fields_fingerprint(file.string());
  id.source = analysis::text_fields_fingerprint(test_support::lines_of(read_file(file.parent_path() / "model1.txt"))[0]);
  analysis::write_conditional_identity(file.string(), id);
}

class ContributionTest : public ConditionalRunTest {
 protected:
  // The generator on the data, then contrib_diallel on a hand-made ".COF" of the given columns.
  Result contribution(const std::vector<Record>& records, const std::vector<std::string>& names,
                      const std::function<std::vector<double>(const Record&)>& columns, int J,
                      const char* generator = "gen_add_dom") {
    prepare(records, names, columns, J, generator);
    return run(dir_, "contrib_diallel");
  }
  // The generator's files, the conditional file and its identification.
  void prepare(const std::vector<Record>& records, const std::vector<std::string>& names,
               const std::function<std::vector<double>(const Record&)>& columns, int J,
               const char* generator = "gen_add_dom") {
    write_file(dir_ / "data.txt", data_text(records, names, columns));
    const std::string path = (dir_ / "data.txt").string();
    write_file(dir_ / "model1.txt", path + "\n1\n1\n" + std::to_string(J) + "\n0\n1\n" + (dir_ / "data.COF").string() +
                                        "\n0\n");
    EXPECT_EQ(run(dir_, generator).status, 0);
    // The conditional file: the generator's design columns, then the given columns.
    std::string cof = "Year\tFemale\tMale\tCross\tBlock";
    for (const std::string& n : names) cof += "\t" + n;
    cof += "\n";
    for (const Record& r : records) {
      std::ostringstream line;
      line.precision(9);
      line << r.env << "\t" << r.female << "\t" << r.male << "\t" << (r.female == r.male ? 0 : 1) << "\t" << r.block;
      for (double v : columns(r)) line << "\t" << v;
      cof += line.str() + "\n";
    }
    write_file(dir_ / "data.COF", cof);
    identify_conditional_file(dir_ / "data.COF", "diallel", "final", 5);
  }
};

// Component weights of the AD model with environments and blocks: A, D, AE, DE, block, residual.
const std::vector<double> kWeights = {0, 2, 1, 2, 1, 0, 1};

TEST_F(ContributionTest, WhatTheDigitsOfAConditionalTraitResolveDecidesWhetherItVaries) {
  // Only a block effect, or a constant written to its sixth significant digit: the report says
  // that the trait does not vary and marks nothing of it. A trait of small variation far from zero
  // varies by every digit it is written with and is analysed.
  const std::vector<Record> records = small_diallel();
  struct Case {
    std::string name;
    std::function<double(const Record&)> value;
    bool varies;
  };
  const std::vector<Case> cases = {
      {"block effect", [](const Record& x) { return 20.0 + 1.5 * x.block; }, false},
      {"sixth digit", [](const Record& x) { return (x.female + x.male + x.block) % 2 ? 41.2346 : 41.2345; }, false},
      {"small variation at 1e5", [](const Record& x) { return 1e5 + 0.1 * x.strong; }, true},
  };
  for (const Case& k : cases) {
    const Result r = contribution(records, {"F", "F|X"}, [&](const Record& x) {
      return std::vector<double>{x.strong, k.value(x)};
    }, 3);
    ASSERT_EQ(r.status, 0) << k.name << r.err << r.out;
    const std::string section = trait_section(read_file(dir_ / "dataC.VAR"), "F|X");
    ASSERT_FALSE(section.empty()) << k.name;
    EXPECT_EQ(section.find("does not vary beyond the environment means") == std::string::npos, k.varies)
        << k.name << section;
    EXPECT_EQ(section.find("Var Comp") != std::string::npos, k.varies) << k.name << section;
    if (k.varies) continue;
    EXPECT_EQ(section.find("S*"), std::string::npos) << k.name << section;
    EXPECT_EQ(section.find("S+"), std::string::npos) << k.name << section;
  }
}

TEST_F(ContributionTest, JackknifeLinesFollowTheRecordsOfEveryRun) {
  const std::vector<Record> records = small_diallel();
  const int J = 4, N = 36, n = N / J, m = 6, T = 2;
  const Result r = contribution(records, {"F", "F|X"}, [&](const Record& x) {
    return std::vector<double>{x.strong, 0.3 * x.strong + x.base};
  }, J);
  ASSERT_EQ(r.status, 0) << r.err << r.out;
  const std::string report = read_file(dir_ / "dataC.VAR");
  const std::string bytes = read_file(dir_ / "MATVAR.con");
  ASSERT_EQ(bytes.size(), static_cast<std::size_t>((n + 1) * T * (m + 1) * 4));
  auto est = [&](int run_index, int trait) { return record(bytes, run_index * T + trait, m + 1); };
  const char* labels[] = {"", "(1): Additive Var", "(2): Dominance Var", "(3): Add. * Env. Var", "(4): Dom. * Env. Var"};
  int negatives = 0;
  for (int j = 1; j <= 4; ++j) {
    const double w = kWeights[static_cast<std::size_t>(j)];
    const double A = n * w * est(0, 1)[static_cast<std::size_t>(j)];
    const double B = n * w * est(0, 0)[static_cast<std::size_t>(j)];
    // Component line: pseudo-values of n w theta as they are (a negative one is a sample's
    // evidence of a small component), scaled to the estimate A / n. The contributions take the
    // pseudo-values as they are too.
    // A contribution's pseudo-values: the delete-one jackknife of each sample's own 1 - d/h.
    double s1 = 0, s2 = 0;
    int here = 0;
    std::vector<double> own_d, own_h;
    for (int s = 1; s <= n; ++s) {
      const double raw = A - (n - 1) * w * est(s, 1)[static_cast<std::size_t>(j)];
      here += raw < 0.0;
      s1 += raw;
      s2 += raw * raw;
      own_d.push_back(w * est(s, 1)[static_cast<std::size_t>(j)]);
      own_h.push_back(w * est(s, 0)[static_cast<std::size_t>(j)]);
    }
    const std::vector<double> var = report_numbers(report, "F|X", "Var Comp", labels[j]);
    ASSERT_FALSE(var.empty()) << labels[j];
    if (A <= 0) continue;
    negatives += here;
    // Components and contributions: the plain jackknife S.E. of their pseudo-values.
    const double x = A / n;
    const double se = std::sqrt((s2 - s1 * s1 / n) / (n * (n - 1.0)));
    EXPECT_NEAR(var[0], x, 1e-4 * x) << labels[j];
    EXPECT_NEAR(var[1], se, 1e-3 * se) << labels[j];
    const std::vector<double> contribution = report_numbers(report, "F|X", "Contribution(1-V", labels[j]);
    if (B <= 0) continue;
    ASSERT_GE(contribution.size(), 2u) << labels[j] << " " << report;
    const double cx = 1.0 - A / B;
    const double cse = test_support::jackknife_se(test_support::ratio_pseudo_values(A / n, B / n, own_d, own_h));
    EXPECT_NEAR(contribution[0], cx, 1e-4) << labels[j];
    EXPECT_NEAR(contribution[1], cse, 1e-3 * cse + 1e-9) << labels[j];
  }
  // The data hold samples whose pseudo-value of a reported component is negative, so that the
  // lines tell the pseudo-values as they are from clipped ones.
  EXPECT_GT(negatives, 0);
}

TEST_F(ContributionTest, AJackknifeWithFewerThanTwoSamplesIsRefused) {
  const std::vector<Record> records = small_diallel();
  const Result r = contribution(records, {"F", "F|X"}, [&](const Record& x) {
    return std::vector<double>{x.strong, x.other};
  }, 19);
  EXPECT_EQ(r.status, 1);
  EXPECT_NE(r.err.find("jackknife number 19 must lie between 1 and 18"), std::string::npos) << r.err;
  EXPECT_FALSE(fs::exists(dir_ / "dataC.VAR"));
}

// A trait whose values cancel in pairs of blocks of the same environment and cross (u and -u, u
// summing to 0 over the crosses of an environment): it lies outside every random column and the
// environments, so its MINQUE(1) estimates of the genetic components are negative.
std::vector<double> cancelling_in_blocks(const std::vector<Record>& records) {
  std::mt19937 rng(31);
  std::normal_distribution<double> normal(0.0, 2.0);
  std::map<std::array<int, 3>, double> u;
  for (int e = 1; e <= 2; ++e) {
    double sum = 0.0;
    for (int f = 1; f <= 3; ++f)
      for (int m = 1; m <= 3; ++m) sum += u[{e, f, m}] = normal(rng);
    for (int f = 1; f <= 3; ++f)
      for (int m = 1; m <= 3; ++m) u[{e, f, m}] -= sum / 9.0;
  }
  std::vector<double> y;
  for (const Record& r : records)
    y.push_back(50.0 + 5.0 * r.env + (r.block == 1 ? 1.0 : -1.0) * u[{r.env, r.female, r.male}]);
  return y;
}

// A value as the data files write it (9 significant digits) and the programs read it back.
double as_written(double v) {
  std::ostringstream text;
  text.precision(9);
  text << v;
  return std::stod(text.str());
}

TEST_F(ContributionTest, TheTotalContributionIsTheSumOfThePrintedLines) {
  // The totals of both contribution sections against a dense MINQUE(1) over the records of the
  // whole data and of every sample: a line shows a value where f's component is positive; the total
  // is D/H (and 1 - D/H), H the sum of f's components of those lines and D the sum of t's components
  // of them as printed (a negative one printed 0 adds 0), its pseudo-values n D/H - (n - 1) D_k/H_k
  // from every sample's own sums of the same components. Where one line shows a value, the total
  // prints that line's estimate and S.E., and its p-value where the line carries the test the total
  // takes (the jackknife t of the Residual's other contribution).
  const std::vector<Record> records = small_diallel();
  const std::vector<double> cancelling = cancelling_in_blocks(records);
  std::vector<double> strong, mixed;
  for (const Record& r : records) {
    strong.push_back(r.strong);
    mixed.push_back(0.3 * r.strong + r.base);
  }
  struct Case {
    std::string name;
    const std::vector<double>& f;
    const std::vector<double>& t;
    int lines;  // the lines that show a value
  };
  const Case cases[] = {
      {"t's genetic components negative, two of f's too", strong, cancelling, 3},
      {"f's genetic components negative", cancelling, mixed, 1},
  };
  const int J = 2, N = 36, n = N / J, m = 6;
  for (const Case& k : cases) {
    std::size_t at = 0;
    const Result r = contribution(records, {"F", "F|X"}, [&](const Record&) {
      const std::size_t i = at++ % records.size();
      return std::vector<double>{k.f[i], k.t[i]};
    }, J);
    ASSERT_EQ(r.status, 0) << k.name << r.err << r.out;
    const std::string report = read_file(dir_ / "dataC.VAR");
    const DesignFile d = read_design_file((dir_ / "data.MAT").string());
    ASSERT_EQ(d.records, N);
    ASSERT_EQ(d.components, m - 1);
    // c_j theta_j of f and of t, of the whole data (run 0) and of every sample.
    std::vector<std::vector<double>> h, c;
    for (int s = 0; s <= n; ++s) {
      std::vector<char> dropped(static_cast<std::size_t>(N) + 1, 0);
      if (s > 0) dropped[static_cast<std::size_t>(2 * s - 1)] = dropped[static_cast<std::size_t>(2 * s)] = 1;
      const test_support::DenseMinque minque(test_support::design_factor_matrices(d, dropped), {},
                                             test_support::design_environment_matrix(d, dropped),
                                             std::vector<double>(static_cast<std::size_t>(m), 1.0));
      std::vector<double> yf, yt;
      for (int o = 1; o <= N; ++o) {
        if (dropped[static_cast<std::size_t>(o)]) continue;
        yf.push_back(as_written(k.f[static_cast<std::size_t>(o - 1)]));
        yt.push_back(as_written(k.t[static_cast<std::size_t>(o - 1)]));
      }
      const std::vector<double> theta_f = minque.estimates(yf), theta_t = minque.estimates(yt);
      h.emplace_back(static_cast<std::size_t>(m) + 1, 0.0);
      c.emplace_back(static_cast<std::size_t>(m) + 1, 0.0);
      for (std::size_t j = 1; j <= static_cast<std::size_t>(m); ++j) {
        h.back()[j] = kWeights[j] * theta_f[j - 1];
        c.back()[j] = kWeights[j] * theta_t[j - 1];
      }
    }
    // The printed lines: those with a value and, of them, those whose component of t is printed
    // above 0.
    std::vector<int> lines, numerator;
    int negative = 0;
    for (int j = 1; j <= m; ++j) {
      const std::size_t i = static_cast<std::size_t>(j);
      if (kWeights[i] == 0.0) continue;
      ASSERT_GT(std::fabs(h[0][i]), 1e-3) << k.name << " " << j;
      ASSERT_GT(std::fabs(c[0][i]), 1e-3) << k.name << " " << j;
      negative += (h[0][i] < 0.0) + (c[0][i] < 0.0);
      if (h[0][i] < 0.0) continue;
      lines.push_back(j);
      if (c[0][i] > 0.0) numerator.push_back(j);
    }
    EXPECT_GE(negative, 4) << k.name;
    ASSERT_EQ(static_cast<int>(lines.size()), k.lines) << k.name;
    auto sums = [&](int s) {
      double D = 0.0, H = 0.0;
      for (int j : numerator) D += c[static_cast<std::size_t>(s)][static_cast<std::size_t>(j)];
      for (int j : lines) H += h[static_cast<std::size_t>(s)][static_cast<std::size_t>(j)];
      return std::pair{D, H};
    };
    std::vector<double> Ds, Hs;
    for (int s = 1; s <= n; ++s) {
      Ds.push_back(sums(s).first);
      Hs.push_back(sums(s).second);
    }
    const auto [D, H] = sums(0);
    const double ratio = D / H;
    const double se = test_support::jackknife_se(test_support::ratio_pseudo_values(D, H, Ds, Hs));
    ASSERT_GT(se, 0.0) << k.name;
    const std::string total = "(" + std::to_string(m + 1) + "): Var(Pheno.)";
    const std::vector<double> contribution = report_numbers(report, "F|X", "Contribution(1-V", total);
    const std::vector<double> other = report_numbers(report, "F|X", "Other Contribution", total);
    // The p-value of a contribution total of more lines is that of the covariance of f and t, which
    // needs t's values; the data file of this hand-made chain has no trait X, so it has none.
    ASSERT_EQ(contribution.size(), 2u) << k.name << report;
    ASSERT_EQ(other.size(), 3u) << k.name << report;
    EXPECT_NEAR(contribution[0], 1.0 - ratio, 1e-5) << k.name;
    EXPECT_NEAR(contribution[1], se, 1e-4 * se) << k.name;
    EXPECT_NEAR(other[0], ratio, 1e-5) << k.name;
    EXPECT_NEAR(other[1], se, 1e-4 * se) << k.name;
    const double p = test_support::t_test_p(ratio, se, n - 1, false);
    EXPECT_NEAR(other[2], p, 2e-3 * p) << k.name;
    if (lines.size() != 1) continue;
    // One line, the Residual: the total repeats its estimate and S.E.; the Residual's contribution
    // keeps its jackknife t, while the Bonferroni test of the total has no genetic line to test.
    ASSERT_EQ(lines[0], m);
    const std::string line = "(" + std::to_string(lines[0]) + "): ";
    const std::vector<double> residual = report_numbers(report, "F|X", "Contribution(1-V", line);
    ASSERT_EQ(residual.size(), 3u) << k.name << report;
    EXPECT_EQ(contribution, std::vector<double>(residual.begin(), residual.begin() + 2)) << k.name << report;
    EXPECT_EQ(other, report_numbers(report, "F|X", "Other Contribution", line)) << k.name << report;
  }
}

// The proportion and heritability headers name the test their lines print: a proportion carries its
// component's variance-ratio test, a heritability of several components the variance-ratio test of
// the sum of those printed above 0 (checked against a dense computation over the records), the same
// p-value as the variance report of the same conditional data prints for it.
TEST_F(ContributionTest, EachSectionsHeaderNamesItsTestAndAHeritabilityOfSeveralComponentsTestsTheirSum) {
  const std::vector<Record> records = small_diallel();
  const int J = 2, m = 6;
  const Result r = contribution(records, {"F", "F|X"}, [](const Record& x) {
    return std::vector<double>{x.strong, 0.3 * x.strong + x.base};
  }, J);
  ASSERT_EQ(r.status, 0) << r.err << r.out;
  const std::string report = read_file(dir_ / "dataC.VAR");
  const std::string trait = report.substr(report.find("Diallel Analysis of Trait, F|X\n"));
  EXPECT_NE(trait.find("\nProportion of Var(G)/Var(T), Estimate,  S. E. , P-value of the variance-ratio test of the "
                       "component (Residual Var/Vp: One-tail t-test) \n"),
            std::string::npos) << trait;
  EXPECT_NE(trait.find("\nHeritability, Estimate,  S. E. , P-value of the variance-ratio test of the sum of its "
                       "components \n"),
            std::string::npos) << trait;
  // A proportion of one component prints that component's p-value.
  for (int j = 1; j <= 4; ++j) {
    const std::string line = "(" + std::to_string(j) + "): ";
    const std::vector<double> component = report_numbers(report, "F|X", "Var Comp", line);
    const std::vector<double> proportion = report_numbers(report, "F|X", "Proportion of", line);
    ASSERT_EQ(component.size(), 3u) << report;
    ASSERT_EQ(proportion.size(), 3u) << report;
    EXPECT_EQ(proportion[2], component[2]) << j;
  }
  // Heritability(B) = (2 A + D) / Vp and Heritability(BE) = (2 AE + DE) / Vp: the ratio test of the
  // numerator's sum on the whole data, MINQUE(1).
  const DesignFile d = read_design_file((dir_ / "data.MAT").string());
  const test_support::DenseMinque minque(test_support::design_factor_matrices(d), {},
                                         test_support::design_environment_matrix(d),
                                         std::vector<double>(static_cast<std::size_t>(m), 1.0));
  std::vector<double> y;
  for (const Record& x : records) y.push_back(as_written(0.3 * x.strong + x.base));
  // The plain variance report of the same conditional data.
  ASSERT_EQ(run(dir_, "fit_var_diallel_cell").status, 0);
  const std::string plain = read_file(dir_ / "data.VAR");
  struct Case {
    const char* name;
    std::vector<double> weights;  // A, D, AE, DE, Block, Residual
  };
  const Case cases[] = {{"B", {2, 1, 0, 0, 0, 0}}, {"BE", {0, 0, 2, 1, 0, 0}}};
  for (const Case& k : cases) {
    // The sum of the lines printed above 0: a line printed 0 adds 0 to the test as to the value.
    std::vector<double> weights = k.weights;
    for (int j = 1; j <= 4; ++j) {
      const std::vector<double> component =
          report_numbers(report, "F|X", "Var Comp", "(" + std::to_string(j) + "): ");
      ASSERT_FALSE(component.empty());
      if (!(component[0] > 0.0)) weights[static_cast<std::size_t>(j) - 1] = 0.0;
    }
    const double p = test_support::ratio_p(minque.sum_ratio(y, weights));
    const std::string line = std::string("Heritability(") + k.name + ")";
    const std::vector<double> printed = report_numbers(report, "F|X", "Heritability, Estimate", line);
    ASSERT_EQ(printed.size(), 3u) << report;
    EXPECT_NEAR(printed[2], p, 5e-3 * p) << k.name;
    const std::vector<double> variance = report_numbers(plain, "F|X", "Heritability, Estimate", line);
    ASSERT_EQ(variance.size(), 3u) << plain;
    EXPECT_EQ(printed[2], variance[2]) << k.name;
  }
}

TEST_F(ContributionTest, AnExactLinearFunctionDoesNotVaryInTheADAndADMReports) {
  // F|X is 3 + 2 F conditioned on F: what is left is the 6-digit rounding of the constant 3.
  const std::vector<Record> records = small_diallel();
  std::mt19937 rng(11);
  std::uniform_int_distribution<int> digit(0, 1);
  for (const char* generator : {"gen_add_dom", "gen_add_dom_mat"}) {
    SCOPED_TRACE(generator);
    const Result r = contribution(records, {"F", "F|X"}, [&](const Record& x) {
      return std::vector<double>{x.strong, digit(rng) ? 3.00001 : 3.0};
    }, 3, generator);
    ASSERT_EQ(r.status, 0) << r.err << r.out;
    const std::string report = read_file(dir_ / "dataC.VAR");
    const std::size_t at = report.find("Diallel Analysis of Trait, F|X");
    ASSERT_NE(at, std::string::npos) << report;
    const std::string section = report.substr(at);
    EXPECT_NE(section.find("does not vary"), std::string::npos) << section;
    for (const char* mark : {" S**", " S*", " S+"}) EXPECT_EQ(section.find(mark), std::string::npos) << section;
  }
}

TEST_F(ContributionTest, AFileThatIsNotThisDesignsFinalConditionalDataIsRefused) {
  const std::vector<Record> records = small_diallel();
  auto columns = [](const Record& x) { return std::vector<double>{x.strong, 0.5 * x.strong + x.base}; };
  struct Case {
    const char* name;
    std::vector<std::string> names;
    std::function<void(const fs::path&)> change;
    const char* message;
  };
  const std::vector<Case> cases = {
      {"records in another order", {"F", "F|X"},
       [](const fs::path& d) {
         std::istringstream in(read_file(d / "data.COF"));
         std::vector<std::string> lines;
         std::string line;
         while (std::getline(in, line)) lines.push_back(line);
         std::swap(lines[1], lines[10]);
         std::string text;
         for (const std::string& l : lines) text += l + "\n";
         write_file(d / "data.COF", text);
       },
       "its records are not the ones it was written with, in the same order"},
      {"a step-kind file renamed", {"F", "F|X"},
       [](const fs::path& d) { identify_conditional_file(d / "data.COF", "diallel", "step", 5); },
       "it holds conditional data of the step kind, not of the final kind"},
      {"no identification", {"F", "F|X"},
       [](const fs::path& d) { fs::remove(fs::path(analysis::identity_path((d / "data.COF").string()))); },
       "it has no identification"},
      {"a pair whose target is not the first column", {"F", "X|F"}, [](const fs::path&) {},
       "column X|F is not conditioned for F, the trait of its first column"},
      {"another design", {"F", "F|X"},
       [](const fs::path& d) {
         std::string text = read_file(d / "data.MAT");
         write_file(d / "data.MAT", text);
         identify_conditional_file(d / "data.COF", "diallel", "final", 5);
         std::string id = read_file(fs::path(analysis::identity_path((d / "data.COF").string())));
         const std::size_t at = id.find("design: ");
         id.replace(at + 8, 4, "0000");
         write_file(fs::path(analysis::identity_path((d / "data.COF").string())), id);
       },
       "it was made with another design file"},
  };
  for (const Case& k : cases) {
    SCOPED_TRACE(k.name);
    fs::remove(dir_ / "dataC.VAR");
    prepare(records, k.names, columns, 3);
    k.change(dir_);
    const Result r = run(dir_, "contrib_diallel");
    EXPECT_EQ(r.status, 1) << r.out;
    EXPECT_NE(r.err.find(k.message), std::string::npos) << r.err;
    EXPECT_FALSE(fs::exists(dir_ / "dataC.VAR"));
  }
}

// The data file the conditional data were made from must hold their records in their order: its
// traits are read record by record beside them.
TEST_F(ContributionTest, ASourceDataFileThatDoesNotMatchTheConditionalDataIsRefused) {
  const std::vector<Record> records = small_diallel();
  const std::string data = data_text(records, {"H1", "H2"}, [](const Record& x) {
    return std::vector<double>{x.base, x.strong + 0.5 * x.base};
  });
  struct Case {
    const char* name;
    std::function<void(const fs::path&)> change;  // of the source data, after the conditional program
    std::string message;
  };
  const std::string source = (dir_ / "data.txt").string();
  const std::vector<Case> cases = {
      {"records in another order",
       [](const fs::path& d) { edit_lines(d / "data.txt", [](auto& l) { std::swap(l[1], l[10]); }); },
       source + ", line 2: the design codes of record 1 differ from those of the same record of the conditional "
                "data file " + (dir_ / "data.COF").string()},
      {"one record more",
       [](const fs::path& d) { edit_lines(d / "data.txt", [](auto& l) { l.push_back(l.back()); }); },
       source + ", line 38: more records than the 36 of the conditional data file"},
      {"one record fewer",
       [](const fs::path& d) { edit_lines(d / "data.txt", [](auto& l) { l.pop_back(); }); },
       source + ": 35 records where the conditional data file " + (dir_ / "data.COF").string() + " holds 36"},
      {"a word for a value of the condition",
       [](const fs::path& d) {
         edit_lines(d / "data.txt", [](auto& l) {
           std::istringstream in(l[4]);
           std::vector<std::string> fields;
           for (std::string w; in >> w;) fields.push_back(w);
           fields[5] = "x";
           l[4].clear();
           for (const std::string& f : fields) l[4] += f + "  ";
         });
       },
       source + ", line 5, field 6: \"x\" is not a number"},
      {"a record cut short",
       [](const fs::path& d) { edit_lines(d / "data.txt", [](auto& l) { l[6] = "1 1 1 0 1"; }); },
       source + ", line 7: 5 fields where the header has 7"},
      {"the data file removed", [](const fs::path& d) { fs::remove(d / "data.txt"); },
       "Can't open the data file " + source + " that line 1 of "},
  };
  for (const Case& k : cases) {
    SCOPED_TRACE(k.name);
    write_file(dir_ / "data.txt", data);
    write_file(dir_ / "model1.txt", source + "\n1\n1\n2\n0\n1\n" + (dir_ / "data.COF").string() + "\n0\n");
    ASSERT_EQ(run(dir_, "gen_add_dom").status, 0);
    const Result made = run(dir_, "cdn_diallel_final");
    ASSERT_EQ(made.status, 0) << made.err;
    const Result whole = run(dir_, "contrib_diallel");
    ASSERT_EQ(whole.status, 0) << whole.err;
    fs::remove(dir_ / "dataC.VAR");
    k.change(dir_);
    const Result r = run(dir_, "contrib_diallel");
    EXPECT_EQ(r.status, 1) << r.out;
    EXPECT_NE(r.err.find(k.message), std::string::npos) << r.err;
    EXPECT_FALSE(fs::exists(dir_ / "dataC.VAR"));
  }
}

// ---- The contribution program on seed data.

// The embryo-endosperm generator on the data in dir, then contrib_seed on a hand-made ".COF" of
// the given columns, with `answers` typed at its contrast prompts.
Result seed_contribution(const fs::path& dir, const std::vector<SeedRecord>& records,
                         const std::vector<std::string>& names,
                         const std::function<std::vector<double>(const SeedRecord&)>& columns, int J,
                         const std::string& answers, bool write_cof = true) {
  write_file(dir / "data.txt", seed_text(records, names, columns));
  const std::string path = (dir / "data.txt").string();
  write_file(dir / "model1.txt", path + "\n0\n0\n" + std::to_string(J) + "\n0\n0\n1\n" +
                                     (dir / "data.COF").string() + "\n0\n1\n");
  EXPECT_EQ(run(dir, "gen_seed_emb_end").status, 0);
  if (write_cof) {
    write_file(dir / "data.COF", seed_text(records, names, columns));
    identify_conditional_file(dir / "data.COF", "seed", "final", 5);
  }
  return run(dir, "contrib_seed", answers);
}

class SeedContributionTest : public ConditionalRunTest {
 protected:
  Result contribution(const std::vector<SeedRecord>& records, const std::vector<std::string>& names,
                      const std::function<std::vector<double>(const SeedRecord&)>& columns, int J,
                      const std::string& answers, bool write_cof = true) {
    return seed_contribution(dir_, records, names, columns, J, answers, write_cof);
  }
  // Record `index` of a scratch file whose records are `width` floats wide.
  static std::vector<float> record_of(const std::string& bytes, int index, int width) {
    return record(bytes, index, width);
  }
};

// Weights of the embryo and endosperm components in Vp: Ao, Do, Ae, De; the residual 1.
const std::vector<double> kSeedWeights = {0, 2.0, 0.375, 4.5, 3.0};
const char* const kSeedLabels[] = {"", "(1): Embryo Add. Var", "(2): Embryo Dom. Var", "(3): Endosperm Add. Var",
                                   "(4): Endosperm Dom. Var"};

// Two reports of the same data, the second with a constant added to every trait: every line
// the same but for the environment means; in a line of numbers the first (an estimate) within
// 1e-6 of the largest component, the second (its S.E.) within 1e-4 relative, each also within
// the 6 digits it is printed with; labels and marks alike.
void expect_same_report_but_the_means(const std::string& plain, const std::string& shifted) {
  test_support::ShiftedReportRules rules;
  rules.largest = test_support::largest_first_number(plain, " Var, ");
  ASSERT_GT(rules.largest, 0.0);
  rules.printed = 5e-6;
  rules.se_relative = 1e-4 + 5e-6;
  rules.absolute = 0.0;
  EXPECT_GT(test_support::compare_shifted_reports(plain, shifted, rules), 10);
}

// The contribution programs of both families (contrib_diallel after the AD generator, contrib_seed
// after the embryo-endosperm generator), for the facts that hold for each.
using ContributionFamiliesTest = ContributionTest;

TEST_F(ContributionFamiliesTest, AddingAConstantToEveryColumnChangesNoPrintedEstimateOrMark) {
  // Columns on a grid of 1/8, exact with 9 digits and in float also after adding 1e5, with
  // components well above the resolution of 6 digits near 1e5 (variances of about 1).
  const std::vector<Record> diallel = small_diallel();
  const std::vector<SeedRecord> seed = small_seed(4);
  auto grid = [](double v) { return std::round(80.0 * v) / 8.0; };
  struct Case {
    const char* family;
    std::function<Result(double shift)> run;
  };
  const Case cases[] = {
      {"diallel",
       [&](double shift) {
         return contribution(diallel, {"F", "F|X", "F|Z"}, [&](const Record& x) {
           return std::vector<double>{grid(x.strong) + shift, grid(x.base + x.strong) + shift,
                                      grid(x.strong - 0.5 * x.other) + shift};
         }, 3);
       }},
      {"seed",
       [&](double shift) {
         return seed_contribution(dir_, seed, {"F", "F|X"}, [&](const SeedRecord& x) {
           return std::vector<double>{grid(x.a) + shift, grid(x.b - 0.3 * x.a) + shift};
         }, 4, "1\n-1\n0\n0\n");
       }},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.family);
    fs::remove_all(dir_);
    fs::create_directories(dir_);
    auto report = [&](double shift) {
      const Result r = c.run(shift);
      EXPECT_EQ(r.status, 0) << r.err << r.out;
      return read_file(dir_ / "dataC.VAR");
    };
    const std::string plain = report(0.0), shifted = report(1e5);
    expect_same_report_but_the_means(plain, shifted);
  }
}

TEST_F(ContributionFamiliesTest, AScaledCopyHasScaledComponentsAndContributesOneLessTheSquare) {
  const std::vector<Record> diallel = small_diallel();
  const std::vector<SeedRecord> seed = small_seed(4);
  struct Case {
    const char* family;
    double c;  // the copy's scale
    std::function<Result(double c)> run;
    int records, J;
    const double* weights;      // the printed components' multipliers
    const char* const* labels;  // of components 1..4
    bool seed_lines;            // the other contribution and every run's estimates are printed too
  };
  const char* const diallel_labels[] = {"", "(1): Additive Var", "(2): Dominance Var", "(3): Add. * Env. Var",
                                        "(4): Dom. * Env. Var"};
  const Case cases[] = {
      {"diallel", 0.6,
       [&](double c) {
         return contribution(diallel, {"F", "F|X"}, [&](const Record& x) {
           return std::vector<double>{x.strong, c * x.strong};
         }, 3);
       },
       0, 0, kWeights.data(), diallel_labels, false},
      {"seed", 0.7,
       [&](double c) {
         return seed_contribution(dir_, seed, {"F", "F|X"}, [&](const SeedRecord& x) {
           return std::vector<double>{x.a, c * x.a};
         }, 4, "1\n-1\n0\n0\n");
       },
       static_cast<int>(seed.size()), 4, kSeedWeights.data(), kSeedLabels, true},
  };
  for (const Case& k : cases) {
    SCOPED_TRACE(k.family);
    fs::remove_all(dir_);
    fs::create_directories(dir_);
    const double c = k.c;
    const Result r = k.run(c);
    ASSERT_EQ(r.status, 0) << r.err << r.out;
    EXPECT_FALSE(fs::exists(dir_ / "MATRIX.UQ3"));
    EXPECT_FALSE(fs::exists(dir_ / "MATRIX.UQ4"));
    const std::string report = read_file(dir_ / "dataC.VAR");
    const std::string bytes = read_file(dir_ / "MATVAR.con");
    // AD with environments and blocks: m = 6 (A, D, AE, DE, block, residual); the seed records'
    // width follows from the file's size.
    int m = 6;
    if (k.seed_lines) {
      const int n = k.records / k.J, T = 2;
      m = static_cast<int>(bytes.size() / 4 / static_cast<std::size_t>((n + 1) * T)) - 1;
      ASSERT_EQ(bytes.size(), static_cast<std::size_t>((n + 1) * T * (m + 1) * 4));
    }
    const std::vector<float> whole_f = record(bytes, 0, m + 1);
    int checked = 0;
    for (int j = 1; j <= 4; ++j) {
      if (whole_f[static_cast<std::size_t>(j)] <= 0.0f) continue;
      ++checked;
      const std::vector<double> var = report_numbers(report, "F|X", "Var Comp", k.labels[j]);
      ASSERT_FALSE(var.empty()) << k.labels[j];
      // Printed components are weighted (2 for the additive ones).
      const double weighted = k.weights[j] * whole_f[static_cast<std::size_t>(j)];
      EXPECT_NEAR(var[0], c * c * weighted, 1e-4 * weighted) << k.labels[j];
      const std::vector<double> contribution = report_numbers(report, "F|X", "Contribution(1-V", k.labels[j]);
      ASSERT_FALSE(contribution.empty()) << k.labels[j];
      EXPECT_NEAR(contribution[0], 1.0 - c * c, 1e-4) << k.labels[j];
      if (!k.seed_lines) continue;
      const std::vector<double> other = report_numbers(report, "F|X", "Other Contribution", k.labels[j]);
      ASSERT_FALSE(other.empty()) << k.labels[j];
      EXPECT_NEAR(other[0], c * c, 1e-4) << k.labels[j];
    }
    if (!k.seed_lines) continue;
    EXPECT_GE(checked, 2) << report;
    // Every run's estimates are in the report too, whole data first.
    EXPECT_NE(report.find("\n Total Var:\n "), std::string::npos);
    EXPECT_NE(report.find("\n Jac Var:\n "), std::string::npos);
  }
}

// The component, contribution, predictor and contrast lines of the conditional trait, recomputed
// from the estimate and prediction records of every run ("MATVAR.con", "MATPRE.CON").
struct SeedExpectation {
  double x = 0, se = 0;
  bool defined = false;
};

TEST_F(SeedContributionTest, JackknifeLinesAndTheTypedContrastFollowTheRecordsOfEveryRun) {
  const std::vector<SeedRecord> records = small_seed(4);
  const int J = 4, N = static_cast<int>(records.size()), n = N / J, T = 2;
  const double b = n - 1;
  // The coefficients typed for the four varieties, and the weights they stand for: a positive one
  // weighs as many as there are negative ones, a negative one minus as many as there are positive.
  const std::string answers = "1\n1\n-1\n0\n";
  const std::vector<double> w = {0, 1, 1, -2, 0};
  const double cnt = 3;
  const Result r = contribution(records, {"F", "F|X"}, [&](const SeedRecord& x) {
    return std::vector<double>{x.a, 0.5 * x.a + 2.0 * x.c};
  }, J, answers);
  ASSERT_EQ(r.status, 0) << r.err << r.out;
  EXPECT_NE(r.err.find(" Variety 4: "), std::string::npos) << r.err;
  const std::string report = read_file(dir_ / "dataC.VAR");
  EXPECT_NE(report.find("\n Linear Contrasing Test: \n +<1>  +<2>  -<3> \n\n"), std::string::npos) << report;
  const std::string est = read_file(dir_ / "MATVAR.con"), pre = read_file(dir_ / "MATPRE.CON");
  const int m = static_cast<int>(est.size() / 4 / static_cast<std::size_t>((n + 1) * T)) - 1;
  const int width = static_cast<int>(pre.size() / 4 / static_cast<std::size_t>((n + 1) * T));
  auto t = [&](int run_index, int trait) { return record(est, run_index * T + trait, m + 1); };
  auto p = [&](int run_index, int trait) { return record(pre, run_index * T + trait, width); };
  int lines = 0;
  for (int j = 1; j <= 4; ++j) {
    const double c = kSeedWeights[static_cast<std::size_t>(j)];
    // The estimate is shown as 0 when negative; the pseudo-values are those of the estimate as
    // estimated, taken as they are.
    const double estimated = n * c * t(0, 1)[static_cast<std::size_t>(j)];
    const double A = std::max(0.0, estimated);
    const double B = n * c * t(0, 0)[static_cast<std::size_t>(j)];
    // Component line: pseudo-values of n c theta, scaled to A / n.
    double s1 = 0, s2 = 0;
    std::vector<double> own_d, own_h;
    for (int s = 1; s <= n; ++s) {
      const double d = estimated - b * c * t(s, 1)[static_cast<std::size_t>(j)];
      s1 += d;
      s2 += d * d;
      own_d.push_back(c * t(s, 1)[static_cast<std::size_t>(j)]);
      own_h.push_back(c * t(s, 0)[static_cast<std::size_t>(j)]);
    }
    const std::vector<double> var = report_numbers(report, "F|X", "Var Comp", kSeedLabels[j]);
    ASSERT_GE(var.size(), 1u) << kSeedLabels[j];
    EXPECT_NEAR(var[0], A / n, 1e-4 * std::max(1.0, A / n)) << kSeedLabels[j];
    if (A > 0 && s1 != 0) {
      // Components and contributions: the plain jackknife S.E. of their pseudo-values.
      const double se = std::sqrt((s2 - s1 * s1 / n) / (n * (n - 1.0)));
      ASSERT_GE(var.size(), 2u) << kSeedLabels[j];
      EXPECT_NEAR(var[1], se, 1e-3 * se + 1e-9) << kSeedLabels[j];
      ++lines;
    }
    const std::vector<double> contribution = report_numbers(report, "F|X", "Contribution(1-V", kSeedLabels[j]);
    if (B <= 0) continue;
    const double cx = 1.0 - A / B;
    // The delete-one jackknife of each sample's own 1 - d/h.
    const double cse = test_support::jackknife_se(test_support::ratio_pseudo_values(estimated / n, B / n, own_d, own_h));
    const double cse2 = cse * cse;
    if (!(cse2 > 0)) continue;
    ASSERT_GE(contribution.size(), 2u) << kSeedLabels[j] << " " << report;
    // The printed estimate is the one its S.E. and test belong to.
    EXPECT_NEAR(contribution[0], cx, 1e-4) << kSeedLabels[j];
    EXPECT_NEAR(contribution[1], std::sqrt(cse2), 1e-3 * std::sqrt(cse2) + 1e-9) << kSeedLabels[j];
    ++lines;
  }
  EXPECT_GE(lines, 3);

  // Proportions: the delete-one jackknife S.E. of the samples' own shares c_j t_j / sum c t, the
  // sum over the components printed above 0 in the whole data (one printed 0 adds 0 in every
  // sample), and the test of the share's component.
  {
    auto weight = [&](int j) { return j <= 4 ? kSeedWeights[static_cast<std::size_t>(j)] : 1.0; };
    std::vector<std::vector<double>> shares(static_cast<std::size_t>(m) + 1);
    auto vp = [&](int s) {
      double D = 0;
      for (int j = 1; j <= m; ++j)
        if (weight(j) * t(0, 1)[static_cast<std::size_t>(j)] > 0.0) D += weight(j) * t(s, 1)[static_cast<std::size_t>(j)];
      return D;
    };
    for (int j = 1; j <= m; ++j) {
      std::vector<double> own, own_vp;
      for (int s = 1; s <= n; ++s) {
        own.push_back(weight(j) * t(s, 1)[static_cast<std::size_t>(j)]);
        own_vp.push_back(vp(s));
      }
      shares[static_cast<std::size_t>(j)] =
          test_support::ratio_pseudo_values(weight(j) * t(0, 1)[static_cast<std::size_t>(j)], vp(0), own, own_vp);
    }
    int proportions = 0;
    for (int j = 1; j <= 4; ++j) {
      const std::vector<double> line =
          report_numbers(report, "F|X", "Proportion", std::string(kSeedLabels[j]) + "/Vp, ");
      if (line.size() < 3 || !(line[0] > 0) || shares[static_cast<std::size_t>(j)].size() < 2) continue;
      const double se = test_support::jackknife_se(shares[static_cast<std::size_t>(j)]);
      EXPECT_NEAR(line[1], se, 1e-3 * se + 1e-6) << kSeedLabels[j];
      // A proportion is 0 exactly when its component is: it prints its component's test.
      const std::vector<double> component = report_numbers(report, "F|X", "Var Comp", kSeedLabels[j]);
      ASSERT_GE(component.size(), 3u) << kSeedLabels[j] << " " << report;
      EXPECT_EQ(line[2], component[2]) << kSeedLabels[j];
      ++proportions;
    }
    EXPECT_GE(proportions, 2) << report;
  }

  // The contributed predictors of the embryo additive effect (four varieties, columns 1..4) and
  // their contrast with the typed weights.
  const double e1 = report_numbers(report, "F|X", "Var Comp", kSeedLabels[1])[0];
  ASSERT_GT(e1, 0.0) << report;
  double L = 0, v1 = 0, v2 = 0;
  std::vector<double> pseudo_L(static_cast<std::size_t>(n) + 1, 0.0);
  for (int l = 1; l <= 4; ++l) {
    const double x = p(0, 0)[static_cast<std::size_t>(l)] - p(0, 1)[static_cast<std::size_t>(l)];
    double s1 = 0, s2 = 0;
    for (int s = 1; s <= n; ++s) {
      const double e = n * x - b * (p(s, 0)[static_cast<std::size_t>(l)] - p(s, 1)[static_cast<std::size_t>(l)]);
      s1 += e;
      s2 += e * e;
      pseudo_L[static_cast<std::size_t>(s)] += e * w[static_cast<std::size_t>(l)];
    }
    // The whole-data prediction over the plain jackknife S.E. of its pseudo-values, two-tailed.
    const double se = std::sqrt((s2 - s1 * s1 / n) / (n * (n - 1.0)));
    const std::vector<double> line =
        report_numbers(report, "F|X", "(1): Contributed  Random Effect", "Ao" + std::to_string(l) + ", ");
    ASSERT_GE(line.size(), 3u) << l << report;
    EXPECT_NEAR(line[0], x, 2e-6 + 1e-5 * std::fabs(x)) << "Ao" << l;
    EXPECT_NEAR(line[1], se, 2e-6 + 1e-3 * se) << "Ao" << l;
    const double p = test_support::t_test_p(line[0], line[1], n - 1, true);
    EXPECT_NEAR(line[2], p, 6e-3 * p + 1e-6) << "Ao" << l;
    L += line[0] * w[static_cast<std::size_t>(l)];
  }
  for (int s = 1; s <= n; ++s) {
    const double a = t(s, 1)[1] * cnt;
    const double v = a > 0 ? pseudo_L[static_cast<std::size_t>(s)] / std::sqrt(a) : 0.0;
    v1 += v;
    v2 += v * v;
  }
  const double contrast = L / std::sqrt(cnt * e1 / kSeedWeights[1]);
  EXPECT_NE(contrast, 0.0);
  const double contrast_se = std::sqrt((v2 - v1 * v1 / n) / (n * (n - 1.0)));
  const std::vector<double> line = report_numbers(report, "F|X", "(1): Contributed  Random Effect", "Linear Contrast/SE");
  ASSERT_GE(line.size(), 2u) << report;
  EXPECT_NEAR(line[0], contrast, 1e-4 * std::max(1.0, std::fabs(contrast)));
  EXPECT_NEAR(line[1], contrast_se, 1e-3 * contrast_se + 1e-6);

  // Coefficients all 0: no contrast, and the same analysis otherwise.
  const Result none = contribution(records, {"F", "F|X"}, [&](const SeedRecord& x) {
    return std::vector<double>{x.a, 0.5 * x.a + 2.0 * x.c};
  }, J, "0\n0\n0\n0\n");
  ASSERT_EQ(none.status, 0) << none.err;
  const std::string plain = read_file(dir_ / "dataC.VAR");
  EXPECT_EQ(plain.find("+<"), std::string::npos);
  // A contrast of 0 has nothing to test: "0, not testable".
  const std::vector<double> zero = report_numbers(plain, "F|X", "(1): Contributed  Random Effect", "Linear Contrast/SE");
  ASSERT_EQ(zero.size(), 1u);
  EXPECT_EQ(zero[0], 0.0);
  EXPECT_NE(plain.find("Linear Contrast/SE,   0,  not testable"), std::string::npos) << plain;
  EXPECT_EQ(report_numbers(plain, "F|X", "Var Comp", kSeedLabels[1]), report_numbers(report, "F|X", "Var Comp", kSeedLabels[1]));
}

TEST_F(SeedContributionTest, MoreTraitsThanRecordsAndLongPairNamesAreAnalysed) {
  // 39 records and 101 traits (the first unconditional, the others scaled copies of it), with
  // trait names of 19 characters and pair names of 39.
  const std::vector<SeedRecord> records = small_seed(3);
  const int T = 101;
  std::vector<std::string> names = {"Seed_oil_content_F1"};
  std::vector<double> scale = {1.0};
  for (int k = 1; k < T; ++k) {
    char name[64];
    std::snprintf(name, sizeof name, "Seed_oil_content_F1|Kernel_weight_k%04d", k);
    names.push_back(name);
    scale.push_back(0.2 + 0.007 * k);
  }
  ASSERT_EQ(names.back().size(), 39u);
  ASSERT_GT(T, static_cast<int>(records.size()));
  const Result r = contribution(records, names, [&](const SeedRecord& x) {
    std::vector<double> v;
    for (double c : scale) v.push_back(c * x.a);
    return v;
  }, 13, "1\n-1\n0\n");
  ASSERT_EQ(r.status, 0) << r.err << r.out;
  const std::string report = read_file(dir_ / "dataC.VAR");
  EXPECT_NE(report.find(" Traits =, 101\n"), std::string::npos);
  const std::string bytes = read_file(dir_ / "MATVAR.con");
  const int n = 3;
  const int m = static_cast<int>(bytes.size() / 4 / static_cast<std::size_t>((n + 1) * T)) - 1;
  const std::vector<float> whole_f = record(bytes, 0, m + 1);
  int checked = 0;
  for (int k : {1, 50, T - 1}) {
    const double c2 = scale[static_cast<std::size_t>(k)] * scale[static_cast<std::size_t>(k)];
    for (int j = 1; j <= 4; ++j) {
      if (whole_f[static_cast<std::size_t>(j)] <= 0.0f) continue;
      const double weighted = kSeedWeights[static_cast<std::size_t>(j)] * whole_f[static_cast<std::size_t>(j)];
      const std::vector<double> var =
          report_numbers(report, names[static_cast<std::size_t>(k)], "Var Comp", kSeedLabels[j]);
      ASSERT_FALSE(var.empty()) << names[static_cast<std::size_t>(k)] << kSeedLabels[j];
      EXPECT_NEAR(var[0], c2 * weighted, 1e-4 * weighted) << names[static_cast<std::size_t>(k)] << kSeedLabels[j];
      ++checked;
    }
  }
  EXPECT_GE(checked, 3);
}

TEST_F(SeedContributionTest, ADiallelConditionalFileIsRefused) {
  const std::vector<SeedRecord> records = small_seed(4);
  const std::string names[] = {"F", "F|X"};
  write_file(dir_ / "data.txt", seed_text(records, {names[0], names[1]}, [](const SeedRecord& x) {
    return std::vector<double>{x.a, x.b};
  }));
  const std::string path = (dir_ / "data.txt").string();
  write_file(dir_ / "model1.txt", path + "\n0\n0\n4\n0\n0\n1\n" + (dir_ / "data.COF").string() + "\n0\n1\n");
  ASSERT_EQ(run(dir_, "gen_seed_emb_end").status, 0);
  write_file(dir_ / "data.COF", read_file(dir_ / "data.txt"));
  identify_conditional_file(dir_ / "data.COF", "diallel", "final", 5);
  const Result r = run(dir_, "contrib_seed", "1\n-1\n0\n0\n");
  EXPECT_EQ(r.status, 1);
  EXPECT_NE(r.err.find("it holds conditional data of diallel data, not of seed data"), std::string::npos) << r.err;
  EXPECT_FALSE(fs::exists(dir_ / "dataC.VAR"));
  // The same file marked as seed data is analysed.
  identify_conditional_file(dir_ / "data.COF", "seed", "final", 5);
  EXPECT_EQ(run(dir_, "contrib_seed", "1\n-1\n0\n0\n").status, 0);
}

// Runs each of `programs` (side by side) on a conditional data file that no longer belongs to the
// run: each must stop with a message naming the file and why, and leave every file of the
// directory as it was.
void expect_refused_leaving_every_file(const fs::path& dir, const std::vector<std::string>& programs,
                                       const std::string& input, const std::string& file, const std::string& why) {
  const std::map<std::string, std::string> before = test_support::files_in(dir);
  std::vector<std::future<Result>> runs;
  for (const std::string& program : programs)
    runs.push_back(std::async(std::launch::async, [&dir, program, &input] { return run(dir, program, input); }));
  for (std::size_t i = 0; i < programs.size(); ++i) {
    SCOPED_TRACE(programs[i]);
    const Result r = runs[i].get();
    EXPECT_EQ(r.status, 1) << r.out << r.err;
    EXPECT_NE(r.err.find(file), std::string::npos) << r.err;
    EXPECT_NE(r.err.find(why), std::string::npos) << r.err;
  }
  const std::map<std::string, std::string> after = test_support::files_in(dir);
  for (const auto& [name, text] : after) {
    const auto was = before.find(name);
    EXPECT_TRUE(was != before.end() && was->second == text) << name << " written";
  }
  for (const auto& [name, text] : before) EXPECT_TRUE(after.count(name)) << name << " removed";
}

// Swaps records a and b (1-based) of a text data file whose first line is the header.
void swap_records(const fs::path& file, int a, int b) {
  edit_lines(file, [&](std::vector<std::string>& l) { std::swap(l[static_cast<std::size_t>(a)], l[static_cast<std::size_t>(b)]); });
}

// Leaves out the lines of a conditional data file's identification that begin with one of `keys`,
// as an identification written before it named them.
void drop_identification_lines(const fs::path& file, const std::vector<std::string>& keys) {
  const fs::path id = analysis::identity_path(file.string());
  std::string kept;
  for (const std::string& line : test_support::lines_of(read_file(id))) {
    bool drop = false;
    for (const std::string& key : keys) drop = drop || line.rfind(key, 0) == 0;
    if (!drop) kept += line + "\n";
  }
  write_file(id, kept);
}

// The line of the parameter file that holds the seed-maternal covariance flag, set anew.
void set_covariance_flag(const fs::path& dir, int flag) {
  edit_lines(dir / "model1.txt", [&](std::vector<std::string>& l) { l[5] = std::to_string(flag); });
}

TEST_F(SeedRunTest, AReorderedOrForeignFinalConditionalFileIsRefusedByEverySeedProgramThatReadsIt) {
  // The embryo-endosperm generator and cdn_seed_final on three parents in two blocks; each program
  // first runs on the file as the chain made it, then on the file changed.
  std::ostringstream data;
  data << "Year  Female  Male  Cross  Block  F  X\n";
  data.precision(9);
  for (int block = 1; block <= 2; ++block)
    for (const SeedRecord& r : small_seed(3, 20261214u + static_cast<unsigned>(block)))
      data << "1  " << r.female << "  " << r.male << "  " << r.generation << "  " << block << "  " << r.a << "  "
           << r.b << "\n";
  struct Program {
    const char* name;
    const char* before;  // the program whose hand-over files it reads
  };
  const Program programs[] = {{"fit_var_seed_raw", nullptr},        {"fit_var_seed_cell", nullptr},
                              {"fit_het_seed_raw", nullptr},        {"fit_het_seed_cell", nullptr},
                              {"fit_cov_seed_raw", "fit_var_seed_raw"}, {"fit_cov_seed_cell", "fit_var_seed_cell"},
                              {"contrib_seed", nullptr}};
  struct Case {
    const char* name;
    int covariances;                              // the flag the chain ran with
    std::function<void(const fs::path&)> change;  // of the files, after the chain
    std::string why;
  };
  const Case cases[] = {
      {"records 1 and 4 exchanged", 0, [](const fs::path& d) { swap_records(d / "data.COF", 1, 4); },
       ", line 41: record 40 has the design codes of record 4 (but for the block) and not its genetic columns"},
      {"made with the covariance components, read without them", 1,
       [](const fs::path& d) { set_covariance_flag(d, 0); },
       "it was made under model code 2, with covariance components, not under model code 2, without covariance "
       "components"},
      {"an identification that names neither program nor model", 0,
       [](const fs::path& d) { drop_identification_lines(d / "data.COF", {"program:", "model:"}); },
       "does not name the program that made it"},
  };
  const std::string path = (dir_ / "data.txt").string(), cof = (dir_ / "data.COF").string();
  for (const Program& p : programs) {
    for (const Case& k : cases) {
      SCOPED_TRACE(std::string(p.name) + ": " + k.name);
      for (const auto& entry : fs::directory_iterator(dir_)) fs::remove_all(entry.path());
      write_file(dir_ / "data.txt", data.str());
      write_file(dir_ / "model1.txt", path + "\n1\n0\n4\n0\n" + std::to_string(k.covariances) + "\n1\n" + cof +
                                          "\n0\n1\n");
      ASSERT_EQ(run(dir_, "gen_seed_emb_end").status, 0);
      const Result made = run(dir_, "cdn_seed_final");
      ASSERT_EQ(made.status, 0) << made.err << made.out;
      if (p.before) ASSERT_EQ(run(dir_, p.before).status, 0);
      const Result whole = run(dir_, p.name, "1\n-1\n0\n");
      ASSERT_EQ(whole.status, 0) << whole.err << whole.out;
      k.change(dir_);
      expect_refused_leaving_every_file(dir_, {p.name}, "1\n-1\n0\n", cof, k.why);
    }
  }
}

TEST_F(SeedRunTest, ASeedRunThatFailsAfterReadingItsConditionalDataLeavesTheTraitFileAsItWas) {
  // The variance and contribution programs rewrite the trait file from the conditional data; a run
  // that stops later (its report cannot be written, the data the conditions come from were put in
  // another order) keeps the trait file the conditional program left.
  const std::string data = seed_text(small_seed(3), {"F", "X"}, [](const SeedRecord& x) {
    return std::vector<double>{x.a, x.b};
  });
  struct Case {
    const char* program;
    std::function<void(const fs::path&)> change;
    std::string why;
  };
  auto report_blocked = [](const fs::path& d) { fs::create_directories(d / "data.VAR" / "keep"); };
  const Case cases[] = {
      {"fit_var_seed_cell", report_blocked, "data.VAR"},
      {"contrib_seed", [](const fs::path& d) { swap_records(d / "data.txt", 1, 4); },
       "the design codes of record 1 differ from those of the same record of the conditional data file"},
  };
  const std::string path = (dir_ / "data.txt").string(), cof = (dir_ / "data.COF").string();
  for (const Case& k : cases) {
    SCOPED_TRACE(k.program);
    for (const auto& entry : fs::directory_iterator(dir_)) fs::remove_all(entry.path());
    write_file(dir_ / "data.txt", data);
    write_file(dir_ / "model1.txt", path + "\n0\n0\n4\n0\n0\n1\n" + cof + "\n0\n1\n");
    ASSERT_EQ(run(dir_, "gen_seed_emb_end").status, 0);
    ASSERT_EQ(run(dir_, "cdn_seed_final").status, 0);
    k.change(dir_);
    std::map<std::string, std::string> before = test_support::files_in(dir_);
    before.erase("latent.VDN");
    const Result r = run(dir_, k.program, "1\n-1\n0\n");
    EXPECT_EQ(r.status, 1) << r.out << r.err;
    EXPECT_NE(r.err.find(k.why), std::string::npos) << r.err;
    // Every file but the log of the singular values, which tells of every estimation made.
    std::map<std::string, std::string> after = test_support::files_in(dir_);
    after.erase("latent.VDN");
    EXPECT_TRUE(after == before);
  }
}

TEST_F(ContributionTest, AReorderedOrForeignFinalConditionalFileIsRefusedByTheDiallelContributionProgram) {
  const std::vector<Record> records = small_diallel();
  const std::string data = data_text(records, {"H1", "H2"}, [](const Record& x) {
    return std::vector<double>{x.base, x.strong + 0.5 * x.base};
  });
  struct Case {
    const char* name;
    std::function<void(const fs::path&)> change;  // of the files, after the chain
    std::string why;
  };
  const Case cases[] = {
      {"records 1 and 10 exchanged", [](const fs::path& d) { swap_records(d / "data.COF", 1, 10); },
       "its records are not the ones it was written with, in the same order"},
      {"made by another model's chain on the same data",
       [](const fs::path& d) { ASSERT_EQ(run(d, "gen_add_dom_env").status, 0); },
       "it was made with another design file"},
      {"an identification that names neither program nor model",
       [](const fs::path& d) { drop_identification_lines(d / "data.COF", {"program:", "model:"}); },
       "does not name the program that made it"},
  };
  const std::string path = (dir_ / "data.txt").string(), cof = (dir_ / "data.COF").string();
  for (const Case& k : cases) {
    SCOPED_TRACE(k.name);
    for (const auto& entry : fs::directory_iterator(dir_)) fs::remove_all(entry.path());
    write_file(dir_ / "data.txt", data);
    write_file(dir_ / "model1.txt", path + "\n1\n1\n2\n0\n1\n" + cof + "\n0\n");
    ASSERT_EQ(run(dir_, "gen_add_dom").status, 0);
    const Result made = run(dir_, "cdn_diallel_final");
    ASSERT_EQ(made.status, 0) << made.err;
    const Result whole = run(dir_, "contrib_diallel");
    ASSERT_EQ(whole.status, 0) << whole.err;
    k.change(dir_);
    expect_refused_leaving_every_file(dir_, {"contrib_diallel"}, "", cof, k.why);
  }
}

// A conditional data file is known by its values and by the data it was made from. Every program
// that reads one, seed and diallel, step and final kind, first analyses the file its chain made and
// then refuses, naming the file and why: another model's file put in its place (the chain's own
// identification left beside it), the file with one value changed, the file and identification that
// the same chain made from another data set of the same design, and the file without any
// identification.
TEST_F(ConditionalRunTest, AForeignEditedOrOtherDataConditionalFileIsRefusedByEveryReader) {
  auto diallel_data = [](unsigned seed) {
    return data_text(small_diallel(seed), {"H1", "H2"}, [](const Record& x) {
      return std::vector<double>{x.base, x.strong + 0.5 * x.base};
    });
  };
  auto seed_data = [](unsigned seed) {
    std::ostringstream data;
    data << "Year  Female  Male  Cross  Block  F  X\n";
    data.precision(9);
    for (int block = 1; block <= 2; ++block)
      for (const SeedRecord& r : small_seed(3, seed + static_cast<unsigned>(block)))
        data << "1  " << r.female << "  " << r.male << "  " << r.generation << "  " << block << "  " << r.a << "  "
             << r.b << "\n";
    return data.str();
  };
  struct Family {
    const char* name;
    std::function<std::string(unsigned)> data;    // the same design for every seed
    std::function<std::string(const fs::path&, const std::string&)> parameters;  // data dir, conditional file
    const char* generator;
    const char* foreign_generator;                // another model of the same data
    std::vector<const char*> readers;             // in an order in which each finds what it reads
    const char* contribution;                     // reads the final kind only
  };
  const Family families[] = {
      {"diallel", diallel_data,
       [](const fs::path& d, const std::string& file) {
         return (d / "data.txt").string() + "\n1\n1\n2\n0\n1\n" + file + "\n0\n";
       },
       "gen_add_dom", "gen_add_dom_mat",
       {"fit_var_diallel_raw", "fit_cov_diallel_raw", "fit_var_diallel_cell", "fit_cov_diallel_cell",
        "fit_het_diallel_raw", "fit_het_diallel_cell"},
       "contrib_diallel"},
      {"seed", seed_data,
       [](const fs::path& d, const std::string& file) {
         return (d / "data.txt").string() + "\n1\n0\n4\n0\n0\n1\n" + file + "\n0\n1\n";
       },
       "gen_seed_emb_end", "gen_seed_diploid_cyt_mat",
       {"fit_var_seed_raw", "fit_cov_seed_raw", "fit_var_seed_cell", "fit_cov_seed_cell", "fit_het_seed_raw",
        "fit_het_seed_cell"},
       "contrib_seed"},
  };
  const std::string contrast = "1\n-1\n0\n";
  const fs::path other = test_support::make_temp_dir("conditional_other_");
  // The chain of `generator` and the conditional program on `data` in `d`.
  auto chain = [&](const Family& f, const fs::path& d, const std::string& data, const char* generator,
                   const std::string& kind, const std::string& extension) {
    for (const auto& entry : fs::directory_iterator(d)) fs::remove_all(entry.path());
    write_file(d / "data.txt", data);
    write_file(d / "model1.txt", f.parameters(d, (d / ("data" + extension)).string()));
    const Result g = run(d, generator);
    ASSERT_EQ(g.status, 0) << g.err << g.out;
    const Result c = run(d, "cdn_" + std::string(f.name) + "_" + kind);
    ASSERT_EQ(c.status, 0) << c.err << c.out;
  };
  for (const Family& f : families) {
    for (const std::string kind : {"step", "final"}) {
      const std::string extension = kind == "step" ? ".COS" : ".COF";
      const std::string file = (dir_ / ("data" + extension)).string(), id = analysis::identity_path(file);
      const std::string program = "cdn_" + std::string(f.name) + "_" + kind;
      std::vector<const char*> readers = f.readers;
      if (kind == "final") readers.push_back(f.contribution);
      chain(f, dir_, f.data(20261214u), f.generator, kind, extension);
      if (HasFatalFailure()) return;
      for (const char* reader : readers) {
        const Result r = run(dir_, reader, contrast);
        ASSERT_EQ(r.status, 0) << f.name << " " << kind << " " << reader << ": " << r.err << r.out;
      }
      const std::string made = read_file(file), made_id = read_file(id);
      struct Case {
        const char* name;
        std::function<void()> change;  // of the chain's files
        std::string why;
      };
      const Case cases[] = {
          {"another model's file in its place",
           [&] {
             chain(f, other, f.data(20261214u), f.foreign_generator, kind, extension);
             ASSERT_NE(read_file(other / ("data" + extension)), made);
             fs::copy_file(other / ("data" + extension), file, fs::copy_options::overwrite_existing);
           },
           "its values are not the ones " + program + " wrote (the file was edited or replaced by another)"},
          {"one value changed",
           [&] {
             edit_lines(file, [](std::vector<std::string>& l) {
               std::vector<std::string> fields = split_whitespace(l[3]);
               fields.back() = std::to_string(std::stod(fields.back()) + 0.5);
               l[3].clear();
               for (const std::string& x : fields) l[3] += x + "  ";
             });
           },
           "its values are not the ones " + program + " wrote (the file was edited or replaced by another)"},
          {"the file and identification of another data set",
           [&] {
             chain(f, other, f.data(20271214u), f.generator, kind, extension);
             fs::copy_file(other / ("data" + extension), file, fs::copy_options::overwrite_existing);
             fs::copy_file(analysis::identity_path((other / ("data" + extension)).string()), id,
                           fs::copy_options::overwrite_existing);
           },
           "it was made from other data than those of " + (dir_ / "data.txt").string()},
      };
      for (const Case& k : cases) {
        SCOPED_TRACE(std::string(f.name) + " " + kind + ": " + k.name);
        write_file(file, made);
        write_file(id, made_id);
        k.change();
        if (HasFatalFailure()) return;
        expect_refused_leaving_every_file(dir_, std::vector<std::string>(readers.begin(), readers.end()), contrast,
                                          file, k.why);
      }
    }
  }
  fs::remove_all(other);
}

TEST(ConditionalFileTest, EveryConditionalProgramIsTheWriterItsReadersExpect) {
  for (const char* name : {"cdn_seed_step", "cdn_seed_final", "cdn_diallel_step", "cdn_diallel_final", "cdn_qtl_step",
                           "cdn_qtl_final"}) {
    const conditional::ConditionalProgram& program = conditional::conditional_program(name);
    const std::string kind = program.kind == conditional::Kind::step ? "step" : "final";
    EXPECT_EQ(analysis::conditional_writer(conditional::conditional_family(program.writer), kind), name);
    EXPECT_EQ(analysis::conditional_kind(std::string("x") + std::string(conditional::conditional_layout(program.writer).extension)), kind);
  }
}

TEST_F(SeedContributionTest, BadInputsEndWithAMessageAndLeaveNoReport) {
  const std::vector<SeedRecord> records = small_seed(4);
  const int N = static_cast<int>(records.size());
  struct Case {
    std::string name;
    int J;
    std::string answers;
    bool cof;
    std::string message;
  };
  const std::vector<Case> cases = {
      {"end of input at the contrast prompt", 4, "1\n-1\n", true, "End of input at the console prompt \"Variety 3:"},
      {"an answer that is not a number", 4, "1\nx\n", true, "Unreadable answer"},
      {"no conditional file", 4, "1\n-1\n0\n0\n", false, "Can't Open This Data File"},
      {"jackknife number 0", 0, "1\n-1\n0\n0\n", true, "jackknife number 0 must lie between 1 and"},
      {"jackknife number above half the records", N / 2 + 1, "1\n-1\n0\n0\n", true,
       "must lie between 1 and " + std::to_string(N / 2)},
  };
  for (const Case& k : cases) {
    for (const char* name : {"dataC.VAR", "data.COF", "MATVAR.con", "MATPRE.CON"}) fs::remove(dir_ / name);
    const Result r = contribution(records, {"F", "F|X"}, [&](const SeedRecord& x) {
      return std::vector<double>{x.a, x.b};
    }, k.J, k.answers, k.cof);
    EXPECT_EQ(r.status, 1) << k.name;
    EXPECT_NE((r.err + r.out).find(k.message), std::string::npos) << k.name << ": " << r.err << r.out;
    for (const char* name : {"dataC.VAR", "MATRIX.UQ3", "MATRIX.UQ4", "MATVAR.con", "MATPRE.CON"})
      EXPECT_FALSE(fs::exists(dir_ / name)) << k.name << " " << name;
  }
}

}  // namespace
}  // namespace verdane

namespace verdane {
namespace {

// ---- QTL data: conditional files and variance ratios.

class QtlTest : public ConditionalRunTest {
 protected:
  Result qtl_chain(const std::string& data, int environment_flag, int block_flag, int step,
                   const std::string& program) {
    write_file(dir_ / "q.txt", data);
    write_file(dir_ / "model1.txt", (dir_ / "q.txt").string() + "\n" + std::to_string(environment_flag) + "\n" +
                                        std::to_string(block_flag) + "\n" + std::to_string(step) + "\n");
    const Result generator = run(dir_, "gen_qtl");
    EXPECT_EQ(generator.status, 0) << generator.err << generator.out;
    return run(dir_, program);
  }
};

TEST_F(QtlTest, ABalancedOneWayDesignGivesTheAnovaRatios) {
  // 6 genotypes x 4 replicates, one environment, no block.
  std::mt19937 rng(7);
  std::normal_distribution<double> normal(0.0, 1.0);
  const int G = 6, r = 4;
  std::vector<std::vector<double>> y(G);
  std::string data = "Geno Yield ;\n";
  for (int g = 0; g < G; ++g) {
    const double effect = 3.0 * normal(rng);
    for (int k = 0; k < r; ++k) {
      y[g].push_back(50.0 + effect + normal(rng));
      std::ostringstream line;
      line.precision(9);
      line << g + 1 << " " << y[g].back() << " ;\n";
      data += line.str();
    }
  }
  const Result result = qtl_chain(data, 0, 0, 1, "qtl_ratios");
  ASSERT_EQ(result.status, 0) << result.err << result.out;
  // ANOVA: sigma_e^2 = MSW, sigma_g^2 = (MSB - MSW) / r.
  double grand = 0;
  for (const auto& v : y)
    for (double x : v) grand += x;
  grand /= G * r;
  double ssb = 0, ssw = 0;
  for (const auto& v : y) {
    double mean = 0;
    for (double x : v) mean += x;
    mean /= r;
    ssb += r * (mean - grand) * (mean - grand);
    for (double x : v) ssw += (x - mean) * (x - mean);
  }
  const double msw = ssw / (G * (r - 1)), msb = ssb / (G - 1);
  const double vg = (msb - msw) / r, vp = vg + msw;
  ASSERT_GT(vg, 0.0);
  const std::string report = read_file(dir_ / "q.Pre");
  EXPECT_EQ(report.substr(0, report.find('\n')), "Traits\tV(G)/Vp\tV(Er)/Vp\tVp");
  std::istringstream line(report.substr(report.find("\nYield\t") + 7));
  double g_ratio = 0, e_ratio = 0;
  std::string vp_text;
  line >> g_ratio >> e_ratio >> vp_text;
  EXPECT_NEAR(g_ratio, vg / vp, 1e-4);
  EXPECT_NEAR(e_ratio, msw / vp, 1e-4);
  EXPECT_NEAR(std::stod(vp_text.substr(3)), vp, 1e-4 * vp);
  EXPECT_NE(report.find("\n\nFactor1\tYield\t\nG1\t"), std::string::npos);
}

TEST_F(QtlTest, TheShippedExampleRunsThroughEveryQtlProgram) {
  const std::string data = read_file(fs::path(VERDANE_EXAMPLES_DIR) / "qtl.txt");
  for (const char* program : {"cdn_qtl_step", "cdn_qtl_final", "qtl_ratios"}) {
    const Result r = qtl_chain(data, 1, 1, 1, program);
    EXPECT_EQ(r.status, 0) << program << ": " << r.err << r.out;
  }
  const std::string step = read_file(dir_ / "q.COS");
  EXPECT_EQ(step.substr(0, step.find('\n') + 1), "Env\tBlk\tGeno\tYield\tHeight|Yield\t  ;\n");
  const std::string final_kind = read_file(dir_ / "q.COF");
  EXPECT_EQ(final_kind.substr(0, final_kind.find('\n') + 1), "Env Blk Geno Height Height|Yield  ;\n");
  const std::string ratios = read_file(dir_ / "q.Pre");
  EXPECT_EQ(ratios.substr(0, ratios.find('\n')), "Traits\tV(G)/Vp\tV(GE)/Vp\tV(En)/Vp\tV(Bk)/Vp\tV(Er)/Vp\tVp");
  EXPECT_NE(ratios.find("\n\nFactor2\tYield\tHeight\t\nG1*E1\t"), std::string::npos);
  EXPECT_EQ(ratios.find("Factor4"), std::string::npos);  // the block is not predicted
  EXPECT_FALSE(fs::exists(dir_ / "MATRIX.UQ2"));
}

TEST_F(QtlTest, AGenotypeMissingFromAnEnvironmentIsAnalysed) {
  // 2 environments x 2 blocks x 8 genotypes; genotype 3 has no record in environment 1 (both of its
  // values there were missing). The design lists the 15 cells that hold records.
  std::mt19937 rng(5);
  std::normal_distribution<double> normal(0.0, 1.0);
  std::string data = "Env Blk Geno Yield ;\n";
  for (int e = 1; e <= 2; ++e)
    for (int b = 1; b <= 2; ++b)
      for (int g = 1; g <= 8; ++g) {
        if (e == 1 && g == 3) continue;
        data += std::to_string(e) + " " + std::to_string(b) + " " + std::to_string(g) + " " +
                exact_text(std::round(100.0 * (40.0 + 0.5 * g + e + normal(rng))) / 100.0) + " ;\n";
      }
  const Result result = qtl_chain(data, 1, 1, 1, "qtl_ratios");
  ASSERT_EQ(result.status, 0) << result.err << result.out;
  const std::string report = read_file(dir_ / "q.Pre");
  const std::size_t ge = report.find("\n\nFactor2\tYield\t\n");
  ASSERT_NE(ge, std::string::npos) << report;
  const std::string section = report.substr(ge + 2, report.find("\n\n", ge + 2) - ge - 2);
  int cells = 0;
  for (std::size_t at = section.find("\nG"); at != std::string::npos; at = section.find("\nG", at + 1)) ++cells;
  EXPECT_EQ(cells, 15) << section;
  EXPECT_EQ(section.find("\nG3*E1\t"), std::string::npos) << section;
  EXPECT_NE(section.find("\nG3*E2\t"), std::string::npos) << section;
  EXPECT_NE(section.find("\nG4*E1\t"), std::string::npos) << section;
}

TEST_F(QtlTest, AddingAConstantToTheTraitsChangesNoRatioAndNoConditionalValue) {
  // The shipped example in hundredths (whole numbers), once as it is and once with 1e5 added to
  // Yield (the condition) and, for the ratios, to Height too.
  const std::string example = read_file(fs::path(VERDANE_EXAMPLES_DIR) / "qtl.txt");
  auto data = [&](double yield_shift, double height_shift) {
    std::istringstream in(example);
    std::string line, text;
    std::getline(in, line);
    text = line + "\n";
    while (std::getline(in, line)) {
      std::istringstream fields(line);
      std::vector<std::string> f;
      for (std::string x; fields >> x;) f.push_back(x);
      if (f.size() < 6) continue;
      text += f[0] + " " + f[1] + " " + f[2];
      const double shifts[] = {yield_shift, height_shift};
      for (int c = 3; c < 5; ++c)
        text += " " + (f[static_cast<std::size_t>(c)] == "." ? std::string(".")
                                                               : exact_text(std::round(100.0 * std::atof(f[static_cast<std::size_t>(c)].c_str())) +
                                                                            shifts[c - 3]));
      text += " ;\n";
    }
    return text;
  };
  auto numbers = [](const std::string& text) {
    std::vector<double> out;
    std::istringstream in(text);
    for (std::string word; in >> word;) {
      if (word.rfind("Vp=", 0) == 0) word = word.substr(3);
      char* end = nullptr;
      const double v = std::strtod(word.c_str(), &end);
      if (end != word.c_str() && *end == '\0') out.push_back(v);
    }
    return out;
  };
  // Conditional values of Height given a shifted Yield.
  ASSERT_EQ(qtl_chain(data(0, 0), 1, 1, 1, "cdn_qtl_final").status, 0);
  const Columns plain = read_columns(dir_ / "q.COF", 3);
  ASSERT_EQ(qtl_chain(data(1e5, 0), 1, 1, 1, "cdn_qtl_final").status, 0);
  const Columns shifted = read_columns(dir_ / "q.COF", 3);
  ASSERT_EQ(plain.names, shifted.names);
  ASSERT_EQ(plain.values.size(), 2u);
  for (std::size_t i = 0; i < plain.values[1].size(); ++i)
    EXPECT_NEAR(shifted.values[1][i], plain.values[1][i], 1e-5 * std::max(1.0, std::fabs(plain.values[1][i]))) << i;
  // Ratios and Vp the same; predicted effects (mean + effect, 3 decimals) shifted by 1e5.
  ASSERT_EQ(qtl_chain(data(0, 0), 1, 1, 1, "qtl_ratios").status, 0);
  const std::string a = read_file(dir_ / "q.Pre");
  ASSERT_EQ(qtl_chain(data(1e5, 1e5), 1, 1, 1, "qtl_ratios").status, 0);
  const std::string b = read_file(dir_ / "q.Pre");
  const std::size_t split_a = a.find("Genetic Predictor"), split_b = b.find("Genetic Predictor");
  ASSERT_NE(split_a, std::string::npos);
  const std::vector<double> ra = numbers(a.substr(0, split_a)), rb = numbers(b.substr(0, split_b));
  ASSERT_EQ(ra.size(), 12u);  // two traits: five ratios and Vp
  ASSERT_EQ(rb.size(), ra.size());
  for (std::size_t i = 0; i < ra.size(); ++i) EXPECT_NEAR(rb[i], ra[i], 1e-6 * std::max(1.0, std::fabs(ra[i]))) << i;
  const std::vector<double> pa = numbers(a.substr(split_a)), pb = numbers(b.substr(split_b));
  ASSERT_EQ(pa.size(), pb.size());
  ASSERT_GT(pa.size(), 20u);
  for (std::size_t i = 0; i < pa.size(); ++i) EXPECT_NEAR(pb[i] - 1e5, pa[i], 1.5e-3) << i;
}

TEST_F(QtlTest, TheCleanedCopyAndTheConditionalFilesKeepEveryTypedDigit) {
  // Values near 1e5 with four decimals: a copy with six significant digits would keep none of them.
  std::mt19937 rng(5);
  std::normal_distribution<double> normal(0.0, 1.0);
  std::string data = "Geno T1 T2 ;\n";
  std::vector<std::string> typed;
  for (int g = 1; g <= 8; ++g)
    for (int r = 0; r < 3; ++r) {
      char t1[64], t2[64];
      std::snprintf(t1, sizeof t1, "%.4f", 100000.0 + 2.0 * normal(rng) + 0.3 * g);
      std::snprintf(t2, sizeof t2, "%.4f", 50.0 + normal(rng) + 0.5 * g);
      typed.push_back(t1);
      data += std::to_string(g) + " " + t1 + " " + t2 + " ;\n";
    }
  const Result step = qtl_chain(data, 0, 0, 1, "cdn_qtl_step");
  ASSERT_EQ(step.status, 0) << step.err << step.out;
  EXPECT_NE(step.out.find("Estimation 1 for T2|T1"), std::string::npos) << step.out;
  for (const fs::path& file : {dir_ / "q.QTL", dir_ / "q.COS"}) {
    std::istringstream lines(read_file(file));
    std::string line;
    std::getline(lines, line);
    for (const std::string& value : typed) {
      std::getline(lines, line);
      std::istringstream fields(line);
      std::string genotype, field;
      fields >> genotype >> field;
      EXPECT_EQ(field, value) << file;
    }
  }
}

TEST_F(QtlTest, OneRecordPerGenotypeNamesTheConfoundingAndConditionsToAConstant) {
  // Without environments and blocks the genotype and the residual cover the same records: their
  // variances cannot be told apart. T2 = 3 + 2 T1 is all T1: T2 | T1 is constant, 3 + 2 mean(T1).
  std::mt19937 rng(11);
  std::normal_distribution<double> normal(0.0, 1.0);
  std::string data = "Geno T1 T2 ;\n";
  double mean = 0.0;
  const int G = 12;
  for (int g = 1; g <= G; ++g) {
    const double t1 = std::round(200.0 + 40.0 * normal(rng));
    mean += t1 / G;
    data += std::to_string(g) + " " + exact_text(t1) + " " + exact_text(3.0 + 2.0 * t1) + " ;\n";
  }
  const Result ratios = qtl_chain(data, 0, 0, 1, "qtl_ratios");
  ASSERT_EQ(ratios.status, 0) << ratios.err << ratios.out;
  EXPECT_NE(ratios.out.find("V(G) + V(Er) cannot be told apart"), std::string::npos) << ratios.out;
  const std::string report = read_file(dir_ / "q.Pre");
  const std::string t1_line = report.substr(report.find("\nT1\t") + 1, report.find('\n', report.find("\nT1\t") + 1) - report.find("\nT1\t") - 1);
  EXPECT_EQ(t1_line.rfind("T1\tconfounded\tconfounded\tVp=", 0), 0u) << t1_line;
  EXPECT_EQ(report.find("1.000000"), std::string::npos) << report;

  const Result conditional = qtl_chain(data, 0, 0, 1, "cdn_qtl_final");
  ASSERT_EQ(conditional.status, 0) << conditional.err << conditional.out;
  EXPECT_NE(conditional.out.find("V(G) + V(Er) cannot be told apart"), std::string::npos);
  const Columns c = read_columns(dir_ / "q.COF", 1);
  ASSERT_EQ(c.names, (std::vector<std::string>{"T2", "T2|T1"}));
  for (double v : c.values[1]) EXPECT_NEAR(v, 3.0 + 2.0 * mean, 1e-5 * (3.0 + 2.0 * mean));
}

}  // namespace
}  // namespace verdane
