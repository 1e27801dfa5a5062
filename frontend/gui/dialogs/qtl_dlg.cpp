#include "frontend/gui/dialogs/qtl_dlg.h"

#include <QGridLayout>
#include <QHBoxLayout>
#include <QVBoxLayout>

namespace verdane::gui {

CQtlDlg::CQtlDlg(int, QWidget* parent) : OptionDialog(T::qtl_caption, parent) {
  envEffect = new RadioGroup(T::env_effect, items(T::no_yes), this, {}, true);
  blockEffect = new RadioGroup(T::qtl_block_effect, items(T::no_yes), this, {}, true);
  envEffect->setValue(0);
  blockEffect->setValue(0);
  geVar = new QCheckBox(T::ge_var, this);
  condStep = new QCheckBox(T::cond_step, this);
  condFinal = new QCheckBox(T::cond_final, this);
  step = new NumberSpin(1, 9, 1, this);
  for (auto* b : {geVar, condStep, condFinal}) b->setChecked(true);

  auto* left = new QVBoxLayout;
  left->addWidget(envEffect);
  left->addWidget(blockEffect);
  left->addStretch();
  auto* analyses = new QGroupBox(T::qtl_analyses, this);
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
