// The Linkage Map options dialog (CLinkageMapDlg, caption "Tessary").
#pragma once

#include "frontend/core/options.h"
#include "frontend/gui/dialogs/option_widgets.h"

namespace verdane::gui {

class CLinkageMapDlg : public OptionDialog, public frontend::COptionSource {
  Q_OBJECT
 public:
  explicit CLinkageMapDlg(int model = 0, QWidget* parent = nullptr);
  const frontend::CCoefficientOptions& GetCoefficients() const override { return records_.coefficients; }
  const frontend::CSelectionOptions& GetSelection() const override { return records_.selection; }
  void accept() override;

  RadioGroup* population;  // F2, BC, DH, RI
  RadioGroup* crossover;   // both sexes, none in the heterogametic sex
  ChoiceList* criterion;   // "Probability level", "Morgan distance"
  ChoiceList* pValue;      // 0.05, 0.025, 0.01, 0.005: with "Probability level"
  RealBox* distance;       // 0..1 Morgans: with "Morgan distance"

 private:
  void refresh();
  frontend::OptionRecords records_;
};

}  // namespace verdane::gui
