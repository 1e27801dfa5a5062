/*
 * Builds the cluster options form, keeps its controls in step and copies their values into the
 * option records. Clicks on the data status or the intermediate box lead to refresh(), which may
 * force the cluster kind, while cluster_kind_ keeps the one last clicked. accept() stores what the
 * form shows, so a forced kind is the one recorded.
 */
#include "frontend/gui/dialogs/cluster_dlg.h"

#include <QHBoxLayout>
#include <QVBoxLayout>

namespace verdane::gui {

CClusterDlg::CClusterDlg(QWidget* parent) : OptionDialog(T::cluster_caption, parent) {
  // The middle place on screen goes to item 2, yet value() still gives 2 for it, so accept()
  // records 3.
  group = new RadioGroup(T::group, items(T::groups), this, {0, 2, 1});
  group->setValue(0);
  language = new ChoiceList(items(T::languages), 0, this);
  intermediate = new QCheckBox(T::intermediate, this);
  dataStatus = new RadioGroup(T::data_status, items(T::data_statuses), this);
  clusterKind = new RadioGroup(T::cluster_type, items(T::cluster_kinds), this);
  dataStatus->setValue(0);
  clusterKind->setValue(0);

  auto* left = new QVBoxLayout;
  left->addWidget(group);
  left->addWidget(labelled(T::language, language, this));
  left->addWidget(intermediate);
  left->addStretch();
  auto* right = new QVBoxLayout;
  right->addWidget(dataStatus);
  right->addWidget(clusterKind);
  right->addStretch();
  auto* body = new QHBoxLayout;
  body->addLayout(left);
  body->addLayout(right);
  finishLayout(body);

  connect(dataStatus, &RadioGroup::chosen, this, [this] { refresh(); });
  connect(clusterKind, &RadioGroup::chosen, this, [this](int i) { cluster_kind_ = i; });
  connect(intermediate, &QCheckBox::clicked, this, [this] { refresh(); });
  refresh();
}

void CClusterDlg::refresh() {
  // Balanced data are always clustered the fast way; an intermediate needs neither choice.
  const bool balanced = dataStatus->value() == 1;
  const bool inter = intermediate->isChecked();
  dataStatus->setEnabled(!inter);
  // setValue() does not raise chosen, so cluster_kind_ survives: with 0 clicked, balanced data
  // show 1 and a return to unbalanced data shows 0 again.
  clusterKind->setValue(balanced ? 1 : cluster_kind_);
  clusterKind->setEnabled(!inter && !balanced);
}

void CClusterDlg::accept() {
  auto& co = records_.coefficients.cluster;
  co.m_nGroup = group->value() + 1;
  co.m_bIntermediate = intermediate->isChecked();
  co.m_nDataStatus = dataStatus->value();
  co.m_nClusterKind = clusterKind->value();
  auto& sel = records_.selection.cluster;
  sel.m_nLanguage = language->currentIndex();
  sel.m_bIntermediate = intermediate->isChecked();
  QDialog::accept();
}

}  // namespace verdane::gui
