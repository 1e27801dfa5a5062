// Whole runs of bin/Tessary in a fresh working directory: one hand-made data set per population
// type, the reordered data file read back, and bad input.
#include <gtest/gtest.h>

#include <unistd.h>

#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <functional>
#include <map>
#include <sstream>
#include <string>
#include <vector>

#include "tests/common/files.h"
#include "tests/common/run.h"
#include "tests/linkagemap/support.h"

namespace {

namespace fs = std::filesystem;

using verdane::test_support::read_file;
using verdane::test_support::write_file;

std::string fmt(const char* pattern, double value) {
  char buffer[64];
  std::snprintf(buffer, sizeof buffer, pattern, value);
  return buffer;
}

namespace support = verdane::linkagemap::test_support;
using support::haldane;

// Interval as the report prints it: centimorgans, two decimals.
std::string cm(double r) { return fmt("%4.2f", 100 * haldane(r)); }

using verdane::test_support::RunResult;

class TessaryRun : public ::testing::Test {
 public:
  void SetUp() override {
    dir_ = verdane::test_support::make_temp_dir("linkagemap_test_");
  }
  void TearDown() override { fs::remove_all(dir_); }

  // Copies a fixture into the working directory under name.
  void fixture(const std::string& source, const std::string& name) {
    fs::copy_file(fs::path(LINKAGEMAP_DATA) / source, dir_ / name, fs::copy_options::overwrite_existing);
  }
  void parameters(const std::string& text) { write_file(dir_ / "model1.txt", text); }

  RunResult run() { return verdane::test_support::run_program(TESSARY_BIN, {}, dir_); }

  std::string file(const std::string& name) { return read_file(dir_ / name); }

  // Files left in the working directory besides the given ones.
  std::vector<std::string> other_files(const std::vector<std::string>& expected) {
    std::vector<std::string> others;
    for (const auto& entry : fs::directory_iterator(dir_)) {
      const std::string name = entry.path().filename().string();
      if (std::find(expected.begin(), expected.end(), name) == expected.end()) others.push_back(name);
    }
    return others;
  }

