// The Germplasm options dialog (CGermplasmDlg).
#pragma once

#include "frontend/core/options.h"
#include "frontend/gui/dialogs/option_widgets.h"

namespace verdane::gui {

class CGermplasmDlg : public OptionDialog, public frontend::COptionSource {
  Q_OBJECT
 public:
  explicit CGermplasmDlg(QWidget* parent = nullptr);
  const frontend::CCoefficientOptions& GetCoefficients() const override { return records_.coefficients; }
  const frontend::CSelectionOptions& GetSelection() const override { return records_.selection; }
  void accept() override;  // stays open with a message when a number is out of range

  RadioGroup* distance;        // "Euclidean Distance", "Mahalanobis Distance"
  ChoiceList* language;        // Chinese, English
  RealBox* proportion;         // 0.05..0.95
  ChoiceList* samplingMethod;  // Random, Preferred, Deviation
  ChoiceList* linkageRule;     // eight rules
  RealBox* beta;               // -1..0, for rules 5 and 6 only

 private:
  void refresh();
  QString beta_text_ = "-0.25";  // the user's beta, kept across rule changes
  frontend::OptionRecords records_;
};

}  // namespace verdane::gui
