// Seed design fixtures written from the documented layout of the design file: the seed
// components and their coefficients per generation code, empty columns dropped, the level lists;
// the data file and the parameter file of a run; and a dense double-precision MINQUE(1) of the
// whole data to check the programs against.
#pragma once

#include <array>
#include <filesystem>
#include <string>
#include <vector>

#include "mixedmodel/design_file.h"
#include "tests/common/dense_minque.h"

namespace verdane::seedtest {

enum Comp { Ao, Do, Ae, De, Cy, Am, Dm };

struct Record {
  int e, f, m, code, block;
  std::vector<float> y;
};

struct Fixture {
  DesignFile design;
  std::vector<Record> records;
  std::vector<std::string> trait_names;
};

// Builds the design of the model (components in order, environment versions when E > 1, the
// block component last when some block code exceeds 1). Crosses are numbered in the diallel way.
Fixture build_fixture(const std::vector<Record>& records, const std::vector<Comp>& model, int model_code, int traits);

// Parents 1..parents, every ordered cross for generation codes 1..generations (and parents, code
// 0), in every environment and block; trait values from random effects (seeded).
std::vector<Record> diallel_records(int parents, int environments, int blocks, int traits, unsigned seed,
                                    int generations = 2);

// Writes "<dir>/seed.txt", "<dir>/seed.MAT", "<dir>/seed.DAT" and "<dir>/model1.txt".
void write_fixture(const std::filesystem::path& dir, const Fixture& fx, int jackknife_number, int lup, int covariance,
                   int seed_traits = 0);

std::string data_text(const Fixture& fx);

// Dense MINQUE(1) of trait values y[1..N] (element 0 unused) on the whole design: Q from
// V = I + sum U_f U_f' with the environments swept out, S_ij = tr(Q V_i Q V_j),
// q_i = y' Q V_i Q y with V = U_a U_b' + U_b U_a' for a covariance pair and I for the residual;
// returns S^-1 q, [1..m].
std::vector<double> dense_minque(const DesignFile& d, const std::vector<std::pair<int, int>>& pairs,
                                 const std::vector<float>& y);

// The same MINQUE(1) of the cross-covariance of two traits: q_i = y1' Q V_i Q y2, on the records
// that `dropped` (indexed 1..N, empty: none) does not mark, as a jackknife sample leaves them.
std::vector<double> dense_cross_minque(const DesignFile& d, const std::vector<std::pair<int, int>>& pairs,
                                       const std::vector<float>& y1, const std::vector<float>& y2,
                                       const std::vector<char>& dropped = {});

// The dense MINQUE(1) of those two: the seed components (pairs numbered from 1) on the records
// that `dropped` does not mark, the environments fixed.
test_support::DenseMinque dense_seed_minque(const DesignFile& d, const std::vector<std::pair<int, int>>& pairs,
                                            const std::vector<char>& dropped = {});

// Plain dense double matrices for the independent computations of the tests.
using DenseMatrix = std::vector<std::vector<double>>;
DenseMatrix dense_zeros(std::size_t rows, std::size_t columns);
DenseMatrix dense_multiply(const DenseMatrix& a, const DenseMatrix& b);
DenseMatrix dense_transpose(const DenseMatrix& a);
// The inverse by Gauss-Jordan elimination with partial pivoting; throws on a singular matrix.
DenseMatrix dense_inverse(const DenseMatrix& a);

// A design file with the given level counts; every column has observation 1 with coefficient
// `first` (component 1) or 0.1.
DesignFile levels_design(const std::vector<int>& levels, int E, int code, int block, float first = 0.1f);

}  // namespace verdane::seedtest