  fs::path dir_;
};

// The report section that starts with heading, up to the next line starting with " " + capital.
std::string section(const std::string& report, const std::string& heading) {
  const auto start = report.find(heading);
  if (start == std::string::npos) return "<no section " + heading + ">";
  auto end = report.find("\n ", start + heading.size());
  while (end != std::string::npos && end + 2 < report.size() && !std::isupper(report[end + 2]))
    end = report.find("\n ", end + 1);
  return report.substr(start, end == std::string::npos ? std::string::npos : end - start);
}

// ---------------------------------------------------------------------------------------------

TEST_F(TessaryRun, DoubledHaploidMapByHand) {
  // dh.txt, header m3 m5 m1 m4 m2, 20 lines. Recombinant lines among lines scored at both:
  // m1-m2 1 of 20, m2-m3 2 of 19, m1-m3 3 of 19 (m3 has one "-"), m4-m5 1 of 20; m4 and m5
  // differ from m1..m3 in half of the lines or more (unlinked).
  fixture("dh.txt", "dh.bak");
  parameters("dh.bak\n3\n1\n2  0.25\n");
  const RunResult r = run();
  ASSERT_EQ(r.status, 0) << r.err;
  const std::string expected =
      "\n Cutoff criterion for grouping is 25.000000 cM\n"
      "\nCodes for all markers\n1,m3\n2,m5\n3,m1\n4,m4\n5,m2\n"
      "\n 5 markers are linked in 2 linkage groups\n\n"
      "\n 0 markers are indepedent\n"
      "\n Markers linked in each group (with marker Name)\n"
      "\nGroup <1>: m1->m2->m3\n"
      "\nGroup <2>: m5->m4\n"
      "\n Markers order linked in each group (with marker code)\n"
      "\nGroup <1>: 3->5->1\n"
      "\nGroup <2>: 2->4\n"
      "\n Linkage Map Distance (cM)\n"
      "\nGroup <1>: 0.00," + cm(1.0 / 20) + "," + cm(2.0 / 19) + "\n"
      "\nGroup <2>: 0.00," + cm(1.0 / 20) + "\n";
  EXPECT_EQ(file("dh.map"), expected);
  const std::string data = file("dh.new");
  EXPECT_EQ(data.substr(0, data.find('\n') + 1), "individual sex m1 m2 m3 m5 m4 \n");
  EXPECT_NE(data.find("\n1 0 1 2 2 1 1 \n"), std::string::npos);
  EXPECT_NE(data.find("\n20 0 2 2 . 1 2 \n"), std::string::npos);  // "-" comes out as "."
  EXPECT_NE(r.err.find("Warning: 1 genotype tokens"), std::string::npos);
  EXPECT_NE(r.out.find(" Total individual number is 20\n Total marker number is 5\n"), std::string::npos);
  EXPECT_NE(r.out.find("\nCutoff criterion for grouping is 25 cM\n"), std::string::npos);
  // The run ends with its own last line and asks for no key.
  EXPECT_TRUE(r.out.ends_with("\nThe program is over!\n")) << r.out;
  EXPECT_EQ(r.out.find("any key"), std::string::npos);
  EXPECT_EQ(other_files({"dh.bak", "model1.txt", "dh.map", "dh.new"}), std::vector<std::string>{});
}

TEST_F(TessaryRun, BackcrossMapByHand) {
  // bc.txt: the recombination pattern of dh.txt scored A/H (CRLF lines), header b2 b4 b3 b1 b5.
  // Group from b2: {b2, b3, b1}; seed (b2, b1) at 1/20; b3 is nearer b2 (2/19) than b1 (3/19)
  // and attaches at the left.
  fixture("bc.txt", "cross.bak");
  parameters("cross.bak\n2\n1\n2  0.25\n");
  const RunResult r = run();
  ASSERT_EQ(r.status, 0) << r.err;
  const std::string map = file("cross.map");
  EXPECT_EQ(section(map, " Markers linked in each group"),
            " Markers linked in each group (with marker Name)\n\nGroup <1>: b3->b2->b1\n\nGroup <2>: b4->b5\n");
  EXPECT_EQ(section(map, " Markers order linked"),
            " Markers order linked in each group (with marker code)\n\nGroup <1>: 3->1->4\n\nGroup <2>: 2->5\n");
  EXPECT_EQ(section(map, " Linkage Map Distance"),
            " Linkage Map Distance (cM)\n\nGroup <1>: 0.00," + cm(2.0 / 19) + "," + cm(1.0 / 20) +
                "\n\nGroup <2>: 0.00," + cm(1.0 / 20) + "\n");
}

TEST_F(TessaryRun, RecombinantInbredMapAtAProbabilityLevel) {
  // ril.txt, numeric codes, header r1..r5; r = R / (2 - 2R). Criterion 1, P = 0.05, N = 20.
  fixture("ril.txt", "ril.bak");
  parameters("ril.bak\n4\n1\n1  1\n");
  const RunResult r = run();
  ASSERT_EQ(r.status, 0) << r.err;
  auto ril = [](double big_r) { return big_r / (2 - 2 * big_r); };
  const double cutoff = haldane(0.5 - 0.5 * std::sqrt(3.84 / 20));
  const std::string map = file("ril.map");
  const std::string top = "\n Probability level for grouping markers is: 0.050000\n"
                          "\n Cutoff criterion for grouping is ";
  ASSERT_EQ(map.substr(0, top.size()), top);
  EXPECT_NEAR(std::stod(map.substr(top.size())), 100 * cutoff, 1e-3);
  EXPECT_EQ(map.substr(map.find(" cM\n"), 5), " cM\n\n");
  EXPECT_NE(map.find("\nGroup <1>: r1->r2->r3\n\nGroup <2>: r4->r5\n"), std::string::npos);
  EXPECT_NE(map.find("\nGroup <1>: 0.00," + cm(ril(1.0 / 20)) + "," + cm(ril(2.0 / 19)) +
                     "\n\nGroup <2>: 0.00," + cm(ril(1.0 / 20)) + "\n"),
            std::string::npos);
  EXPECT_NE(r.out.find("\nThe probability level you use is 0.05\n"), std::string::npos);
}

// ----- F2: distances against the likelihood built from the F1 gametes ------------------------

// Marker type of a letter column: 1 codominant, 2 scored A/C, 3 scored B/D.
int type_of(const std::vector<char>& scores) {
  const std::string seen(scores.begin(), scores.end());
  if (seen.find('H') != std::string::npos) return 1;
  return seen.find('C') != std::string::npos ? 2 : 3;
}

// Maximum-likelihood r of two F2 markers given as letter columns.
double f2_mle(const std::vector<char>& p, const std::vector<char>& q) {
  const int tp = type_of(p), tq = type_of(q);
  std::map<std::pair<char, char>, int> counts;
  for (std::size_t i = 0; i < p.size(); ++i)
    if (p[i] != '.' && q[i] != '.') ++counts[{p[i], q[i]}];
  return support::maximise([&](double r) {
    double sum = 0;
    for (const auto& [letters, k] : counts)
      sum += k * std::log(support::pair_probability(r, tp, tq, letters.first, letters.second));
    return sum;
  });
}

// Letter columns of a data file with letter genotypes, by marker name.
std::map<std::string, std::vector<char>> columns_of(const std::string& path) {
  std::ifstream in(path);
  std::string line;
  std::getline(in, line);
  std::istringstream header(line);
  std::vector<std::string> names;
  std::string name;
  header >> name >> name;
  while (header >> name) names.push_back(name);
  std::map<std::string, std::vector<char>> columns;
  while (std::getline(in, line)) {
    std::istringstream record(line);
    std::string token;
    record >> token >> token;
    for (const auto& n : names) {
      record >> token;
      columns[n].push_back(token[0]);
    }
  }
  return columns;
}

// The intervals of one "Group <k>: " line of the distance section.
std::vector<double> intervals(const std::string& map, int group) {
  const std::string distances = section(map, " Linkage Map Distance");
  const std::string label = "\nGroup <" + std::to_string(group) + ">: ";
  std::vector<double> values;
  const auto at = distances.find(label);
  if (at == std::string::npos) return values;
  std::istringstream line(distances.substr(at + label.size(), distances.find('\n', at + 1) - at - label.size()));
  std::string value;
  while (std::getline(line, value, ',')) values.push_back(std::stod(value));
  return values;
}

TEST_F(TessaryRun, F2MapOfCodominantAndDominantMarkers) {
  // f2.txt: 60 simulated F2 individuals; f1 f2 f3 (codominant) and f4 (scored A/C) on one
  // chromosome at 0, 8, 20, 26 cM; g1 (codominant) and g2 (scored B/D) on another 5 cM apart;
  // "mono" scored A only. Header g2 f3 mono f1 g1 f4 f2.
  fixture("f2.txt", "f2.bak");
  parameters("f2.bak\n1\n1\n2  0.3\n");
  const RunResult r = run();
  ASSERT_EQ(r.status, 0) << r.err;
  const std::string map = file("f2.map");
  EXPECT_EQ(section(map, " Markers linked in each group"),
            " Markers linked in each group (with marker Name)\n\nGroup <1>: g2->g1\n\nGroup <2>: f1->f2->f3->f4\n");
  EXPECT_NE(map.find("\n Markers independent of the others (with marker Code and Name)\n"
                     "Marker <3>: mono\nThere is no single sex-linked marker\n"),
            std::string::npos);
  EXPECT_NE(map.find("\n 6 markers are linked in 2 linkage groups\n"), std::string::npos);
  EXPECT_NE(r.err.find("Warning: 1 markers have no heterozygous or dominant scores"), std::string::npos);

  auto columns = columns_of(std::string(LINKAGEMAP_DATA) + "/f2.txt");
  const std::vector<std::vector<std::string>> chains{{"g2", "g1"}, {"f1", "f2", "f3", "f4"}};
  for (int g = 0; g < 2; ++g) {
    const auto got = intervals(map, g + 1);
    ASSERT_EQ(got.size(), chains[g].size());
    EXPECT_EQ(got[0], 0.0);
    for (std::size_t k = 1; k < got.size(); ++k)
      EXPECT_NEAR(got[k], 100 * haldane(f2_mle(columns[chains[g][k - 1]], columns[chains[g][k]])), 0.011)
          << chains[g][k - 1] << "-" << chains[g][k];
  }
}

TEST_F(TessaryRun, SexLinkedRunKeepsEveryPlacedSexLinkedMarker) {
  // sexlinked.txt: 40 individuals, sex codes 1 and 2 (first 1). s1 s2 s3 scored A/H 20:20
  // (distorted: sex-linked), s1-s2 differ in 2, s2-s3 in 4, s1-s3 in 6; x scored A/B only
  // (type 0: sex-linked without a test, unlinked); a1 a2 in 1:2:1, 2 individuals apart.
  // Header s3 a1 x s1 a2 s2.
  fixture("sexlinked.txt", "sl.bak");
  parameters("sl.bak\n1\n1\n2  0.3\n");
  const RunResult r = run();
  ASSERT_EQ(r.status, 0) << r.err;
  const std::string map = file("sl.map");
  EXPECT_NE(map.find("\n 5 markers are linked in 2 linkage groups\n"), std::string::npos);
  EXPECT_NE(map.find("\n 0 markers are indepedent\n"), std::string::npos);
  EXPECT_NE(map.find("\n Markers order on Sex-linked group (with marker Name)\n\nSex linkage Group: s1->s2->s3\n"),
            std::string::npos);
  EXPECT_NE(map.find("\n Markers order on sex-linked group (with marker code)\n\nSex-linkage group : 4->6->1\n"),
            std::string::npos);
  EXPECT_NE(map.find("\n Sex Linkage Map Distance (cM)\n\nSex linkage group <2>: 0.00," + cm(2.0 / 40) + "," +
                     cm(4.0 / 40) + "\n"),
            std::string::npos);
  auto columns = columns_of(std::string(LINKAGEMAP_DATA) + "/sexlinked.txt");
  EXPECT_NE(map.find("\nGroup <1>: 0.00," + cm(f2_mle(columns["a1"], columns["a2"])) + "\n"), std::string::npos);
  EXPECT_NE(r.err.find("Warning: 1 sex-linked markers could not be attached"), std::string::npos);
  EXPECT_EQ(file("sl.new").substr(0, 22), "individual sex a1 a2 \n");
}

TEST_F(TessaryRun, SexLinkedRunWithoutDistortedMarkerIsEstimatedAsAutosomal) {
  // First sex code 1, but every marker segregates 2:4:2. m1 and m2 agree in every individual:
  // distance 0 with either autosomal estimator (crossover 1 or 2); m3 is unlinked to both.
  write_file(dir_ / "s.bak",
             "ind sex m1 m2 m3\n1 1 A A H\n2 2 A A B\n3 1 H H A\n4 2 H H H\n"
             "5 1 H H B\n6 2 H H H\n7 1 B B A\n8 2 B B H\n");
  for (const char* crossover : {"1", "2"}) {
    parameters(std::string("s.bak\n1\n") + crossover + "\n2  0.3\n");
    const RunResult r = run();
    ASSERT_EQ(r.status, 0) << r.err;
    EXPECT_NE(r.err.find("Warning: no marker shows sex-linked segregation"), std::string::npos);
    const std::string map = file("s.map");
    EXPECT_NE(map.find("\nGroup <1>: m1->m2\n"), std::string::npos) << crossover;
    EXPECT_NE(map.find("\nGroup <1>: 0.00,0.00\n"), std::string::npos) << crossover;
    EXPECT_NE(map.find("Marker <3>: m3\n"), std::string::npos) << crossover;
    EXPECT_EQ(map.find("Sex"), std::string::npos) << crossover;
  }
}

TEST_F(TessaryRun, ReorderedDataFileReadBackGivesTheSameMap) {
  struct Case {
    const char* fixture;
    const char* population;
  };
  for (const Case c : {Case{"dh.txt", "3"}, Case{"f2.txt", "1"}}) {
    fixture(c.fixture, "first.bak");
    parameters(std::string("first.bak\n") + c.population + "\n1\n2  0.3\n");
    ASSERT_EQ(run().status, 0);
    fs::copy_file(dir_ / "first.new", dir_ / "second.bak", fs::copy_options::overwrite_existing);
    parameters(std::string("second.bak\n") + c.population + "\n1\n2  0.3\n");
    const RunResult r = run();
    ASSERT_EQ(r.status, 0) << r.err;
    const std::string first = file("first.map"), second = file("second.map");
    for (const char* heading : {" Markers linked in each group", " Linkage Map Distance"})
      EXPECT_EQ(section(second, heading), section(first, heading)) << c.fixture;
    EXPECT_EQ(file("second.new"), file("first.new")) << c.fixture;
  }
}

// ----- Bad input -----------------------------------------------------------------------------

TEST_F(TessaryRun, BadInputEndsWithAMessageAndLeavesEarlierOutputsUntouched) {
  struct Case {
    const char* what;
    std::function<void(TessaryRun&)> prepare;
    const char* message;
  };
  const std::string good_data = "ind sex m1 m2\n1 0 A A\n2 0 B B\n3 0 A B\n";
  const std::vector<Case> cases{
      {"no parameter file", [](TessaryRun& t) { fs::remove(t.dir_ / "model1.txt"); }, "Can't open parameter file"},
      {"short parameter file", [](TessaryRun& t) { t.parameters("x.bak\n3\n1\n"); },
       "ends before the criterion code"},
      {"no cutoff", [](TessaryRun& t) { t.parameters("x.bak\n3\n1\n2\n"); }, "ends before the cutoff distance"},
      {"population 7", [](TessaryRun& t) { t.parameters("x.bak\n7\n1\n2  0.3\n"); }, "population code 7 is not valid"},
      {"crossover 3", [](TessaryRun& t) { t.parameters("x.bak\n1\n3\n2  0.3\n"); }, "crossover code 3 is not valid"},
      {"criterion 5", [](TessaryRun& t) { t.parameters("x.bak\n1\n1\n5  0.3\n"); }, "criterion code 5 is not valid"},
      {"P index 10", [](TessaryRun& t) { t.parameters("x.bak\n1\n1\n1  10\n"); }, "P-level index 10 is not valid"},
      {"cutoff text", [](TessaryRun& t) { t.parameters("x.bak\n1\n1\n2  far\n"); }, "\"far\" is not a number"},
      {"cutoff 3e38", [](TessaryRun& t) { t.parameters("x.bak\n1\n1\n2  3e38\n"); },
       "The cutoff distance 3e38 is not valid; it must be at least 0 and below 7.35"},
      {"cutoff -1", [](TessaryRun& t) { t.parameters("x.bak\n1\n1\n2  -1\n"); },
       "The cutoff distance -1 is not valid; it must be at least 0 and below 7.35"},
      {"cutoff 7.35", [](TessaryRun& t) { t.parameters("x.bak\n1\n1\n2  7.35\n"); },
       "cutoff distance 7.35 is not valid"},
      {"no data file", [](TessaryRun& t) { fs::remove(t.dir_ / "x.bak"); },
       "Can't open origanl data File. Quit Analysis!"},
      {"short record", [](TessaryRun& t) { write_file(t.dir_ / "x.bak", "ind sex m1 m2\n1 0 A A\n2 0 B\n"); },
       "The record has 3 fields; the header names 2 markers, so 4 fields are expected (file x.bak, line 3)"},
      {"long record", [](TessaryRun& t) { write_file(t.dir_ / "x.bak", "ind sex m1 m2\n1 0 A A H\n"); },
       "(file x.bak, line 2)"},
      {"NUL byte in a score",
       [](TessaryRun& t) { write_file(t.dir_ / "x.bak", std::string("ind sex m1 m2\n1 0 A A\n2 0 B ") + '\0' + "B\n"); },
       "x.bak, line 3 holds a NUL byte"},
      {"sex code text", [](TessaryRun& t) { write_file(t.dir_ / "x.bak", "ind sex m1 m2\n1 male A A\n"); },
       "sex code \"male\" is not a whole number (file x.bak, line 2)"},
      {"no records", [](TessaryRun& t) { write_file(t.dir_ / "x.bak", "ind sex m1 m2\n\n"); }, "no individual record"},
      {"no markers", [](TessaryRun& t) { write_file(t.dir_ / "x.bak", "ind sex\n1 0\n"); }, "names no marker"},
      {"no header line", [](TessaryRun& t) { write_file(t.dir_ / "x.bak", "1 0 H A A\n2 0 B H B\n"); },
       "The first line holds numbers only: a data file starts with a header line of column names (file x.bak, line 1)"},
      {"2001 markers",
       [](TessaryRun& t) {
         std::string header = "ind sex", record = "1 0";
         for (int j = 1; j <= 2001; ++j) header += " m" + std::to_string(j), record += " A";
         write_file(t.dir_ / "x.bak", header + "\n" + record + "\n");
       },
       "The number of traits is too large"},
  };
  for (const auto& c : cases) {
    write_file(dir_ / "x.bak", good_data);
    parameters("x.bak\n3\n1\n2  0.3\n");
    write_file(dir_ / "x.map", "earlier map\n");
    write_file(dir_ / "x.new", "earlier data\n");
    c.prepare(*this);
    const RunResult r = run();
    EXPECT_EQ(r.status, 1) << c.what;
    EXPECT_NE(r.err.find(c.message), std::string::npos) << c.what << ": " << r.err;
    EXPECT_EQ(file("x.map"), "earlier map\n") << c.what;
    EXPECT_EQ(file("x.new"), "earlier data\n") << c.what;
    EXPECT_EQ(other_files({"x.bak", "model1.txt", "x.map", "x.new"}), std::vector<std::string>{}) << c.what;
  }
}

TEST_F(TessaryRun, DataFileNamedLikeAnOutputIsRefusedAndKept) {
  // "cross.map" would be both the data and the report, "cross.new" the data and the new file.
  const std::string data = "ind sex m1 m2\n1 0 A A\n2 0 B B\n3 0 A B\n";
  struct Case {
    const char* data_name;
    const char* message;
  };
  for (const Case c : {Case{"cross.map", "Can't Open Map File. Quit Analysis!\nThe output file cross.map is the data file"},
                       Case{"cross.new", "Can't Open New File Name. Quit Analysis!\nThe output file cross.new is the data file"}}) {
    write_file(dir_ / c.data_name, data);
    parameters(std::string(c.data_name) + "\n3\n1\n2  0.3\n");
    const RunResult r = run();
    EXPECT_EQ(r.status, 1) << c.data_name;
    EXPECT_NE(r.err.find(c.message), std::string::npos) << r.err;
    EXPECT_EQ(file(c.data_name), data) << c.data_name;
    EXPECT_EQ(other_files({c.data_name, "model1.txt"}), std::vector<std::string>{}) << c.data_name;
    fs::remove(dir_ / c.data_name);
  }
}

TEST_F(TessaryRun, HeaderIsTheFirstLineAndAFirstSexCodeOf0MakesAPlainRun) {
  // A marker named "1" and a first record numbered "01" are read as they stand. The markers are
  // scored A and B only, which a sex-linked run would put on the sex-linked list; the first sex
  // code is 0, so the run is plain although later individuals carry 1 and 2. DH estimates: m2 and
  // m3 agree in every line (the seed, at 0), "1" differs from both in 1 of 8 and attaches at the
  // right end (equal distance to both ends). The token "1x" is read as 1 (A), with a warning.
  write_file(dir_ / "h.bak",
             "ind sex 1 m2 m3\n01 0 A A 1x\n2 1 A A A\n3 2 A A A\n4 1 A A A\n"
             "5 2 A A A\n6 1 A B B\n7 2 A A A\n8 1 B B B\n");
  parameters("h.bak\n3\n1\n2  0.3\n");
  const RunResult r = run();
  ASSERT_EQ(r.status, 0) << r.err;
  EXPECT_NE(r.out.find(" Total individual number is 8\n Total marker number is 3\n"), std::string::npos);
  const std::string map = file("h.map");
  EXPECT_EQ(map.find("Sex"), std::string::npos);
  EXPECT_NE(map.find("\nGroup <1>: m2->m3->1\n"), std::string::npos) << map;
  EXPECT_NE(map.find("\nGroup <1>: 0.00,0.00," + cm(1.0 / 8) + "\n"), std::string::npos) << map;
  EXPECT_NE(file("h.new").find("individual sex m2 m3 1 \n1 0 1 1 1 \n2 1 1 1 1 \n"), std::string::npos);
  EXPECT_NE(r.err.find("Warning: 1 genotype tokens are not spelled 1 to 5"), std::string::npos) << r.err;
}

TEST_F(TessaryRun, DataThatEstimatorsCannotUseAreCountedInWarnings) {
  struct Case {
    const char* what;
    const char* population;
    const char* data;
    std::vector<std::string> warnings;
  };
  const std::vector<Case> cases{
      {"F2: partial scores of codominant markers, a repeated name", "1",
       "ind sex m1 m2 m1 m3\n1 0 A A C A\n2 0 H C H H\n3 0 B D B B\n4 0 C H A D\n5 0 H H H H\n",
       {"Warning: 5 dominant scores (C or D) of 4 codominant markers are ignored",
        "Warning: 1 marker names repeat an earlier name in the header (for example \"m1\")"}},
      {"backcross to A: monomorphic markers and stray scores", "2",
       "ind sex b1 b2 b3 b4\n1 0 A H A A\n2 0 H H A A\n3 0 A H B .\n4 0 H H A .\n5 0 A H C A\n",
       {"Warning: 2 scores other than A and H are ignored in this backcross to A",
        "Warning: 3 markers are not scored with both A and H (monomorphic or missing)"}},
      {"doubled haploids: monomorphic markers, names repeated twice", "3",
       "ind sex d1 d2 d1 d1\n1 0 A A B A\n2 0 B A A A\n3 0 A A B A\n",
       {"Warning: 2 markers are not scored with both A and B (monomorphic or missing)",
        "Warning: 2 marker names repeat an earlier name in the header (for example \"d1\")"}},
      {"recombinant inbred lines: one monomorphic marker", "4",
       "ind sex r1 r2\n1 0 B A\n2 0 B B\n3 0 B A\n",
       {"Warning: 1 markers are not scored with both A and B (monomorphic or missing)"}},
  };
  for (const auto& c : cases) {
    write_file(dir_ / "w.bak", c.data);
    parameters(std::string("w.bak\n") + c.population + "\n1\n2  0.3\n");
    const RunResult r = run();
    ASSERT_EQ(r.status, 0) << c.what << ": " << r.err;
    for (const auto& w : c.warnings) EXPECT_NE(r.err.find(w), std::string::npos) << c.what << ": " << r.err;
  }
}

TEST_F(TessaryRun, TwoThousandMarkersAreAccepted) {
  std::string header = "ind sex", one = "1 0", two = "2 0";
  for (int j = 1; j <= 2000; ++j) {
    header += " m" + std::to_string(j);
    one += " A";
    two += j % 2 ? " A" : " B";
  }
  write_file(dir_ / "big.bak", header + "\n" + one + "\n" + two + "\n");
  parameters("big.bak\n3\n1\n2  0.3\n");
  const RunResult r = run();
  ASSERT_EQ(r.status, 0) << r.err;
  EXPECT_NE(r.out.find(" Total marker number is 2000\n"), std::string::npos);
  // Odd markers are identical (A, A) and even ones (A, B): two groups of 1000 at distance 0.
  EXPECT_NE(file("big.map").find("\n 2000 markers are linked in 2 linkage groups\n"), std::string::npos);
}

}  // namespace
