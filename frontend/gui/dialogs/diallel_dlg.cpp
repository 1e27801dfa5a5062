/*
 * Turns the user's choices on a shared form into a consistent set of shown values, and those into
 * option records. Handlers write to choices_ and, where other controls depend on the change, call
 * refresh(), which displays the result of derive(). accept() runs the same derivation again for
 * fillRecords(), so display and records follow one set of rules. A subclass constructor has to
 * call finish(), which places the controls and shows the opening state.
 */
#include "frontend/gui/dialogs/diallel_dlg.h"

#include <QGridLayout>
#include <QHBoxLayout>
#include <QVBoxLayout>

namespace verdane::gui {

// Works without widgets and leaves the choices untouched. The order matters: the condition is
// settled first, the block and step rules build on it, and covariance comes last because it needs
// the final var and het.
DiallelShown derive(const DiallelProfile& p, const DiallelChoices& c, bool correlation) {
  DiallelShown s;
  s.condition_enabled = !correlation;
  // A correlation run also hides a chosen contribution: with c.condition 2 this gives 0, so the
  // tests of contribution below are false.
  s.condition = correlation ? 0 : c.condition;
  const bool contribution = s.condition == 2;

  // Jackknife over blocks needs a block effect; a contribution run works on cell means.
  s.block_enabled = c.block_effect == 1 && !contribution && !correlation;
  // With block effect 1, kind 0 and number 4, the result is kind 0 and number 1, as only kind 1
  // has a free number. Choosing a contribution then forces kind 1 and brings the 4 back.
  s.jackknife_kind = s.block_enabled ? c.jackknife_kind : 1;
  s.number_enabled = s.jackknife_kind == 1;
  s.jackknife_number = s.number_enabled ? c.jackknife_number : 1;

  switch (s.condition) {
    case 0:
      // -1 leaves both buttons of the kind unchecked, and is also what the records receive.
      s.condition_kind = -1;
      break;
    case 1:
      s.condition_kind = c.condition_kind >= 0 ? c.condition_kind : 0;  // Step unless chosen
      s.step_kind_enabled = s.final_kind_enabled = true;
      break;
    default:  // a contribution is always of the final kind
      s.condition_kind = 1;
      s.final_kind_enabled = true;
      break;
  }
  // The step number is free for a condition of the step kind, and for a contribution only if the
  // profile permits it; otherwise 1 is shown and recorded.
  s.step_number_enabled = (s.condition == 1 && s.condition_kind == 0) ||
                          (contribution && p.step_free_in_contribution);
  s.step = s.step_number_enabled ? c.step : 1;

  s.var_enabled = !correlation;
  s.var = s.var_enabled && c.var;
  s.het_enabled = p.het_box && p.het_offered && !contribution && !correlation;
  s.het = s.het_enabled && c.het;
  // This tests the shown var and het, not the chosen ones: a het choice that is still true does
  // not enable covariance while the model offers no het.
  s.cov_enabled = !contribution && !correlation && (s.var || s.het);
  s.cov = s.cov_enabled && c.cov;
  return s;
}

CDiallelDlg::CDiallelDlg(const QString& caption, const DiallelProfile& profile, QWidget* parent)
    : OptionDialog(caption, parent), profile_(profile) {
  blockEffect = new RadioGroup(T::block_effect, items(T::no_yes), this, {}, true);
  jackknifeKind = new RadioGroup(T::jackknife_kind, items(T::block_cell), this, {}, true);
  jackknifeNumber = new NumberSpin(1, 9, 1, this);
  prediction = new ChoiceList(items(T::predictions), 0, this);
  language = new ChoiceList(items(T::languages), 1, this);
  condition = new RadioGroup(T::condition, items(T::conditions), this, {}, true);
  conditionKind = new RadioGroup(T::condition_kind, items(T::condition_kinds), this, {}, true);
  step = new NumberSpin(1, 9, 1, this);
  var = new QCheckBox(T::var, this);
  // Without the box the pointer stays null, so later uses of het test it first.
  het = profile.het_box ? new QCheckBox(T::het, this) : nullptr;
  cov = new QCheckBox(T::cov, this);
  environment = new RadioGroup(T::environment, items(T::environments), this);
  environment->setValue(0);
  environment->hide();
  blockEffect->setObjectName("blockEffect");
  jackknifeKind->setObjectName("jackknifeKind");
  jackknifeNumber->setObjectName("jackknifeNumber");
  condition->setObjectName("condition");
  conditionKind->setObjectName("conditionKind");
  step->setObjectName("step");

  // Handlers that call refresh() are those whose choice affects another control. The numbers, the
  // lists and the environment feed only their own fields, so storing them is enough.
  connect(blockEffect, &RadioGroup::chosen, this, [this](int i) { choices_.block_effect = i; refresh(); });
  connect(jackknifeKind, &RadioGroup::chosen, this, [this](int i) { choices_.jackknife_kind = i; refresh(); });
  connect(jackknifeNumber, &QSpinBox::valueChanged, this, [this](int v) { choices_.jackknife_number = v; });
  connect(prediction, &QComboBox::currentIndexChanged, this, [this](int i) { choices_.prediction = i; });
  connect(language, &QComboBox::currentIndexChanged, this, [this](int i) { choices_.language = i; });
  connect(condition, &RadioGroup::chosen, this, [this](int i) { choices_.condition = i; refresh(); });
  connect(conditionKind, &RadioGroup::chosen, this, [this](int i) { choices_.condition_kind = i; refresh(); });
  // valueChanged also fires for changes made by code, so refresh() must use setShown(). Otherwise
  // a forced 1 would replace a chosen step of 4, which could not come back.
  connect(step, &QSpinBox::valueChanged, this, [this](int v) { choices_.step = v; });
  connect(var, &QCheckBox::clicked, this, [this](bool on) { choices_.var = on; refresh(); });
  if (het) connect(het, &QCheckBox::clicked, this, [this](bool on) { choices_.het = on; refresh(); });
  connect(cov, &QCheckBox::clicked, this, [this](bool on) { choices_.cov = on; refresh(); });
  connect(environment, &RadioGroup::chosen, this, [this](int i) { choices_.environment = i; });
}

// Called from the subclass constructor rather than the base one, because refresh() uses virtual
// functions: during base construction the subclass versions of correlationOn() and refreshExtras()
// would not run yet.
void CDiallelDlg::finish(QWidget* extras) {
  auto* left = new QVBoxLayout;
  left->addWidget(blockEffect);
  left->addWidget(jackknifeKind);
  left->addWidget(labelled(T::jackknife_number, jackknifeNumber, this));
  left->addWidget(labelled(T::prediction, prediction, this));
  left->addWidget(labelled(T::language, language, this));
  left->addStretch();

  auto* right = new QVBoxLayout;
  right->addWidget(condition);
  auto* kindRow = new QHBoxLayout;
  kindRow->addWidget(conditionKind, 1);
  kindRow->addWidget(framed(T::step, step, this));
  right->addLayout(kindRow);
  if (extras) right->addWidget(extras);
  auto* analyses = new QGroupBox(T::select_analyses, this);
  auto* al = new QHBoxLayout(analyses);
  al->addWidget(var);
  if (het) al->addWidget(het);
  al->addWidget(cov);
  right->addWidget(analyses);
  right->addWidget(environment);
  right->addStretch();

  auto* body = new QHBoxLayout;
  body->addLayout(left);
  body->addLayout(right);
  finishLayout(body);
  refresh();
}

// Safe to repeat at any time in the sense that it only reads choices_ and redraws; no handler runs
// as a result, so it cannot call itself.
void CDiallelDlg::refresh() {
  const DiallelShown s = shown();
  blockEffect->setValue(choices_.block_effect);
  jackknifeKind->setValue(s.jackknife_kind);
  jackknifeKind->setButtonEnabled(0, s.block_enabled);
  // Cell stays selectable because it is the value shown when Block does not fit.
  jackknifeKind->setButtonEnabled(1, true);
  jackknifeNumber->setShown(s.jackknife_number);
  jackknifeNumber->setEnabled(s.number_enabled);
  prediction->setShown(choices_.prediction);
  language->setShown(choices_.language);
  condition->setValue(s.condition);
  condition->setEnabled(s.condition_enabled);
  conditionKind->setValue(s.condition_kind);
  conditionKind->setButtonEnabled(0, s.step_kind_enabled);
  conditionKind->setButtonEnabled(1, s.final_kind_enabled);
  step->setShown(s.step);
  step->setEnabled(s.step_number_enabled);
  showBox(var, s.var_enabled, s.var);
  if (het) showBox(het, s.het_enabled, s.het);
  showBox(cov, s.cov_enabled, s.cov);
  refreshExtras();
}

void CDiallelDlg::accept() {
  fillRecords(shown());
  QDialog::accept();
}

namespace {
// Limits an index to the range of a caption table, both ends included: 9 in 0 to 6 gives 6, and -1
// gives 0.
int bounded(int value, int low, int high) { return value < low ? low : value > high ? high : value; }
}  // namespace

// The base is built before model_, so the index is bounded once for the caption and again for the
// member. Heterosis is offered for models 1 and 2 only.
CAgronomyDlg::CAgronomyDlg(int model, QWidget* parent)
    : CDiallelDlg(T::agronomy_captions[bounded(model, 0, 6)],
                  DiallelProfile{true, model == 1 || model == 2, false}, parent),
      model_(bounded(model, 0, 6)) {
  finish();
}

int CAgronomyDlg::modelIndex() const {
  // A, AD, AD+AA, ADM and ADMP have versions with random environment effects (5 to 9);
  // AMC and E-AD have none, so the choice cannot lead outside the model table.
  if (model_ <= 4) return model_ + 5 * (choices_.environment == 1 ? 1 : 0);
  return model_;
}

void CAgronomyDlg::fillRecords(const DiallelShown& s) {
  fillCommon(records_.selection.agronomy, records_.coefficients.agronomy, s);
}

CAnimalDlg::CAnimalDlg(int model, QWidget* parent)
    : CDiallelDlg(T::animal_captions[bounded(model, 0, 1)], DiallelProfile{false, false, true}, parent),
      model_(bounded(model, 0, 1)) {
  finish();
}

// The two fixed models are 0 and 1 and the random ones 2 and 3, so model 1 with a random
// environment gives 3.
int CAnimalDlg::modelIndex() const { return model_ + 2 * (choices_.environment == 1 ? 1 : 0); }

void CAnimalDlg::fillRecords(const DiallelShown& s) {
  fillCommon(records_.selection.animal, records_.coefficients.animal, s);
}

}  // namespace verdane::gui
