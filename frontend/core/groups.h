// The nine method groups. Each keeps its own copies of the option sub-records (m_selection,
// m_coefficients), plans its chain and writes its parameter file and summary.
#pragma once

#include <string>
#include <string_view>
#include <vector>

#include "frontend/core/method.h"
#include "frontend/core/options.h"
#include "frontend/core/split.h"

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
};

extern const DiallelProfile kAgronomyProfile;
extern const DiallelProfile kAnimalProfile;

template <class Selection>
class CDiallelMethod : public CAnalysisMethod {
 public:
  explicit CDiallelMethod(const DiallelProfile& profile) : m_profile(profile) {}
  Selection m_selection;
  CAgronomyCoefficients m_coefficients;

  const char* Name() const override { return m_profile.name; }
  int SplitDataFile(const std::string& dataPath) override;
  void SetDataFile(const std::string& bakPath) override {
    m_strDataPath = bakPath;
    m_coefficients.m_strDataFile = bakPath;
  }
  std::string CheckOptions() const override;
  RunPlan Plan() const override;
  std::string AnalysisFile() const;  // the file line 7 names
  std::string WriteModelFile() const;

 private:
  int Het() const;
  const DiallelProfile& m_profile;
};

class CAgronomyMethod : public CDiallelMethod<CAgronomySelection> {
 public:
  CAgronomyMethod() : CDiallelMethod(kAgronomyProfile) {}
  void TakeCoefficients(const CCoefficientOptions& o) override { m_coefficients = o.agronomy; }
  void TakeSelection(const CSelectionOptions& o) override { m_selection = o.agronomy; }
};

class CAnimalMethod : public CDiallelMethod<CAnimalSelection> {
 public:
  CAnimalMethod() : CDiallelMethod(kAnimalProfile) {}
  void TakeCoefficients(const CCoefficientOptions& o) override { m_coefficients = o.animal; }
  void TakeSelection(const CSelectionOptions& o) override { m_selection = o.animal; }
};

class CSeedMethod : public CAnalysisMethod {
 public:
  CSeedSelection m_selection;
  CSeedCoefficients m_coefficients;
  const char* Name() const override { return "seed"; }
  int SplitDataFile(const std::string& dataPath) override;
  void TakeCoefficients(const CCoefficientOptions& o) override;
  void TakeSelection(const CSelectionOptions& o) override { m_selection = o.seed; }
  void SetDataFile(const std::string& bakPath) override {
    m_strDataPath = bakPath;
    m_coefficients.m_strDataFile = bakPath;
  }
  std::string CheckOptions() const override;
  RunPlan Plan() const override;
  std::string AnalysisFile() const;
  std::string WriteModelFile() const;
};

class CTrialMethod : public CAnalysisMethod {
 public:
  CTrialSelection m_selection;
  CTrialRSelection m_selectionR;
  CTrialCoefficients m_coefficients;
  CTrialRCoefficients m_coefficientsR;
  const char* Name() const override { return "trial"; }
  int SplitDataFile(const std::string& dataPath) override;
  void TakeCoefficients(const CCoefficientOptions& o) override;
  void TakeSelection(const CSelectionOptions& o) override;
  void SetDataFile(const std::string& bakPath) override;
  std::string CheckOptions() const override;
  RunPlan Plan() const override;
  std::string WriteModelFile() const;

 private:
  bool Random() const { return m_nModel >= 2; }
};

class CQtlMethod : public CAnalysisMethod {
 public:
  CQtlSelection m_selection;
  CQtlCoefficients m_coefficients;
  const char* Name() const override { return "qtl"; }
  int SplitDataFile(const std::string& dataPath) override;
  void TakeCoefficients(const CCoefficientOptions& o) override { m_coefficients = o.qtl; }
  void TakeSelection(const CSelectionOptions& o) override { m_selection = o.qtl; }
  void SetDataFile(const std::string& bakPath) override {
    m_strDataPath = bakPath;
    m_coefficients.m_strDataFile = bakPath;
  }
  std::string CheckOptions() const override;
  RunPlan Plan() const override;
  std::string WriteModelFile() const;
};

