// The nine method groups. Each keeps its own copies of the option sub-records (m_selection,
// m_coefficients), plans its chain and writes its parameter file and summary.
#pragma once

#include <ostream>
#include <string>
#include <string_view>
#include <vector>

#include "frontend/core/answers.h"
#include "frontend/core/method.h"
#include "frontend/core/options.h"
#include "frontend/core/split.h"
#include "platform/paths.h"

namespace verdane::frontend {

// What distinguishes the agronomy and animal groups (both run the diallel programs).
struct DiallelProfile {
  const char* name;
  int leading_integers;          // design codes before the traits
  int model_count;
  const char* const* generators; // by model index
  bool has_heterosis;
  bool eighth_line;              // the agronomy layout ends with "0"
  std::string_view (*model_sentence)(int);
  std::string_view contribution_step_head;
  // A model whose generator the suite does not deliver when the environment is fixed (-1: none):
  // its index is shared with a delivered model with random environments.
  int fixed_only_model;
  const char* fixed_only_generator;
  bool block_answer_argument;    // the generators ask the block question unless told the answer
  std::vector<DesignColumn> design;  // the design columns of the layout
};

extern const DiallelProfile kAgronomyProfile;
extern const DiallelProfile kAnimalProfile;

// A value inside its choices lo..hi (both included).
inline bool InRange(int value, int lo, int hi) { return value >= lo && value <= hi; }

// What every group but the trial one shares: its own copies of its selection and coefficient
// sub-records, taken from a dialog's records through the member pointers, and the data file that
// both the group and its coefficient record name.
template <class Selection, class Coefficients, Selection CSelectionOptions::*SelectionRecord,
          Coefficients CCoefficientOptions::*CoefficientRecord>
class CMethodRecords : public CAnalysisMethod {
 public:
  Selection m_selection;
  Coefficients m_coefficients;

  void TakeCoefficients(const CCoefficientOptions& o) override { m_coefficients = o.*CoefficientRecord; }
  void TakeSelection(const CSelectionOptions& o) override { m_selection = o.*SelectionRecord; }
  void SetDataFile(const std::string& bakPath) override {
    m_strDataPath = bakPath;
    m_coefficients.m_strDataFile = bakPath;
  }

