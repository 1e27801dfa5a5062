// The QTL Data options dialog (CQtlDlg).
#pragma once

#include <set>
#include <string>

#include <QCheckBox>
#include <QLabel>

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
  // Opens at the layout the data file's header settles, by the runner's rule (header_text: the
  // data file's text from its start, file_name as the note names it); where the header does not
  // settle it, both layout choices are left open and Run waits for the user's choice.
  void readHeader(const std::string& header_text, const QString& file_name);
  // The options the dialog gives, by the runner's names: the data file's header is checked against
  // them before a run.
  std::set<std::string> givenOptions() const;

  RadioGroup* envEffect;    // "Have Environment Effect": No, Yes
  RadioGroup* blockEffect;  // "Have Block Effect": No, Yes
  QCheckBox* geVar;         // "Ge Var"
  QCheckBox* condStep;      // "Condition Step"
  NumberSpin* step;         // 1..9, with "Condition Step" only
  QCheckBox* condFinal;     // "Condition Final"
  QLabel* layoutNote;       // what the header told of the layout (hidden until it is read)

 private:
  void updateRun();
  frontend::OptionRecords records_;
};

}  // namespace verdane::gui
