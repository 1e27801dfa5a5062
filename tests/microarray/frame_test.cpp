// Parameters, data file reader and "name.txt" of the microarray program.
#include <gtest/gtest.h>

#include "test_support.h"
#include "tools/microarray/analysis.h"
#include "tools/microarray/frame.h"
#include "tools/microarray/report.h"

using namespace verdane::microarray;
using namespace microarray_test;

namespace {

const char* const kHeader = "Gene\tArray\tTrt\tF2\tDye\tRep\tExpr\n";

// Only these four members are set. The array effect and the jackknife number keep the defaults of
// MicroarrayParameters, so a test that depends on other values assigns them after the call.
MicroarrayParameters parameters_for(int factors, int dye_swap, int kind = 1) {
  MicroarrayParameters p;
  p.data_path = "data.txt";
  p.factors = factors;
  p.dye_swap = dye_swap;
  p.jackknife_kind = kind;
  return p;
}

}  // namespace

TEST(MicroarrayFrame, HeaderFieldsSplitAtEverySeparatorRun) {
  EXPECT_EQ(split_fields("Gene,Array;Trt:F2  Dye\tRep Expr"),
            (std::vector<std::string>{"Gene", "Array", "Trt", "F2", "Dye", "Rep", "Expr"}));
  // Separators at either end and mixed runs produce no empty fields: " ,a;; b\t" gives just a and
  // b.
  EXPECT_EQ(split_fields(" ,a;; b\t"), (std::vector<std::string>{"a", "b"}));
}

TEST(MicroarrayFrame, ParametersAreReadInOrderWhateverTheLines) {
  WorkingDirectory dir;
  // Nine values spread over four lines, here with numbers following the path on its own line. They
  // are taken by position: path, factors, array effect, dye swap, replication, jackknife kind and
  // number, then the two levels.
  write_file("model1.txt", "/d/data.txt 2 2\n1 1 2 3\n0.0005\n5e-05\n");
  auto p = read_parameters("model1.txt");
  EXPECT_EQ(p.data_path, "/d/data.txt");
  EXPECT_EQ(p.factors, 2);
  EXPECT_EQ(p.array_effect, 2);
  EXPECT_EQ(p.dye_swap, 1);
  EXPECT_EQ(p.replication, 1);
  EXPECT_EQ(p.jackknife_kind, 2);
  EXPECT_EQ(p.jackknife_number, 3);
  EXPECT_FLOAT_EQ(p.single_gene_level, 0.0005f);
  EXPECT_FLOAT_EQ(p.interaction_level, 5e-05f);
}

TEST(MicroarrayFrame, TheDataPathIsTheWholeFirstLineBlanksIncluded) {
  WorkingDirectory dir;
  // The path has blanks and a 2 of its own. Cutting it at the first blank would leave "/d/my" and
  // hand "genes" to the factors.
  write_file("model1.txt", "/d/my genes/genes 2.txt\n2\n2\n1\n1\n2\n3\n0.0005\n5e-05\n");
  auto p = read_parameters("model1.txt");
  EXPECT_EQ(p.data_path, "/d/my genes/genes 2.txt");
  EXPECT_EQ(p.factors, 2);
  EXPECT_EQ(p.jackknife_number, 3);
  EXPECT_FLOAT_EQ(p.interaction_level, 5e-05f);
}

