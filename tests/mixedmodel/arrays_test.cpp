// Index-range arrays, their failure messages and delete_chars.
#include <gtest/gtest.h>

#include "mixedmodel/arrays.h"
#include "mixedmodel/fatal.h"
#include "support.h"

namespace verdane {
namespace {

using testing::exact;

TEST(IndexArrays, VectorsAreZeroFilledOverTheirRange) {
  auto v = dvector(1, 5);
  EXPECT_EQ(v.lo(), 1);
  EXPECT_EQ(v.hi(), 5);
  for (int i = 1; i <= 5; ++i) EXPECT_EQ(v[i], 0.0f);
  auto iv = ivector(0, 7);
  for (int i = 0; i <= 7; ++i) EXPECT_EQ(iv[i], 0);
  v[5] = 2.5f;
  // Element lo sits at data()[0], so index 5 of a range that starts at 1 is data()[5 - 1].
  EXPECT_EQ(v.data()[4], 2.5f);
}

// A range holds hi - lo + 1 items, so hi = lo - 1 gives 0 - 1 + 1 = 0, a valid empty array. Only a
// smaller hi makes the size negative, which the allocation cases below expect to end the program.
TEST(IndexArrays, AnEmptyRangeSucceeds) {
  auto v = dvector(1, 0);
  EXPECT_EQ(v.size(), 0);
  auto m = dmatrix(1, 0, 1, 3);
  EXPECT_EQ(m.rows(), 0);
  auto r = imatrix(1, 2, 1, 0);
  EXPECT_EQ(r.cols(), 0);
}

TEST(IndexArrays, MatrixRowsAndColumnsFollowTheRanges) {
  auto m = dmatrix(1, 3, 1, 2);
  for (int i = 1; i <= 3; ++i)
    for (int j = 1; j <= 2; ++j) EXPECT_EQ(m[i][j], 0.0f);
  m[3][2] = 7.0f;
  m[1][1] = 1.0f;
  // row(i) takes the index from the row range, but what it returns counts from 0: column 2 of a
  // range from 1 is [1], and so is column 6 of the range from 5 below.
  EXPECT_EQ(m.row(3)[1], 7.0f);
  auto im = imatrix(0, 2, 5, 6);
  im[0][5] = 1;
  im[2][6] = 9;
  EXPECT_EQ(im.row(2)[1], 9);
  release_matrix(m, 1, 3, 1);
}

// Row i has len[i] + 1 cells, so a row of length 0 still has one cell that can be read and
// written, and the last valid column of row 3 is 5 + 1 = 6.
TEST(IndexArrays, RaggedRowsHaveOneSpareCell) {
  auto len = ivector(1, 3);
  len[1] = 2, len[2] = 0, len[3] = 5;
  auto r = imatrix_rows(1, 3, 1, len);
  EXPECT_EQ(r.cells(1), 3);
  EXPECT_EQ(r.cells(2), 1);
  EXPECT_EQ(r.cells(3), 6);
  for (int i = 1; i <= 3; ++i)
    for (int j = 1; j <= len[i] + 1; ++j) EXPECT_EQ(r[i][j], 0);
  r[3][6] = 4;
  EXPECT_EQ(r[3][6], 4);
}

// Pointer differences show the layout: one step of the first index skips 3 * 4 = 12 cells, one of
// the second 4, and the last cell lies 2 * 3 * 4 - 1 = 23 after the first.
TEST(IndexArrays, Tensor3IsOneContiguousBlock) {
  auto t = f3tensor(1, 2, 1, 3, 1, 4);
  EXPECT_EQ(&t[2][1][1] - &t[1][1][1], 12);
  EXPECT_EQ(&t[1][2][1] - &t[1][1][1], 4);
  EXPECT_EQ(&t[2][3][4] - &t[1][1][1], 23);
  auto p = tmatrix(0, 1, 0, 1, 1, 3);
  for (int i = 0; i <= 1; ++i)
    for (int j = 0; j <= 1; ++j)
      for (int k = 1; k <= 3; ++k) EXPECT_EQ(p[i][j][k], 0);
}

// The allocator's message alone: nothing about other operating systems follows it.
std::string failure_text(const std::string& message) { return message + "\n"; }

struct AllocationCase {
  const char* name;
  void (*allocate)();
  const char* message;
};

// The number in a message tells which block failed, counted from the outermost dimension. The
// "huge" case has valid ranges: its 2^20 rows succeed and the 2^40 cells fail, hence message 2.
const AllocationCase allocation_cases[] = {
    {"dvector", [] { (void)dvector(1, -5); }, "allocation failure in dvector()"},
    {"ivector", [] { (void)ivector(3, 0); }, "allocation failure in ivector()"},
    {"dmatrix rows", [] { (void)dmatrix(1, -3, 1, 2); }, "allocation failure 1 in dmatrix()"},
    {"dmatrix row", [] { (void)dmatrix(1, 2, 1, -3); }, "allocation failure 2 in dmatrix()"},
    {"dmatrix huge", [] { (void)dmatrix(1, 1 << 20, 1, 1 << 20); }, "allocation failure 2 in dmatrix()"},
    {"imatrix rows", [] { (void)imatrix(5, 1, 1, 2); }, "allocation failure 1 in imatrix()"},
    {"imatrix row", [] { (void)imatrix(1, 2, 4, 1); }, "allocation failure 2 in imatrix()"},
    {"imatrix_rows", [] {
       auto len = ivector(1, 1);
       // The spare cell is added to the length, so the row asks for -4 + 1 = -3 cells, which is
       // still negative.
       len[1] = -4;
       (void)imatrix_rows(1, 1, 1, len);
     }, "allocation failure 2 in imatrix()"},
    {"f3tensor 1", [] { (void)f3tensor(1, -1, 1, 2, 1, 2); }, "allocation failure 1 in f3tensor()"},
    {"f3tensor 2", [] { (void)f3tensor(1, 2, 1, -1, 1, 2); }, "allocation failure 2 in f3tensor()"},
    {"f3tensor 3", [] { (void)f3tensor(1, 2, 1, 2, 1, -1); }, "allocation failure 3 in f3tensor()"},
    {"F3Inte 3", [] { (void)F3Inte(1, 2, 1, 2, 1, -1); }, "allocation failure 3 in F3Inte()"},
    {"tmatrix 2", [] { (void)tmatrix(1, 2, 1, -1, 1, 2); }, "allocation failure 2 in tmatrix()"},
};

TEST(IndexArraysDeathTest, EachFailedBlockEndsWithItsMessage) {
  for (const AllocationCase& c : allocation_cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EXIT(c.allocate(), ::testing::ExitedWithCode(1), exact(failure_text(c.message)));
  }
}

// The identity is set inside the EXPECT_EXIT statement, which runs in a child process, so it does
// not carry over to other tests.
TEST(IndexArraysDeathTest, TrialFactorialGeneratorsEndThroughTheShortExit) {
  EXPECT_EXIT(
      {
        set_program_identity({&profile_for("gen_trial_factorial_rand"), 0});
        (void)tmatrix(1, 2, 1, 2, 1, -1);
      },
      ::testing::ExitedWithCode(1), exact("allocation failure 3 in tmatrix()\n"));
}

// Positions count from 0 and decide the cut alone; the dot in the directory name "a.b" plays no
// part.
TEST(DeleteChars, CutsTheExtension) {
  struct Case {
    std::string in;
    int pos, n;
    std::string out;
  };
  const Case cases[] = {
      {"/data/xyz.txt", 9, 4, "/data/xyz"},  // 13 characters, cut at 9
      {"/d/a.b/c.DAT", 8, 4, "/d/a.b/c"},
      {"abc", 1, 1, "ac"},
      {"abc", 1, 10, "a"},    // cut past the end: the rest goes
      {"abc", 5, 4, "abc"},   // position beyond the string: nothing
      {"abc", -2, 4, "abc"},  // negative position: nothing
      {"", 0, 4, ""},
  };
  for (const Case& c : cases) {
    std::string s = c.in;
    delete_chars(s, c.pos, c.n);
    EXPECT_EQ(s, c.out) << c.in;
  }
}

}  // namespace
}  // namespace verdane