 protected:
  // Splits the user's data file into the copy "<stem>.bak" and "<stem>.cgb" and keeps the counts.
  int SplitCounted(const std::string& dataPath, const FieldRule& rule, const RecordRule& records = {}) {
    SplitCounts counts =
        SplitDataLines(dataPath, this->m_strDataPath, sibling(this->m_strDataPath, ".cgb"), rule, records);
    m_selection.m_nAccepted = counts.accepted;
    m_selection.m_nRejected = counts.rejected;
    this->m_keptLines = std::move(counts.kept_lines);
    this->m_strNoRecordReason = counts.accepted == 0 ? counts.first_rejection : "";
    return 1;
  }
};

template <class Selection, Selection CSelectionOptions::*SelectionRecord,
          CAgronomyCoefficients CCoefficientOptions::*CoefficientRecord>
class CDiallelMethod
    : public CMethodRecords<Selection, CAgronomyCoefficients, SelectionRecord, CoefficientRecord> {
  using Records = CMethodRecords<Selection, CAgronomyCoefficients, SelectionRecord, CoefficientRecord>;

 public:
  using Records::m_coefficients;
  using Records::m_nModel;
  using Records::m_selection;
  using Records::m_strDataPath;

  explicit CDiallelMethod(const DiallelProfile& profile) : m_profile(profile) {}

  const char* Name() const override { return m_profile.name; }
  int SplitDataFile(const std::string& dataPath) override;
  std::string CheckOptions() const override;
  RunPlan Plan() const override;
  HeaderLayout DataLayout() const override { return {m_profile.name, "", m_profile.design, false}; }
  std::string AnalysisFile() const;  // the file line 7 names
  std::string WriteModelFile() const;

 protected:
  using Records::SourceName;
  using Records::SplitCounted;
  using Records::Stem;

 private:
  int Het() const;
  Invocation GeneratorCommand() const;
  const DiallelProfile& m_profile;
};

class CAgronomyMethod
    : public CDiallelMethod<CAgronomySelection, &CSelectionOptions::agronomy, &CCoefficientOptions::agronomy> {
 public:
  CAgronomyMethod() : CDiallelMethod(kAgronomyProfile) {}
};

class CAnimalMethod : public CDiallelMethod<CAnimalSelection, &CSelectionOptions::animal, &CCoefficientOptions::animal> {
 public:
  CAnimalMethod() : CDiallelMethod(kAnimalProfile) {}
};

class CSeedMethod
    : public CMethodRecords<CSeedSelection, CSeedCoefficients, &CSelectionOptions::seed, &CCoefficientOptions::seed> {
 public:
  const char* Name() const override { return "seed"; }
  int SplitDataFile(const std::string& dataPath) override;
  std::string CheckDataFile() override;  // the contribution contrast against the parents
  HeaderLayout DataLayout() const override;
  void TakeCoefficients(const CCoefficientOptions& o) override;
  std::string CheckOptions() const override;
  RunPlan Plan() const override;
  std::string AnalysisFile() const;
  std::string WriteModelFile() const;

 private:
  CodeCount m_parents;  // parent codes of the split's copy (CheckDataFile)
};

// Two pairs of records, chosen by the model: the fixed-model one and the random-model one ("R").
class CTrialMethod : public CAnalysisMethod {
 public:
  CTrialSelection m_selection;
  CTrialRSelection m_selectionR;
  CTrialCoefficients m_coefficients;
  CTrialRCoefficients m_coefficientsR;
  const char* Name() const override { return "trial"; }
  int SplitDataFile(const std::string& dataPath) override;
  std::string CheckDataFile() override;  // the answers against the traits and varieties
  void TakeCoefficients(const CCoefficientOptions& o) override;
  void TakeSelection(const CSelectionOptions& o) override;
  void SetDataFile(const std::string& bakPath) override;
  std::string CheckOptions() const override;
  RunPlan Plan() const override;
  std::vector<NamedInput> OptionFiles() const override;
  HeaderLayout DataLayout() const override;
  std::string WriteModelFile() const;

