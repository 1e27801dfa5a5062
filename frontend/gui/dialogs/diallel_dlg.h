// The options dialogs of the diallel-type groups: Agronomy (CAgronomyDlg), Animal (CAnimalDlg)
// and, built on the same form, Seed (CSeedDlg, seed_dlg.h).
//
// The form keeps the user's own choices and shows what follows from them: a control that does not
// fit the other choices is disabled and shows the only value that fits, and gets the user's value
// back when it fits again. No click resets a choice of another control.
#pragma once

#include <QCheckBox>

#include "frontend/core/options.h"
#include "frontend/gui/dialogs/option_widgets.h"

namespace verdane::gui {

// What the user chose, control by control.
struct DiallelChoices {
  int block_effect = 0;     // 0 No, 1 Yes
  int jackknife_kind = 1;   // 0 Block, 1 Cell
  int jackknife_number = 1;
  int prediction = 0;       // 0 AUP, 1 LUP
  int language = 1;         // 0 Chinese, 1 English
  int condition = 0;        // 0 No, 1 Yes, 2 Contribution
  int condition_kind = -1;  // 0 Step, 1 Final; -1 not chosen yet
  int step = 1;
  bool var = true, het = true, cov = true;
  int environment = 0;      // 0 Fixed, 1 Random (hidden)
};

// What the form shows (and hands on) for a set of choices.
struct DiallelShown {
  bool block_enabled = false;
  int jackknife_kind = 1;
  bool number_enabled = true;
  int jackknife_number = 1;
  bool condition_enabled = true;
  int condition = 0;
  int condition_kind = -1;
  bool step_kind_enabled = false, final_kind_enabled = false;
  bool step_number_enabled = false;
  int step = 1;
  bool var_enabled = true, var = true;
  bool het_enabled = false, het = false;
  bool cov_enabled = true, cov = true;
};

// How one dialog differs from the others.
struct DiallelProfile {
  bool het_box;                    // the dialog has a "Het" box
  bool het_offered;                // the model allows heterosis
  bool step_free_in_contribution;  // the step number may be changed for Contribution
};

// correlation: the seed dialog's correlation run, which allows no analysis and no condition.
DiallelShown derive(const DiallelProfile& profile, const DiallelChoices& c, bool correlation = false);

class CDiallelDlg : public OptionDialog, public frontend::COptionSource {
  Q_OBJECT
 public:
  const frontend::CCoefficientOptions& GetCoefficients() const override { return records_.coefficients; }
  const frontend::CSelectionOptions& GetSelection() const override { return records_.selection; }

  RadioGroup* blockEffect;      // "Have Block Effect": No, Yes
  RadioGroup* jackknifeKind;    // "Jackknife Kind": Block, Cell
  NumberSpin* jackknifeNumber;  // 1..9
  ChoiceList* prediction;       // AUP, LUP
  ChoiceList* language;         // Chinese, English
  RadioGroup* condition;        // "Condition or Not": No, Yes, Contribution
  RadioGroup* conditionKind;    // "Condition Type": Step, Final
  NumberSpin* step;             // 1..9
  QCheckBox* var;
  QCheckBox* het;  // null in the animal dialog
  QCheckBox* cov;
  RadioGroup* environment;  // hidden: Fixed, Random

  const DiallelChoices& choices() const { return choices_; }
  DiallelShown shown() const { return derive(profile_, choices_, correlationOn()); }

  void accept() override;

 protected:
  CDiallelDlg(const QString& caption, const DiallelProfile& profile, QWidget* parent);
  // Lays the form out with the subclass's extra rows and shows the opening state.
  void finish(QWidget* extras = nullptr);
  void refresh();
  virtual bool correlationOn() const { return false; }
  virtual void refreshExtras() {}
  virtual void fillRecords(const DiallelShown& s) = 0;
  // The fields every diallel-type group takes from the form (Het and the environment where the
  // sub-record has them).
  template <class Selection, class Coefficients>
  void fillCommon(Selection& sel, Coefficients& co, const DiallelShown& s) const {
    sel.m_bVar = s.var;
    if constexpr (requires { sel.m_bHet; }) sel.m_bHet = s.het;
    sel.m_bCov = s.cov;
    sel.m_nLanguage = choices_.language;
    sel.m_nCondition = s.condition;
    sel.m_nConditionKind = s.condition_kind;
    sel.m_nJackknifeKind = s.jackknife_kind;
    if constexpr (requires { sel.m_nEnvironment; }) sel.m_nEnvironment = choices_.environment;
    co.m_nBlockEffect = choices_.block_effect;
    co.m_nJackknifeKind = s.jackknife_kind;
    co.m_nJackknifeNumber = s.jackknife_number;
    co.m_nPrediction = choices_.prediction;
    co.m_nStep = s.step;
  }

  DiallelProfile profile_;
  DiallelChoices choices_;
  frontend::OptionRecords records_;
};

// Agronomy: models 0 A, 1 AD, 2 AD+AA, 3 ADM, 4 ADMP, 5 AMC, 6 E-AD.
class CAgronomyDlg : public CDiallelDlg {
  Q_OBJECT
 public:
  explicit CAgronomyDlg(int model, QWidget* parent = nullptr);
  // The model index handed to the group: the menu model, plus 5 for random environment effects
  // where the model has such a version.
  int modelIndex() const;

 private:
  void fillRecords(const DiallelShown& s) override;
  int model_;
};

// Animal: models 0 Sex, 1 SexM.
class CAnimalDlg : public CDiallelDlg {
  Q_OBJECT
 public:
  explicit CAnimalDlg(int model, QWidget* parent = nullptr);
  int modelIndex() const;

 private:
  void fillRecords(const DiallelShown& s) override;
  int model_;
};

}  // namespace verdane::gui