class CClusterMethod : public CAnalysisMethod {
 public:
  CClusterSelection m_selection;
  CClusterCoefficients m_coefficients;
  const char* Name() const override { return "cluster"; }
  int SplitDataFile(const std::string& dataPath) override;
  void TakeCoefficients(const CCoefficientOptions& o) override { m_coefficients = o.cluster; }
  void TakeSelection(const CSelectionOptions& o) override { m_selection = o.cluster; }
  void SetDataFile(const std::string& bakPath) override {
    m_strDataPath = bakPath;
    m_coefficients.m_strDataFile = bakPath;
  }
  std::string CheckOptions() const override;
  RunPlan Plan() const override;
  std::string WriteModelFile() const;
};

class CGermplasmMethod : public CAnalysisMethod {
 public:
  CGermplasmSelection m_selection;
  CGermplasmCoefficients m_coefficients;
  const char* Name() const override { return "germplasm"; }
  int SplitDataFile(const std::string& dataPath) override;
  void TakeCoefficients(const CCoefficientOptions& o) override { m_coefficients = o.germplasm; }
  void TakeSelection(const CSelectionOptions& o) override { m_selection = o.germplasm; }
  void SetDataFile(const std::string& bakPath) override {
    m_strDataPath = bakPath;
    m_coefficients.m_strDataFile = bakPath;
  }
  std::string CheckOptions() const override;
  RunPlan Plan() const override;
  std::string WriteModelFile() const;
};

class CLinkageMapMethod : public CAnalysisMethod {
 public:
  CLinkageSelection m_selection;
  CLinkageCoefficients m_coefficients;
  const char* Name() const override { return "linkage"; }
  int SplitDataFile(const std::string& dataPath) override;  // a byte-for-byte copy
  void TakeCoefficients(const CCoefficientOptions& o) override { m_coefficients = o.linkage; }
  void TakeSelection(const CSelectionOptions&) override {}
  void SetDataFile(const std::string& bakPath) override {
    m_strDataPath = bakPath;
    m_coefficients.m_strDataFile = bakPath;
  }
  std::string CheckOptions() const override;
  RunPlan Plan() const override;
  std::string WriteModelFile() const;
};

class CMicroarrayMethod : public CAnalysisMethod {
 public:
  CMicroarrayCoefficients m_coefficients;
  CMicroarraySelection m_selection;
  const char* Name() const override { return "microarray"; }
  int SplitDataFile(const std::string& dataPath) override;  // the line count
  std::string CheckDataFile() override;                     // the design check
  void TakeCoefficients(const CCoefficientOptions& o) override { m_coefficients = o.microarray; }
  void TakeSelection(const CSelectionOptions& o) override { m_selection = o.microarray; }
  void SetDataFile(const std::string& path) override {
    m_strDataPath = path;
    m_coefficients.m_strDataFile = path;
  }
  std::string CheckOptions() const override;
  RunPlan Plan() const override;
  bool UsesDocument() const override { return false; }
  std::string OptionDataFile() const override { return m_coefficients.m_strDataFile; }
  std::string WriteModelFile() const;
};

// Shared by the diallel and seed groups: the file the analysis programs read (the .bak path, or the
// conditional data "<stem>.COS" for Step and "<stem>.COF" for Final and Contribution), the
// coefficient lines <1> to <4> of the summary and its conditional section.
std::string ConditionalAnalysisFile(const std::string& bakPath, int condition, int conditionKind);
std::vector<std::string> JackknifeCoefficientLines(int blockEffect, int jackknifeKind, int jackknifeNumber,
                                                   int prediction);
std::vector<std::string> ConditionalSection(int condition, int conditionKind, const std::string& analysisFile, int step,
                                            std::string_view contributionStepHead);

// Default float text of an output stream (at most six significant digits): 0.25, -0.25, 5e-05.
std::string FloatText(double value);

}  // namespace verdane::frontend