TEST(MicroarrayFrame, BadParameterFilesEndWithAMessage) {
  struct Case {
    const char* text;
    const char* message;
  };
  // The first case stops after eight values, so the message names the ninth. In the fifth,
  // replication 2 meets jackknife kind 2 and the pair is refused, whereas replication 1 with kind
  // 2 is read without complaint above.
  const Case cases[] = {
      {"d.txt 1 1 2 1 1 1 0.01\n", "missing the value of interaction level"},
      {"d.txt 1 1 2 1 1 0 0.01 0.05\n", "bad value of jackknife number: 0"},
      {"d.txt 3 1 2 1 1 1 0.01 0.05\n", "bad value of factors: 3"},
      {"d.txt 1 1 2 1 1 x 0.01 0.05\n", "bad value of jackknife number: x"},
      {"d.txt 1 1 2 2 2 1 0.01 0.05\n", "you could not jacknife by replication"},
      {"", "missing the value of the data path"},
  };
  for (const auto& c : cases) {
    WorkingDirectory dir;
    write_file("model1.txt", c.text);
    // EXPECT_EXIT runs the call in a child process, so its exit with code 1 does not end the test
    // run. The message is matched as a regular expression against what the child writes to stderr.
    EXPECT_EXIT(read_parameters("model1.txt"), testing::ExitedWithCode(1), c.message) << c.text;
  }
  WorkingDirectory dir;
  EXPECT_EXIT(read_parameters("model1.txt"), testing::ExitedWithCode(1), "Can't open the filemodel1.txt");
}

TEST(MicroarrayFrame, DesignsFixColumnsAndComponents) {
  struct Case {
    int factors, dye, array_effect, number, k, m;
  };
  // Array effect 1 makes m one more than k and array effect 2 makes them equal; the design number
  // and k depend on factors and dye swap alone.
  const Case cases[] = {{1, 2, 1, 1, 2, 3}, {1, 2, 2, 1, 2, 2}, {1, 1, 1, 2, 3, 4}, {1, 1, 2, 2, 3, 3},
                        {2, 2, 1, 3, 4, 5}, {2, 2, 2, 3, 4, 4}, {2, 1, 1, 4, 5, 6}, {2, 1, 2, 4, 5, 5}};
  for (const auto& c : cases) {
    auto p = parameters_for(c.factors, c.dye);
    p.array_effect = c.array_effect;
    Design d = design_for(p);
    EXPECT_EQ(d.number, c.number);
    EXPECT_EQ(static_cast<int>(d.columns.size()), c.k);
    EXPECT_EQ(d.m, c.m);
  }
}

TEST(MicroarrayFrame, ReaderCodesLevelsAndDropsMissingRecords) {
  WorkingDirectory dir;
  // Five records survive. The blank line, the gene EMPTY in capitals, ".", the exact text
  // 99999.000 and n/a are dropped, while lower-case empty is an ordinary gene and 99999 and
  // 99999.0 are ordinary values. Only n/a counts as not a number.
  write_file("data.txt", std::string(kHeader) +
                             "g1 a2 x 1 1 1 1.5\n"
                             "\n"
                             "g1 a1 y 1 1 1 2.5\r\n"
                             "EMPTY a3 x 1 1 1 3\n"
                             "empty a2 x 1 1 1 99999\n"
                             "g2 a2 x 1 1 1 .\n"
                             "g3 a3 x 1 1 1 99999.000\n"
                             "g2 a3 y 1 1 2 99999.0\n"
                             "g2 a1 y 1 1 2 n/a\n"
                             "g2 a1 x 1 1 2 4");  // last record without a line end
  const auto p = parameters_for(1, 2);
  const Design d = design_for(p);
  MicroarrayData data = read_design(p, d);
  EXPECT_EQ(data.records, 5);
  EXPECT_EQ(data.not_numbers, 1);
  EXPECT_EQ(data.names[0], (std::vector<std::string>{"g1", "empty", "g2"}));
  EXPECT_EQ(data.names[1], (std::vector<std::string>{"a2", "a1", "a3"}));
  // Codes start at 1 in order of first appearance among the arrays: the kept records are on a2,
  // a1, a2, a3, a1, hence 1, 2, 1, 3, 2.
  EXPECT_EQ(data.codes[1], (std::vector<int>{1, 2, 1, 3, 2}));
  EXPECT_EQ(read_file("name.txt"), "Gene(3):\ng1 empty g2 \nArray(3): \na2 a1 a3 \nTrt(2): \nx y \n");
  // The values are kept in double, as read.
  double values[5];
  for (int r = 0; r < 5; ++r) data.trait->read(r, 1, &values[r], 1);
  EXPECT_EQ(values[0], 1.5);
  EXPECT_EQ(values[3], 99999.0);
  EXPECT_EQ(values[4], 4.0);
  // The finest decimal each gene's values are written with: g1 "1.5" and "2.5", "empty" "99999",
  // g2 "99999.0" and "4".
  ASSERT_EQ(data.gene_steps.size(), 3u);
  EXPECT_NEAR(data.gene_steps[0], 0.1, 1e-15);
  EXPECT_NEAR(data.gene_steps[1], 1.0, 1e-15);
  EXPECT_NEAR(data.gene_steps[2], 0.1, 1e-15);
}

