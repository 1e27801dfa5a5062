// The Microarray options dialog (CMicroarrayDlg): the data file is chosen here, not taken from the
// active document.
#pragma once

#include <functional>

#include "frontend/core/options.h"
#include "frontend/gui/dialogs/option_widgets.h"

class QPushButton;

namespace verdane::gui {

class CMicroarrayDlg : public OptionDialog, public frontend::COptionSource {
  Q_OBJECT
 public:
  explicit CMicroarrayDlg(QWidget* parent = nullptr);
  const frontend::CCoefficientOptions& GetCoefficients() const override { return records_.coefficients; }
  const frontend::CSelectionOptions& GetSelection() const override { return records_.selection; }
  void accept() override;  // stays open with a message when no file is chosen

  // Sets the data file as the "..." button does.
  void setDataFile(const QString& path);
  // Tests replace the file dialog of "...".
  static void setFileChooser(std::function<QString(QWidget*)> chooser);

  QLineEdit* path;            // read-only
  QPushButton* browse;        // "..."
  RadioGroup* method;         // "Mixed model approach", "t-test method"
  RadioGroup* arrayEffect;    // Yes, No
  RadioGroup* replication;    // "Have Replication": Yes, No
  RadioGroup* factors;        // "One Factor", "Two Factors"
  RadioGroup* dyeSwap;        // Yes, No
  RadioGroup* jackknifeKind;  // "Array", "Replication"
  NumberSpin* jackknifeNumber;  // 1..100
  ChoiceList* singleLevel;    // 0.01 .. 0.00005
  ChoiceList* gtLevel;        // 0.05 .. 0.001

 private:
  void refresh();
  int jackknife_kind_ = 1;        // the user's choice: 0 Array, 1 Replication
  int level_of_method_[2] = {2, 0};  // the single-gene level chosen for each method
  frontend::OptionRecords records_;
};

}  // namespace verdane::gui
