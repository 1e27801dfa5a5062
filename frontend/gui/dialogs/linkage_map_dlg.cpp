#include "frontend/gui/dialogs/linkage_map_dlg.h"

#include <QHBoxLayout>
#include <QVBoxLayout>

#include "frontend/gui/messages.h"

namespace verdane::gui {

CLinkageMapDlg::CLinkageMapDlg(int, QWidget* parent) : OptionDialog("Tessary", parent) {
  population = new RadioGroup("Population Type",
                              {"F2 population", "BC population", "DH population", "RI population"}, this);
  crossover = new RadioGroup("Crossover Type",
                             {"Crossover for both male and female individuals",
                              "No crossover for male(XY) or female(ZW) "},
                             this);
  population->setValue(0);
  crossover->setValue(0);
  criterion = new ChoiceList({"Probability level", "Morgan distance"}, 1, this);
  pValue = new ChoiceList({"0.05", "0.025", "0.01", "0.005"}, 0, this);
  distance = new RealBox(0.0, 1.0, "0.5", this);

  auto* left = new QVBoxLayout;
  left->addWidget(population);
  left->addWidget(crossover);
  auto* right = new QVBoxLayout;
  right->addWidget(labelled("Criterion Type", criterion, this));
  right->addWidget(labelled("P value", pValue, this));
  right->addWidget(labelled("Morgan Distance(M)", distance, this));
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
  co.m_nPValueIndex = pValue->currentIndex() + 1;
  co.m_fDistance = static_cast<float>(d);
  QDialog::accept();
}

}  // namespace verdane::gui
