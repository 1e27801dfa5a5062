#include "frontend/gui/dialogs/qtl_dlg.h"

#include <QGridLayout>
#include <QHBoxLayout>
#include <QVBoxLayout>

namespace verdane::gui {

CQtlDlg::CQtlDlg(int, QWidget* parent) : OptionDialog("QTL Data", parent) {
  envEffect = new RadioGroup("Have Environment Effect", {"No", "Yes"}, this, {}, true);
  blockEffect = new RadioGroup("Have Blocl Effect", {"No", "Yes"}, this, {}, true);
  envEffect->setValue(0);
  blockEffect->setValue(0);
  geVar = new QCheckBox("Ge Var", this);
  condStep = new QCheckBox("Condtion Step", this);
  condFinal = new QCheckBox("Condition Final", this);
  step = new NumberSpin(1, 9, 1, this);
  for (auto* b : {geVar, condStep, condFinal}) b->setChecked(true);

  auto* left = new QVBoxLayout;
  left->addWidget(envEffect);
  left->addWidget(blockEffect);
  left->addStretch();
  auto* analyses = new QGroupBox("Select analysis methods", this);
  auto* grid = new QGridLayout(analyses);
  grid->addWidget(geVar, 0, 0);
  grid->addWidget(condStep, 1, 0);
  grid->addWidget(step, 1, 1);
  grid->addWidget(condFinal, 2, 0);
  auto* body = new QHBoxLayout;
  body->addLayout(left);
  body->addWidget(analyses);
  finishLayout(body);

  // The step number belongs to the step-kind conditional analysis; the number chosen is kept.
  connect(condStep, &QCheckBox::toggled, step, &QWidget::setEnabled);
}

void CQtlDlg::accept() {
  auto& sel = records_.selection.qtl;
  sel.m_bGeVar = geVar->isChecked();
  sel.m_bCondStep = condStep->isChecked();
  sel.m_bCondFinal = condFinal->isChecked();
  auto& co = records_.coefficients.qtl;
  co.m_nEnvEffect = envEffect->value();
  co.m_nBlockEffect = blockEffect->value();
  co.m_nStep = condStep->isChecked() ? step->value() : 0;
  QDialog::accept();
}

}  // namespace verdane::gui