TEST(MicroarrayFrame, NameFileOfTheDyeSwapDesignTitlesTheDyeByColumnFive) {
  WorkingDirectory dir;
  // The fourth column holds 7 in both records and must not show up in the names, because a
  // one-factor design takes its dye from the fifth column.
  write_file("data.txt", std::string(kHeader) + "g1 a1 x 7 Cy3 1 1\ng1 a1 y 7 Cy5 1 2\n");
  const auto p = parameters_for(1, 1);
  MicroarrayData data = read_design(p, design_for(p));
  EXPECT_EQ(read_file("name.txt"), "Gene(1):\ng1 \nArray(1): \na1 \nTrt(2): \nx y \nDye(2): \nCy3 Cy5 ");
}

TEST(MicroarrayFrame, BadRecordsEndWithTheirLineNumber) {
  struct Case {
    std::string records;
    int kind;
    const char* message;
  };
  // The replication cases need kind 2, the jackknife by replication. In the last case the only
  // record is dropped as EMPTY, so the error concerns the whole data and carries no line number.
  const Case cases[] = {
      {"g1 a1 x 1 1 1 2\ng1 a1 x 1 1 2\n", 1, "data.txt, line 3: a record needs 7 fields.*found 6"},
      {"g1 a1 x 1 1 1 2 9\n", 1, "line 2: a record needs 7 fields.*found 8"},
      {"g1 a1 x 1 1 0 2\n", 2, "line 2: the replication number must be a whole number of at least 1, found 0"},
      {"g1 a1 x 1 1 r1 2\n", 2, "line 2: the replication number.*found r1"},
      {"EMPTY a1 x 1 1 1 2\n", 1, "no record with a gene and an expression value"},
  };
  for (const auto& c : cases) {
    WorkingDirectory dir;
    write_file("data.txt", kHeader + c.records);
    const auto p = parameters_for(1, 2, c.kind);
    EXPECT_EXIT(read_design(p, design_for(p)), testing::ExitedWithCode(1), c.message) << c.records;
  }
  WorkingDirectory dir;
  // The record has its seven fields, so only the two-name header can cause this failure.
  write_file("data.txt", "Gene Array\ng1 a1 x 1 1 1 2\n");
  const auto p = parameters_for(1, 2);
  EXPECT_EXIT(read_design(p, design_for(p)), testing::ExitedWithCode(1), "header names fewer columns");
  // Without its header line the first record would be taken for the column names.
  // So also where its design columns hold names, as the shipped example's do.
  for (const std::string first : {"1 1 1 1 1 1 8.5074\n", "\xEF\xBB\xBF" "1 1 1 1 1 1 8.5074\n",
                                  "g01 arr1 ctl 1 Cy3 1 8.5074\n"}) {
    // In the second text the byte order mark is a literal of its own, since a hex escape takes in
    // every hex digit after it and would swallow the record's leading 1.
    write_file("data.txt", first + "1 1 1 1 1 2 9.0294\n");
    // The parentheses are escaped because bare ones would form a group in the regular expression
    // and not match the printed characters.
    EXPECT_EXIT(read_design(p, design_for(p)), testing::ExitedWithCode(1),
                "The first line holds numbers only: a data file starts with a header line of column names \\(file "
                "data.txt, line 1\\)");
  }
}

