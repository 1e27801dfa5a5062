// The QTL Data options dialog (CQtlDlg).
#pragma once

#include <QCheckBox>

#include "frontend/core/options.h"
#include "frontend/gui/dialogs/option_widgets.h"

namespace verdane::gui {

class CQtlDlg : public OptionDialog, public frontend::COptionSource {
  Q_OBJECT
 public:
  explicit CQtlDlg(int model = 0, QWidget* parent = nullptr);
  const frontend::CCoefficientOptions& GetCoefficients() const override { return records_.coefficients; }
  const frontend::CSelectionOptions& GetSelection() const override { return records_.selection; }
  void accept() override;

  RadioGroup* envEffect;    // "Have Environment Effect": No, Yes
  RadioGroup* blockEffect;  // "Have Block Effect": No, Yes
  QCheckBox* geVar;         // "Ge Var"
  QCheckBox* condStep;      // "Condition Step"
  NumberSpin* step;         // 1..9, with "Condition Step" only
  QCheckBox* condFinal;     // "Condition Final"

 private:
  frontend::OptionRecords records_;
};

}  // namespace verdane::gui
