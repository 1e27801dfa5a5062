// The Regional Trial options dialogs: CTrialDlg (Test, Treat) and CTrialRDlg (TestR, TreatR).
#pragma once

#include <QCheckBox>

#include "frontend/core/options.h"
#include "frontend/gui/dialogs/option_widgets.h"

namespace verdane::gui {

// Models 0 Test, 1 Treat.
class CTrialDlg : public OptionDialog, public frontend::COptionSource {
  Q_OBJECT
 public:
  explicit CTrialDlg(int model, QWidget* parent = nullptr);
  const frontend::CCoefficientOptions& GetCoefficients() const override { return records_.coefficients; }
  const frontend::CSelectionOptions& GetSelection() const override { return records_.selection; }
  int modelIndex() const { return model_; }
  void accept() override;

  RadioGroup* ckTransform;  // "CK Transformation": No, Yes
  NumberSpin* contrasts;    // "Contrast Test Number", 0..9
  ChoiceList* language;
  QCheckBox* singular;  // "Singular traits"
  QCheckBox* multiple;  // "Multiple traits": only after the single-trait analysis

 private:
  void refresh();
  int model_;
  bool multiple_ = true;  // the user's choice
  frontend::OptionRecords records_;
};

// Models 2 TestR, 3 TreatR.
class CTrialRDlg : public OptionDialog, public frontend::COptionSource {
  Q_OBJECT
 public:
  explicit CTrialRDlg(int model, QWidget* parent = nullptr);
  const frontend::CCoefficientOptions& GetCoefficients() const override { return records_.coefficients; }
  const frontend::CSelectionOptions& GetSelection() const override { return records_.selection; }
  int modelIndex() const { return model_; }
  void accept() override;

  RadioGroup* genotype;        // "Genotype": Random, Fixed
  NumberSpin* jackknifeNumber; // 1..9
  ChoiceList* prediction;      // AUP, LUP
  ChoiceList* language;
  QCheckBox* var;
  QCheckBox* cov;  // only with "Var"

 private:
  void refresh();
  int model_;
  bool cov_ = true;
  frontend::OptionRecords records_;
};

}  // namespace verdane::gui
