#include "frontend/gui/dialogs/trial_dlg.h"

#include <QHBoxLayout>
#include <QSignalBlocker>
#include <QVBoxLayout>

namespace verdane::gui {

namespace {
void show_box(QCheckBox* box, bool enabled, bool on) {
  QSignalBlocker block(box);
  box->setEnabled(enabled);
  box->setChecked(on);
}
}  // namespace

CTrialDlg::CTrialDlg(int model, QWidget* parent)
    : OptionDialog(model == 1 ? "Treat Model" : "Test Model", parent), model_(model == 1 ? 1 : 0) {
  ckTransform = new RadioGroup("CK Transformation", {"No", "Yes"}, this, {}, true);
  ckTransform->setValue(0);
  contrasts = new NumberSpin(0, 9, 0, this);
  language = new ChoiceList({"Chinese", "English"}, 1, this);
  singular = new QCheckBox("Singular traits", this);
  multiple = new QCheckBox("Multiple traits", this);
  singular->setChecked(true);

  auto* left = new QVBoxLayout;
  left->addWidget(ckTransform);
  left->addWidget(framed("Contrast Test Number", contrasts, this));
  auto* right = new QVBoxLayout;
  right->addWidget(labelled("Language", language, this));
  auto* analyses = new QGroupBox("Select Analysis Methods", this);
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
  connect(multiple, &QCheckBox::clicked, this, [this](bool on) { multiple_ = on; });
  refresh();
}

void CTrialDlg::refresh() {
  // The weighted multi-trait analysis reads what the single-trait analysis leaves.
  show_box(multiple, singular->isChecked(), singular->isChecked() && multiple_);
}

void CTrialDlg::accept() {
  auto& sel = records_.selection.trial;
  sel.m_bSingular = singular->isChecked();
  sel.m_bMultiple = multiple->isChecked();
  sel.m_nLanguage = language->currentIndex();
  auto& co = records_.coefficients.trial;
  co.m_nCkTransform = ckTransform->value();
  co.m_nContrasts = contrasts->value();
  QDialog::accept();
}

CTrialRDlg::CTrialRDlg(int model, QWidget* parent)
    : OptionDialog(model == 3 ? "TreatR Model" : "TestR Model", parent), model_(model == 3 ? 3 : 2) {
  genotype = new RadioGroup("Genotype", {"Random", "Fixed"}, this, {}, true);
  genotype->setValue(0);
  jackknifeNumber = new NumberSpin(1, 9, 1, this);
  prediction = new ChoiceList({"AUP", "LUP"}, 0, this);
  language = new ChoiceList({"Chinese", "English"}, 1, this);
  var = new QCheckBox("Var", this);
  cov = new QCheckBox("Cov", this);
  var->setChecked(true);

  auto* left = new QVBoxLayout;
  left->addWidget(genotype);
  left->addWidget(framed("Jackknife Number", jackknifeNumber, this));
  left->addWidget(labelled("Random Effects Predict Method", prediction, this));
  auto* right = new QVBoxLayout;
  right->addWidget(labelled("Language", language, this));
  auto* analyses = new QGroupBox("Select Analysis Methods", this);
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
  refresh();
}

void CTrialRDlg::refresh() {
  // The covariance components need the variance components of the same run.
  show_box(cov, var->isChecked(), var->isChecked() && cov_);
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