TEST(MicroarrayFrame, GeneRanksWithinTheGeneAndBlocksOfArrays) {
  // A gene measured on arrays 2, 5 and 9 of the data has array ranks 1, 2 and 3; with
  // jackknife number 2 its blocks are {2, 5} and {9}.
  WorkingDirectory dir;
  std::string records;
  // g0 is on all nine arrays, so a2, a5 and a9 get the codes 2, 5 and 9. With g1 alone they would
  // be coded 1, 2, 3 and ranks could not be told from codes.
  for (int a = 1; a <= 9; ++a) records += "g0 a" + std::to_string(a) + " x 1 1 1 1\n";
  for (int a : {2, 5, 9}) records += "g1 a" + std::to_string(a) + " y 1 1 1 " + std::to_string(a) + "\n";
  write_file("data.txt", kHeader + records);
  auto p = parameters_for(1, 2);
  p.jackknife_number = 2;
  const Design d = design_for(p);
  MicroarrayData data = read_design(p, d);
  // Declared before the store, so it is destroyed after it.
  std::unique_ptr<WorkFile> level_file;
  RecordStore store = write_level_file(data, d, level_file);
  // Genes are numbered from 1 in order of appearance, so 2 is g1.
  GeneData gene = gather_gene(p, d, store, 2);
  EXPECT_EQ(gene.array_rank, (std::vector<int>{1, 2, 3}));
  // Three arrays, one treatment, since g1 has only y although the data has x too, and one residual
  // level for each of its three records.
  EXPECT_EQ(gene.sample.levels, (std::vector<int>{3, 1, 3}));
  auto blocks = count_blocks(gene.array_rank, 2);
  EXPECT_EQ(blocks.count, 2);
  EXPECT_EQ(blocks.sizes, (std::vector<int>{2, 1}));
}

TEST(MicroarrayFrame, MarksDivideTheLevelsByTheNumberOfSelectedGenes) {
  struct Case {
    double p;
    int n;
    const char* mark;
  };
  // The limits are inclusive: 0.005 still earns three stars and 0.05 still one. For 10 genes they
  // shrink tenfold, so 0.004, worth three stars for a single gene, gets one, being just under 0.05
  // / 10 = 0.005.
  const Case cases[] = {{0.005, 1, "\t*** "},  {0.0051, 1, "\t**  "}, {0.05, 1, "\t*   "}, {0.0501, 1, "\tNS  "},
                        {0.004, 10, "\t*   "}, {0.0005, 10, "\t*** "}, {0.001, 10, "\t**  "}};
  for (const auto& c : cases) EXPECT_EQ(significance_mark(c.p, c.n, texts::table_marks), c.mark) << c.p << " " << c.n;
  EXPECT_EQ(significance_mark(0.0001, 1, texts::table_marks_spaced), " *** ");
  // With three genes the one-star limit is 0.05 / 3, about 0.017, and 0.2 is far above it.
  EXPECT_EQ(significance_mark(0.2, 3, texts::cell_marks), "\tNS");
}

TEST(MicroarrayFrame, ComponentLabelsFollowTheHeader) {
  // Distinct one-letter names show which column each label comes from.
  const std::vector<std::string> h{"G", "A", "T", "S", "D", "R", "E"};
  auto p = parameters_for(2, 1);
  p.array_effect = 1;
  EXPECT_EQ(component_labels(design_for(p), h),
            (std::vector<std::string>{"A", "T", "S", "T * S", "D", "G * A", "G * T", "G * S", "G * T * S", "G * D",
                                      "residual"}));
  p = parameters_for(1, 2);
  // Array effect 2 removes only the gene by array term; the array's own component stays.
  p.array_effect = 2;
  EXPECT_EQ(component_labels(design_for(p), h), (std::vector<std::string>{"A", "T", "G * T", "residual"}));
}