 private:
  bool Random() const { return m_nModel >= 2; }
  int m_nTraitCount = 0;    // of the split's copy (CheckDataFile)
  int m_nVarietyCount = 0;
};

class CQtlMethod
    : public CMethodRecords<CQtlSelection, CQtlCoefficients, &CSelectionOptions::qtl, &CCoefficientOptions::qtl> {
 public:
  const char* Name() const override { return "qtl"; }
  int SplitDataFile(const std::string& dataPath) override;
  std::string CheckOptions() const override;
  HeaderLayout DataLayout() const override;
  RunPlan Plan() const override;
  std::string WriteModelFile() const;
};

class CClusterMethod : public CMethodRecords<CClusterSelection, CClusterCoefficients, &CSelectionOptions::cluster,
                                             &CCoefficientOptions::cluster> {
 public:
  const char* Name() const override { return "cluster"; }
  int SplitDataFile(const std::string& dataPath) override;
  std::string CheckOptions() const override;
  HeaderLayout DataLayout() const override;
  RunPlan Plan() const override;
  std::string WriteModelFile() const;
};

class CGermplasmMethod : public CMethodRecords<CGermplasmSelection, CGermplasmCoefficients,
                                               &CSelectionOptions::germplasm, &CCoefficientOptions::germplasm> {
 public:
  const char* Name() const override { return "germplasm"; }
  int SplitDataFile(const std::string& dataPath) override;
  std::string CheckOptions() const override;
  HeaderLayout DataLayout() const override;
  RunPlan Plan() const override;
  std::string WriteModelFile() const;
};

// The linkage-map dialog has no selection: the empty record is copied like the others.
class CLinkageMapMethod : public CMethodRecords<CLinkageSelection, CLinkageCoefficients, &CSelectionOptions::linkage,
                                                &CCoefficientOptions::linkage> {
 public:
  const char* Name() const override { return "linkage"; }
  int SplitDataFile(const std::string& dataPath) override;  // a byte-for-byte copy
  std::string CheckOptions() const override;
  HeaderLayout DataLayout() const override;
  RunPlan Plan() const override;
  std::string WriteModelFile() const;
};

class CMicroarrayMethod : public CMethodRecords<CMicroarraySelection, CMicroarrayCoefficients,
                                                &CSelectionOptions::microarray, &CCoefficientOptions::microarray> {
 public:
  const char* Name() const override { return "microarray"; }
  int SplitDataFile(const std::string& dataPath) override;  // the line count
  std::string CheckDataFile() override;                     // the design check; settles a jackknife kind of 0
  std::string CheckOptions() const override;
  HeaderLayout DataLayout() const override;
  RunPlan Plan() const override;
  bool UsesDocument() const override { return false; }
  std::string OptionDataFile() const override { return m_coefficients.m_strDataFile; }
  std::string WriteModelFile() const;
};

// The jackknife kind that follows the data: over replications (2) only where the data are
// replicated and their replications give more jackknife samples than the arrays; over arrays (1)
// otherwise. With three replications the jackknife over them has two degrees of freedom and finds
// nothing at the filter's levels (bench/microarray/NOTES.md).
int MicroarrayJackknifeKind(int replication, int replications, int arrays);

// Shared by the diallel and seed groups: the file the analysis programs read (the .bak path, or the
// conditional data "<stem>.COS" for Step and "<stem>.COF" for Final and Contribution), the
// coefficient lines <1> to <4> of the summary and its conditional section.
std::string ConditionalAnalysisFile(const std::string& bakPath, int condition, int conditionKind);
std::vector<std::string> JackknifeCoefficientLines(int blockEffect, int jackknifeKind, int jackknifeNumber,
                                                   int prediction);
std::vector<std::string> ConditionalSection(int condition, int conditionKind, const std::string& analysisFile, int step,
                                            std::string_view contributionStepHead);

// The lines every diallel and seed model file begins with: the data file, the block effect, the
// jackknife kind and number, the prediction method.
template <class Coefficients>
void WriteJackknifeHead(std::ostream& out, const std::string& dataPath, const Coefficients& c) {
  out << dataPath << '\n'
      << c.m_nBlockEffect << '\n'
      << c.m_nJackknifeKind << '\n'
      << c.m_nJackknifeNumber << '\n'
      << c.m_nPrediction << '\n';
}

// The diallel and seed checks of the jackknife options: "" or the message.
template <class Selection, class Coefficients>
std::string CheckJackknifeOptions(const Selection& s, const Coefficients& c) {
  if (!InRange(c.m_nBlockEffect, 0, 1) || !InRange(c.m_nPrediction, 0, 1) || !InRange(s.m_nJackknifeKind, 0, 1))
    return "An option holds a value outside its choices.";
  if (c.m_nJackknifeKind != s.m_nJackknifeKind) return "The jackknife kind differs between the two option records.";
  if (!InRange(c.m_nJackknifeNumber, 1, 9)) return "The jackknife number must lie in 1 to 9.";
  if (!InRange(c.m_nStep, 1, 9)) return "The step number must lie in 1 to 9.";
  return "";
}

// The diallel and seed checks of a jackknife over blocks and of the conditional analysis; het: the
// heterosis program is ticked. "" or the message.
template <class Selection, class Coefficients>
std::string CheckConditionalOptions(const Selection& s, const Coefficients& c, bool het) {
  if (s.m_nJackknifeKind == 0 && c.m_nBlockEffect == 0) return "A jackknife over blocks needs data with a block effect (--block-effect yes; Have Block Effect: Yes in "
           "the dialog); without one, jackknife over cells (--jackknife-kind cell).";
  if (!InRange(s.m_nCondition, 0, 2)) return "The condition must be No, Yes or Contribution.";
  if (s.m_nCondition == 1 && !InRange(s.m_nConditionKind, 0, 1)) return "A conditional analysis needs the kind Step or Final.";
  if (s.m_nCondition == 2) {
    if (s.m_nConditionKind != 1) return "A contribution analysis works on conditional data of the Final kind.";
    if (s.m_nJackknifeKind != 1) return "A contribution analysis needs the jackknife kind Cell.";
    if (het || s.m_bCov) return "A contribution analysis runs neither the heterosis nor the covariance program.";
  }
  return "";
}

// Default float text of an output stream (at most six significant digits): 0.25, -0.25, 5e-05.
std::string FloatText(double value);

}  // namespace verdane::frontend
