// The option records: what an options dialog hands to its method group. Each record has one
// sub-record per group; a group copies only its own sub-record. Defaults are the dialogs' opening
// state (see dialog_defaults.cpp for the per-model differences).
#pragma once

#include <string>
#include <vector>

namespace verdane::frontend {

// ---- selection sub-records ----

struct CAgronomySelection {
  int m_bVar = 1;
  int m_bHet = 1;
  int m_bCov = 1;
  int m_nLanguage = 1;        // 0 Chinese, 1 English
  int m_nCondition = 0;       // 0 No, 1 Yes, 2 Contribution
  int m_nConditionKind = -1;  // 0 Step, 1 Final, -1 none
  int m_nJackknifeKind = 1;   // 0 Block, 1 Cell
  int m_nAccepted = 0;
  int m_nRejected = 0;
  int m_nEnvironment = 0;     // 0 Fixed, 1 Random
};

struct CAnimalSelection {
  int m_bVar = 1;
  int m_bCov = 1;
  int m_nLanguage = 1;
  int m_nCondition = 0;
  int m_nConditionKind = -1;
  int m_nJackknifeKind = 1;
  int m_nAccepted = 0;
  int m_nRejected = 0;
  int m_nEnvironment = 0;
};

struct CTrialRSelection {
  int m_nLanguage = 1;
  int m_bCov = 1;
  int m_bVar = 1;
  int m_nAccepted = 0;
  int m_nRejected = 0;
};

struct CTrialSelection {
  int m_bMultiple = 1;
  int m_bSingular = 1;
  int m_nLanguage = 1;
  int m_nAccepted = 0;
  int m_nRejected = 0;
};

struct CSeedSelection {
  int m_nReserved = 0;
  int m_nCondition = 0;
  int m_nConditionKind = -1;
  int m_nJackknifeKind = 1;
  int m_bCov = 1;
  int m_bHet = 1;
  int m_bVar = 1;
  int m_nLanguage = 1;
  int m_nSeedTraits = 0;  // not 0: a correlation run with agronomic traits
  int m_nAccepted = 0;
  int m_nRejected = 0;
};

struct CLinkageSelection {};

struct CQtlSelection {
  int m_bGeVar = 1;
  int m_bCondStep = 1;
  int m_bCondFinal = 1;
  int m_nRejected = 0;
  int m_nAccepted = 0;
};

struct CClusterSelection {
  int m_nLanguage = 0;  // the cluster dialog opens with Chinese
  int m_bIntermediate = 0;
  int m_nRejected = 0;
  int m_nAccepted = 0;
};

struct CGermplasmSelection {
  int m_nLanguage = 1;
  int m_nAccepted = 0;
  int m_nRejected = 0;
};

struct CMicroarraySelection {
  int m_nMethod = 0;  // 0 mixed-model approach, 1 t-test
  int m_nLineCount = 0;
};

struct CSelectionOptions {
  virtual ~CSelectionOptions() = default;
  CAnimalSelection animal;
  CTrialRSelection trialR;
  CTrialSelection trial;
  CSeedSelection seed;
  CAgronomySelection agronomy;
  CLinkageSelection linkage;
  CQtlSelection qtl;
  CClusterSelection cluster;
  CGermplasmSelection germplasm;
  CMicroarraySelection microarray;
};

// ---- coefficient sub-records ----

struct CLinkageCoefficients {
  std::string m_strDataFile;
  int m_nPopulation = 1;   // 1 F2, 2 BC, 3 DH, 4 RI
  int m_nCrossover = 1;    // 1 both sexes, 2 none in the heterogametic sex
  int m_nCriterion = 2;    // 1 probability level, 2 Morgan distance
  int m_nPValueIndex = 1;  // 1..4: 0.05, 0.025, 0.01, 0.005
  float m_fDistance = 0.5f;
};

struct CAgronomyCoefficients {
  std::string m_strDataFile;
  int m_nBlockEffect = 0;      // 0 No, 1 Yes
  int m_nJackknifeKind = 1;    // 0 Block, 1 Cell
  int m_nJackknifeNumber = 1;  // 1..9
  int m_nPrediction = 0;       // 0 AUP, 1 LUP
  int m_nStep = 1;             // 1..9
  std::string m_strAnalysisFile;
};

using CAnimalCoefficients = CAgronomyCoefficients;

struct CTrialRCoefficients {
  std::string m_strDataFile;
  int m_nGenotype = 0;  // 0 Random, 1 Fixed
  int m_nJackknifeNumber = 1;
  int m_nPrediction = 0;
};

struct CTrialCoefficients {
  int m_nCkTransform = 0;  // 0 No, 1 Yes
  int m_nContrasts = 0;    // 0..9
  std::string m_strDataFile;
  // What verdane-run answers at the programs' questions (empty: not given): one weight per trait
  // for the weighted analysis, one coefficient per variety for each contrast.
  std::vector<double> m_weights;
  std::vector<std::vector<double>> m_contrastRows;
  std::vector<std::string> m_contrastFiles;  // the files the contrasts were read from
};

struct CClusterCoefficients {
  std::string m_strDataFile;
  int m_nGroup = 1;  // 1 Variety, 2 Year, 3 Location
  int m_bIntermediate = 0;
  int m_nDataStatus = 0;   // 0 unbalanced, 1 balanced
  int m_nClusterKind = 0;  // 0 not fast, 1 fast
};

struct CGermplasmCoefficients {
  std::string m_strDataFile;
  float m_fProportion = 0.25f;  // 0.05..0.95
  int m_nSamplingMethod = 0;    // 0 random, 1 preferred, 2 deviation
  int m_nDistance = 0;          // 0 Euclidean, 1 Mahalanobis
  int m_nLinkageRule = 0;       // 0..7
  float m_fBeta = -0.25f;       // -1..0
};

struct CMicroarrayCoefficients {
  std::string m_strDataFile;
  int m_nDyeSwap = 1;  // 1 Yes, 2 No
  int m_nFactors = 1;  // 1 or 2
  double m_dSingleGeneLevel = 0.001;
  double m_dInteractionLevel = 0.001;
  int m_nArrayEffect = 1;  // 1 Yes, 2 No
  int m_nJackknifeNumber = 1;
  int m_nReplication = 1;    // 1 Yes, 2 No
  // 1 Array, 2 Replication; 0 (verdane-run without --jackknife-kind): the data decide
  // (CMicroarrayMethod::CheckDataFile).
  int m_nJackknifeKind = 2;
};

struct CSeedCoefficients {
  std::string m_strDataFile;
  int m_nBlockEffect = 0;
  int m_nJackknifeKind = 1;
  int m_nJackknifeNumber = 1;
  int m_nPrediction = 0;
  int m_nMaternalCov = 0;  // 0 No, 1 Yes, -1 neither button checked
  int m_nStep = 1;
  int m_nSeedTraits = 0;
  std::string m_strAnalysisFile;
  // The contribution analysis's contrast: one coefficient per parent, answered by verdane-run
  // (empty: not given, every coefficient 0).
  std::vector<double> m_contributionContrast;
};

struct CQtlCoefficients {
  std::string m_strDataFile;
  int m_nEnvEffect = 0;
  int m_nBlockEffect = 0;
  int m_nStep = 1;  // 0 when "Condition Step" is not ticked
};

struct CCoefficientOptions {
  virtual ~CCoefficientOptions() = default;
  CLinkageCoefficients linkage;
  CAnimalCoefficients animal;
  CTrialRCoefficients trialR;
  CTrialCoefficients trial;
  CClusterCoefficients cluster;
  CGermplasmCoefficients germplasm;
  CMicroarrayCoefficients microarray;
  CSeedCoefficients seed;
  CAgronomyCoefficients agronomy;
  CQtlCoefficients qtl;
};

// What an options dialog hands out.
class COptionSource {
 public:
  virtual ~COptionSource() = default;
  virtual const CCoefficientOptions& GetCoefficients() const = 0;
  virtual const CSelectionOptions& GetSelection() const = 0;
};

// The two records of a dialog without the dialog: what verdane-run and the tests fill.
struct OptionRecords : COptionSource {
  CCoefficientOptions coefficients;
  CSelectionOptions selection;
  const CCoefficientOptions& GetCoefficients() const override { return coefficients; }
  const CSelectionOptions& GetSelection() const override { return selection; }
};

}  // namespace verdane::frontend
