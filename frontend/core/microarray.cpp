// The microarray group: the data file chosen in its options, a check of the design against the
// options, then the mixed-model program (the t-test program ttgene is not delivered).
#include <algorithm>
#include <cerrno>
#include <cstring>
#include <sstream>
#include <vector>

#include "frontend/core/answers.h"
#include "frontend/core/groups.h"
#include "frontend/core/texts.h"
#include "platform/lines.h"
#include "platform/paths.h"

namespace verdane::frontend {
namespace {

// Distinct texts in order of first appearance; true when text was new.
bool add_distinct(std::vector<std::string>& set, const std::string& text) {
  // The linear search keeps the values in order of first appearance, which CheckDataFile relies
  // on: a dye's position in its set becomes the index into the per-dye sets.
  if (std::find(set.begin(), set.end(), text) != set.end()) return false;
  set.push_back(text);
  return true;
}

}  // namespace

// The copy is skipped when both paths are equal, so the file is not copied onto itself. The line
// count set here is what CheckDataFile tests for an empty file, so this has to run first.
int CMicroarrayMethod::SplitDataFile(const std::string& dataPath) {
  if (m_strDataPath != dataPath) CopyDataFile(dataPath, m_strDataPath);  // the programs read a private copy
  m_selection.m_nLineCount = CountLinesAfterHeader(dataPath);
  return 1;
}

// The column order matches the indexes CheckDataFile uses: fields[0] is the gene, fields[1] the
// array, fields[2] and fields[3] the factors, fields[4] the dye and fields[5] the replication. A
// change of order here needs the same change there.
HeaderLayout CMicroarrayMethod::DataLayout() const {
  return {Name(),
          "",
          {{"Gene", DesignRole::gene},
           {"Array", DesignRole::array},
           {"Factor1", DesignRole::factor},
           {"Factor2", DesignRole::factor},
           {"Dye", DesignRole::dye},
           {"Rep", DesignRole::replication}},
          false,
          "Value",
          "value"};
}

// Reads the copy once, collects the distinct values of the design columns and compares their
// counts with the chosen options. The result is every message that applies, joined, or "" when
// design and options agree; a file that can't be opened throws instead. The t-test has no design
// options, so it passes unread.
std::string CMicroarrayMethod::CheckDataFile() {
  if (m_selection.m_nMethod != 0) return "";
  if (m_selection.m_nLineCount == 0) return texts::NoRecord(SourceName());
  LineReader in;
  in.accept_nul_bytes();
  if (!in.open(m_strDataPath)) throw RunError(texts::CantOpenData(m_strDataPath, std::strerror(errno)));
  std::string line;
  in.next(line);  // the header is not used
  // The index is the field index plus one, so arrays land in distinct[2] and replications in
  // distinct[6]. The gene column is not collected, and entries 0 and 1 stay empty.
  std::vector<std::string> distinct[7];      // by field position 2..6
  std::vector<std::string> first_factor[2];  // per dye
  std::vector<std::string> second_factor[2];
  while (in.next(line)) {
    std::vector<std::string> fields = split_whitespace(line);
    // The program reads the replication as a number, the other columns as names.
    for (std::size_t i = 1; i < fields.size() && i < 6; ++i)
      add_distinct(distinct[i + 1], i == 5 ? CodeAsRead(fields[i]) : fields[i]);
    // Shorter rows have no dye field. The loop above has already added this row's dye to
    // distinct[5], so the search below finds it.
    if (fields.size() >= 5) {
      auto dye = std::find(distinct[5].begin(), distinct[5].end(), fields[4]) - distinct[5].begin();
      // Only the first two dyes have sets. The second factor is recorded just from the row that
      // brings a new first-factor value for that dye: after A/x, a row A/y with the same dye adds
      // nothing, while B/y adds both B and y.
      if (dye < 2 && add_distinct(first_factor[dye], fields[2])) add_distinct(second_factor[dye], fields[3]);
    }
  }
  const auto& c = m_coefficients;
  auto n = [&](int p) { return static_cast<int>(distinct[p].size()); };
  bool one_dye = n(5) == 1;
  bool replicated = n(6) >= 2;
  bool two_factors = n(3) >= 2 && n(4) >= 2;
  // Rows with dye 1 on A, dye 2 on B, dye 1 on B and dye 2 on A give both dyes the first-factor
  // values A and B, which counts as swapped. Dye 1 always on A and dye 2 always on B does not.
  bool dye_swapped = n(5) == 2 && ((first_factor[0].size() >= 2 && first_factor[1].size() >= 2) ||
                                   second_factor[0].size() >= 2 || second_factor[1].size() >= 2);
  // Since c refers to m_coefficients, the kind stored here is the one the tests below see, and
  // WriteModelFile and Plan use it later. From here on it is 1 or 2.
  if (c.m_nJackknifeKind == 0) m_coefficients.m_nJackknifeKind = MicroarrayJackknifeKind(c.m_nReplication, n(6), n(2));
  std::string messages;
  // One-dye data run with any dye-swap and array-effect choice: the program drops the single dye
  // and, where every array holds one value of a gene, the array effect it cannot tell from the
  // residual, and says so.
  if (!replicated && c.m_nReplication == 1) messages += texts::kNoReplication;
  if (!two_factors && c.m_nFactors == 2) messages += texts::kOneFactor;
  if (two_factors && c.m_nFactors == 1) messages += texts::kTwoFactors;
  if (!dye_swapped && !one_dye && c.m_nDyeSwap == 1) messages += texts::kNotDyeSwapped;
  if (c.m_nJackknifeKind == 2 && n(6) < 3) {
    messages += texts::kFewReplications;
    messages += texts::kUseArrayJackknife;
  }
  // Integer division sets the limit at a third of the replications, rounded down: 8 replications
  // allow a jackknife number of 2, and 3 brings the message. Fewer than 3 replications are left to
  // the messages above, so they are not reported twice.
  if (c.m_nJackknifeKind == 2 && n(6) >= 3 && n(6) / 3 < c.m_nJackknifeNumber) messages += texts::kJackknifeTooGreat;
  // The same limit over arrays, but without a lower bound: with 2 arrays 2 / 3 is 0, so even a
  // jackknife number of 1 is too great.
  if (c.m_nJackknifeKind == 1 && n(2) / 3 < c.m_nJackknifeNumber) messages += texts::kJackknifeTooGreat;
  if (!messages.empty()) messages += texts::kCheckHelp;
  return messages;
}

// Chooses replications (2) only when the data are declared replicated and there are at least 3
// replications and more of them than arrays; a tie goes to arrays. With replication 1, 6
// replications and 4 arrays give 2, while 4 and 4 give 1.
int MicroarrayJackknifeKind(int replication, int replications, int arrays) {
  return replication == 1 && replications >= 3 && replications > arrays ? 2 : 1;
}

// The values are written one per line without labels, so their order alone tells them apart: two
// lines for the t-test, nine for the mixed model. A jackknife kind of 0 would be written as it
// stands, so CheckDataFile has to settle it first.
std::string CMicroarrayMethod::WriteModelFile() const {
  const auto& c = m_coefficients;
  std::ostringstream out;
  if (m_selection.m_nMethod == 1) {
    out << c.m_strDataFile << '\n' << FloatText(c.m_dSingleGeneLevel) << '\n';
  } else {
    out << c.m_strDataFile << '\n'
        << c.m_nFactors << '\n'
        << c.m_nArrayEffect << '\n'
        << c.m_nDyeSwap << '\n'
        << c.m_nReplication << '\n'
        << c.m_nJackknifeKind << '\n'
        << c.m_nJackknifeNumber << '\n'
        << FloatText(c.m_dSingleGeneLevel) << '\n'
        << FloatText(c.m_dInteractionLevel) << '\n';
  }
  return out.str();
}

// Tests the options without looking at the data and returns the first message that applies, or "".
// A jackknife kind of 0 passes because CheckDataFile replaces it later.
std::string CMicroarrayMethod::CheckOptions() const {
  const auto& c = m_coefficients;
  if (!InRange(m_selection.m_nMethod, 0, 1)) return "The method must be the mixed model or the t-test.";
  if (!InRange(c.m_nDyeSwap, 1, 2) || !InRange(c.m_nFactors, 1, 2) || !InRange(c.m_nArrayEffect, 1, 2) ||
      !InRange(c.m_nReplication, 1, 2) || !InRange(c.m_nJackknifeKind, 0, 2))
    return "An option holds a value outside its choices.";
  if (!InRange(c.m_nJackknifeNumber, 1, 100)) return "The jackknife number must lie in 1 to 100.";
  // A kind of 0 can't lead to this combination later, since MicroarrayJackknifeKind returns 1
  // whenever replication is not 1.
  if (m_selection.m_nMethod == 0 && c.m_nReplication == 2 && c.m_nJackknifeKind == 2)
    return "A jackknife over replications needs replicated data.";
  return "";
}

// Keeps the parameter file, the program and the expected results in step for the chosen method:
// model2.txt with ttgene and one result, or model1.txt with microarray and two.
RunPlan CMicroarrayMethod::Plan() const {
  const auto& c = m_coefficients;
  const std::string stem = Stem();
  const bool ttest = m_selection.m_nMethod == 1;
  RunPlan plan;
  plan.parameter_files.push_back({ttest ? "model2.txt" : "model1.txt", WriteModelFile()});
  plan.chain.push_back({ttest ? "ttgene" : "microarray", {}});
  plan.write_summary = true;
  plan.summary_path = stem + ".VDN";
  plan.summary_head = {std::string(texts::kSourceFile), "\t" + SourceName() + ".", std::string(texts::kResultFiles)};
  if (ttest) {
    plan.results = {{{stem + ".mout"}}};
    plan.summary_tail = {std::string(texts::kTtestUsed),
                         std::string(texts::kSingleLevelHead) + FloatText(c.m_dSingleGeneLevel) + "."};
    return plan;
  }
  plan.results = {{{stem + ".eft"}}, {{stem + ".mout"}}};
  // These options store No as 2, not 0, so the test is against 1 and not for a nonzero value.
  auto yes_no = [](int v) { return v == 1 ? "Yes." : "No."; };
  plan.summary_tail = {"",
                       std::string(texts::kMixedUsed),
                       "",
                       std::string(texts::kCoefficientsSettingDot),
                       std::string(texts::kFactorsHead) + std::to_string(c.m_nFactors) + ".",
                       std::string(texts::kArrayEffectHead) + yes_no(c.m_nArrayEffect),
                       std::string(texts::kDyeSwapHead) + yes_no(c.m_nDyeSwap),
                       std::string(texts::kReplicationHead) + yes_no(c.m_nReplication),
                       std::string(texts::kArrayJackknifeKindHead) + (c.m_nJackknifeKind == 1 ? "Array." : "Replication."),
                       std::string(texts::kArrayJackknifeNumberHead) + std::to_string(c.m_nJackknifeNumber) + ".",
                       std::string(texts::kArraySingleLevelHead) + FloatText(c.m_dSingleGeneLevel) + ".",
                       std::string(texts::kArrayInteractionHead) + FloatText(c.m_dInteractionLevel) + "."};
  return plan;
}

}  // namespace verdane::frontend
