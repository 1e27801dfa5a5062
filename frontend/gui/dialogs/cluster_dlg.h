// The Cluster options dialog (CClusterDlg).
#pragma once

#include <QCheckBox>

#include "frontend/core/options.h"
#include "frontend/gui/dialogs/option_widgets.h"

namespace verdane::gui {

class CClusterDlg : public OptionDialog, public frontend::COptionSource {
  Q_OBJECT
 public:
  explicit CClusterDlg(QWidget* parent = nullptr);
  const frontend::CCoefficientOptions& GetCoefficients() const override { return records_.coefficients; }
  const frontend::CSelectionOptions& GetSelection() const override { return records_.selection; }
  void accept() override;

  RadioGroup* group;         // index 0 Variety, 1 Year, 2 Location (Location shown in the middle)
  ChoiceList* language;      // Chinese, English
  QCheckBox* intermediate;   // "Build an intermediate for Cluster Project"
  RadioGroup* dataStatus;    // "Unbalanced Data", "Balanced Data"
  RadioGroup* clusterKind;   // "Not Fast Cluster", "Fast Cluster"

 private:
  void refresh();
  int cluster_kind_ = 0;  // the user's choice
  frontend::OptionRecords records_;
};

}  // namespace verdane::gui
