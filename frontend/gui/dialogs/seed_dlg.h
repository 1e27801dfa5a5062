// The Seed options dialog: the diallel form plus the seed-maternal covariance and the correlation
// run with agronomic traits (offered by the two GoCGm models only).
#pragma once

#include "frontend/gui/dialogs/diallel_dlg.h"

namespace verdane::gui {

// Models 0 ADM(3n), 1 GoGe, 2 GoCGm(2n), 3 GoCGm(3n), 4 GoGeGm, 5 GoGeCGm.
class CSeedDlg : public CDiallelDlg {
  Q_OBJECT
 public:
  explicit CSeedDlg(int model, QWidget* parent = nullptr);
  int modelIndex() const { return model_; }

  RadioGroup* maternalCov;  // "Estimate Covariance Between Seed and Maternal Effect": No, Yes
  QCheckBox* correlation;   // "Correlation with Agronomy Traits"
  NumberSpin* seedTraits;   // "Number of Seed Traits"

 private:
  bool correlationOn() const override;
  void refreshExtras() override;
  void fillRecords(const DiallelShown& s) override;
  bool gocgm() const { return model_ == 2 || model_ == 3; }

  int model_;
  int maternal_ = 0;     // the user's choice
  bool correlation_ = false;
  int seed_traits_ = 1;  // the user's number for a correlation run
};

}  // namespace verdane::gui
