/*
 * Two option dialogs for trial analyses, each building its controls, keeping a dependent check box
 * in step with the one it relies on, and writing the choices to its records on accept. In both,
 * the user's wish for the dependent box is held in a member apart from what the box shows. refresh
 * derives the shown state from that wish and the leading box, and accept stores the shown state.
 */
#include "frontend/gui/dialogs/trial_dlg.h"

#include <QHBoxLayout>
#include <QLabel>
#include <QVBoxLayout>

namespace verdane::gui {

// A model other than 1 is taken as 0, so 7 gives model 0 with caption 0, and modelIndex always
// agrees with the caption.
CTrialDlg::CTrialDlg(int model, QWidget* parent)
    : OptionDialog(T::trial_captions[model == 1 ? 1 : 0], parent), model_(model == 1 ? 1 : 0) {
  ckTransform = new RadioGroup(T::ck_transform, items(T::no_yes), this, {}, true);
  ckTransform->setValue(0);
  contrasts = new NumberSpin(0, 9, 0, this);
  language = new ChoiceList(items(T::languages), 1, this);
  singular = new QCheckBox(T::singular_traits, this);
  multiple = new QCheckBox(T::multiple_traits, this);
  singular->setChecked(true);
  ckTransform->setToolTip(T::ck_transform_tip);
  multiple->setToolTip(T::multiple_traits_tip);
  auto* checkNote = new QLabel(T::check_variety_note, this);
  checkNote->setWordWrap(true);

  auto* left = new QVBoxLayout;
  left->addWidget(ckTransform);
  left->addWidget(checkNote);
  left->addWidget(framed(T::contrasts, contrasts, this));
  auto* right = new QVBoxLayout;
  right->addWidget(labelled(T::language, language, this));
  auto* analyses = new QGroupBox(T::select_analyses, this);
  auto* al = new QVBoxLayout(analyses);
  al->addWidget(singular);
  al->addWidget(multiple);
  right->addWidget(analyses);
  right->addStretch();
  auto* body = new QHBoxLayout;
  body->addLayout(left);
  body->addLayout(right);
  finishLayout(body);

  connect(singular, &QCheckBox::clicked, this, [this] { refresh(); });
  // clicked comes from user action and not from setChecked, so the unticking done by refresh never
  // overwrites the remembered wish.
  connect(multiple, &QCheckBox::clicked, this, [this](bool on) { multiple_ = on; });
  refresh();
}

// With multiple_ true, unticking the single-trait box shows this one unticked and disabled;
// ticking the first again brings the tick back.
void CTrialDlg::refresh() {
  // The weighted multi-trait analysis reads what the single-trait analysis leaves.
  showBox(multiple, singular->isChecked(), singular->isChecked() && multiple_);
}

void CTrialDlg::accept() {
  auto& sel = records_.selection.trial;
  sel.m_bSingular = singular->isChecked();
  // Read from the box rather than from multiple_, which may still be true while the single-trait
  // analysis is off.
  sel.m_bMultiple = multiple->isChecked();
  sel.m_nLanguage = language->currentIndex();
  auto& co = records_.coefficients.trial;
  co.m_nCkTransform = ckTransform->value();
  co.m_nContrasts = contrasts->value();
  QDialog::accept();
}

// A model other than 3 is taken as 2, which keeps the caption index at 2 or 3.
CTrialRDlg::CTrialRDlg(int model, QWidget* parent)
    : OptionDialog(T::trial_captions[model == 3 ? 3 : 2], parent), model_(model == 3 ? 3 : 2) {
  genotype = new RadioGroup(T::genotype, items(T::genotypes), this, {}, true);
  genotype->setValue(0);
  jackknifeNumber = new NumberSpin(1, 9, 1, this);
  prediction = new ChoiceList(items(T::predictions), 0, this);
  language = new ChoiceList(items(T::languages), 1, this);
  var = new QCheckBox(T::var, this);
  cov = new QCheckBox(T::cov, this);
  var->setChecked(true);

  auto* left = new QVBoxLayout;
  left->addWidget(genotype);
  left->addWidget(framed(T::jackknife_number, jackknifeNumber, this));
  left->addWidget(labelled(T::prediction, prediction, this));
  auto* right = new QVBoxLayout;
  right->addWidget(labelled(T::language, language, this));
  auto* analyses = new QGroupBox(T::select_analyses, this);
  auto* al = new QVBoxLayout(analyses);
  al->addWidget(var);
  al->addWidget(cov);
  right->addWidget(analyses);
  right->addStretch();
  auto* body = new QHBoxLayout;
  body->addLayout(left);
  body->addLayout(right);
  finishLayout(body);

  connect(var, &QCheckBox::clicked, this, [this] { refresh(); });
  connect(cov, &QCheckBox::clicked, this, [this](bool on) { cov_ = on; });
  // Puts the covariance box in its opening state: var is ticked and cov_ starts true, so it opens
  // enabled and ticked.
  refresh();
}

void CTrialRDlg::refresh() {
  // The covariance components need the variance components of the same run.
  showBox(cov, var->isChecked(), var->isChecked() && cov_);
}

void CTrialRDlg::accept() {
  auto& sel = records_.selection.trialR;
  sel.m_nLanguage = language->currentIndex();
  sel.m_bCov = cov->isChecked();
  sel.m_bVar = var->isChecked();
  auto& co = records_.coefficients.trialR;
  co.m_nGenotype = genotype->value();
  co.m_nJackknifeNumber = jackknifeNumber->value();
  co.m_nPrediction = prediction->currentIndex();
  QDialog::accept();
}

}  // namespace verdane::gui
