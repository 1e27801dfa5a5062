/*
 * Builds the QTL options dialog, opens it at the layout a data header implies, and copies the
 * choices into the option records on Run. readHeader fits default records to the header and shows
 * the result, or leaves both layout groups unchecked when the fit is refused. updateRun then
 * allows Run only while both groups have a choice. Unticking the step analysis affects three
 * places together: the number box, the reported option names and the stored step.
 */
#include "frontend/gui/dialogs/qtl_dlg.h"

#include <QGridLayout>
#include <QHBoxLayout>
#include <QPushButton>
#include <QVBoxLayout>

#include "frontend/core/answers.h"
#include "frontend/core/catalog.h"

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
  layoutNote = new QLabel(this);
  layoutNote->setWordWrap(true);
  layoutNote->hide();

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
  auto* row = new QHBoxLayout;
  row->addLayout(left);
  row->addWidget(analyses);
  auto* body = new QVBoxLayout;
  body->addLayout(row);
  body->addWidget(layoutNote);
  finishLayout(body);

  // The step number belongs to the step-kind conditional analysis; the number chosen is kept.
  connect(condStep, &QCheckBox::toggled, step, &QWidget::setEnabled);
  // The chosen signal stands for user clicks, so code that sets the groups itself, as readHeader
  // does, must call updateRun afterwards.
  for (auto* g : {envEffect, blockEffect}) connect(g, &RadioGroup::chosen, this, [this] { updateRun(); });
}

void CQtlDlg::readHeader(const std::string& header_text, const QString& file_name) {
  const frontend::GroupEntry* qtl = frontend::FindGroup("qtl");
  frontend::OptionRecords fitted;
  qtl->defaults(fitted, 0);
  const std::vector<std::string> header = frontend::HeaderFields(header_text);
  // The fit starts from the group's defaults and is told of no options already given, so what the
  // dialog shows at this moment has no influence on it.
  const frontend::HeaderFit fit = qtl->fit_header(fitted, header, {});
  layoutNote->show();
  if (!fit.refusal.empty()) {
    envEffect->setValue(-1);
    blockEffect->setValue(-1);
    layoutNote->setText(QString(T::qtl_layout_not_told).arg(file_name));
    updateRun();
    return;
  }
  const auto& c = fitted.coefficients.qtl;
  const auto& sel = fitted.selection.qtl;
  envEffect->setValue(c.m_nEnvEffect);
  blockEffect->setValue(c.m_nBlockEffect);
  // One trait gives no conditional data: those analyses open unticked.
  showBox(condStep, true, sel.m_bCondStep != 0);
  showBox(condFinal, true, sel.m_bCondFinal != 0);
  // showBox changes the tick without a signal, so the toggled connection does not run and the
  // number box must be brought in line here.
  step->setEnabled(condStep->isChecked());
  // One column plus one for each effect present: environment 1 and block 0 give 2, so the note
  // names the first two header fields. The loop also stops at the header's end if it is shorter.
  const std::size_t design = 1 + static_cast<std::size_t>(c.m_nEnvEffect + c.m_nBlockEffect);
  QStringList columns;
  for (std::size_t i = 0; i < design && i < header.size(); ++i) columns << QString::fromStdString(header[i]);
  layoutNote->setText(QString(T::qtl_layout_told).arg(file_name, columns.join(' ')));
  updateRun();
}

void CQtlDlg::updateRun() { runButton()->setEnabled(envEffect->value() >= 0 && blockEffect->value() >= 0); }

std::set<std::string> CQtlDlg::givenOptions() const {
  std::set<std::string> given = {"environment-effect", "block-effect", "ge-var", "cond-step", "cond-final"};
  if (condStep->isChecked()) given.insert("step");
  return given;
}

void CQtlDlg::accept() {
  if (envEffect->value() < 0 || blockEffect->value() < 0) return;  // the layout is not chosen yet
  auto& sel = records_.selection.qtl;
  sel.m_bGeVar = geVar->isChecked();
  sel.m_bCondStep = condStep->isChecked();
  sel.m_bCondFinal = condFinal->isChecked();
  auto& co = records_.coefficients.qtl;
  co.m_nEnvEffect = envEffect->value();
  co.m_nBlockEffect = blockEffect->value();
  // With the box unticked the step is stored as 0, even if the number box still shows 3;
  // givenOptions leaves "step" out in the same case.
  co.m_nStep = condStep->isChecked() ? step->value() : 0;
  QDialog::accept();
}

}  // namespace verdane::gui
