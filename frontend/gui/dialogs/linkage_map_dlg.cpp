/*
 * Collects the linkage map options, with either the distance or the probability level open for
 * input, depending on the criterion. refresh() switches between the two, and accept() checks the
 * distance if it is in use, then stores the list and radio positions counted from 1.
 */
#include "frontend/gui/dialogs/linkage_map_dlg.h"

#include <QHBoxLayout>
#include <QVBoxLayout>

#include "frontend/gui/messages.h"

namespace verdane::gui {

// The unnamed model argument has no effect on the form.
CLinkageMapDlg::CLinkageMapDlg(int, QWidget* parent) : OptionDialog(T::linkage_caption, parent) {
  population = new RadioGroup(T::population_type, items(T::populations), this);
  crossover = new RadioGroup(T::crossover_type, items(T::crossovers), this);
  population->setValue(0);
  crossover->setValue(0);
  criterion = new ChoiceList(items(T::criteria), 1, this);
  pValue = new ChoiceList(items(T::p_values), 0, this);
  distance = new RealBox(0.0, 1.0, "0.5", this);

  auto* left = new QVBoxLayout;
  left->addWidget(population);
  left->addWidget(crossover);
  auto* right = new QVBoxLayout;
  right->addWidget(labelled(T::criterion_type, criterion, this));
  right->addWidget(labelled(T::p_value, pValue, this));
  right->addWidget(labelled(T::morgan_distance, distance, this));
  right->addStretch();
  auto* body = new QHBoxLayout;
  body->addLayout(left);
  body->addLayout(right);
  finishLayout(body);

  connect(criterion, &QComboBox::currentIndexChanged, this, [this] { refresh(); });
  refresh();
}

void CLinkageMapDlg::refresh() {
  const bool morgan = criterion->currentIndex() == 1;
  distance->setEnabled(morgan);
  pValue->setEnabled(!morgan);
}

void CLinkageMapDlg::accept() {
  auto& co = records_.coefficients.linkage;
  // Starting from the recorded distance means that, with the probability criterion, the old value
  // is written back and the text in the disabled box is ignored.
  double d = co.m_fDistance;
  // The distance is used, and so checked, only with the Morgan criterion.
  if (criterion->currentIndex() == 1 && !distance->read(d)) {
    show_message(this, distance->rangeMessage());
    distance->setFocus();
    return;
  }
  co.m_nPopulation = population->value() + 1;
  co.m_nCrossover = crossover->value() + 1;
  co.m_nCriterion = criterion->currentIndex() + 1;
  // Stored even when the list is disabled; m_nCriterion, 1 for probability and 2 for Morgan, tells
  // which setting applies.
  co.m_nPValueIndex = pValue->currentIndex() + 1;
  co.m_fDistance = static_cast<float>(d);
  QDialog::accept();
}

}  // namespace verdane::gui
