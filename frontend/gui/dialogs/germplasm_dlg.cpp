/*
 * Collects the germplasm options and refuses to close while a number in use is out of range. A
 * change of linkage rule leads to refresh(), which shows either the user's beta, kept in
 * beta_text_, or the default. accept() reads both numbers before it writes any record.
 */
#include "frontend/gui/dialogs/germplasm_dlg.h"

#include <QHBoxLayout>
#include <QSignalBlocker>
#include <QVBoxLayout>

#include "frontend/gui/messages.h"

namespace verdane::gui {

namespace {
constexpr char kDefaultBeta[] = "-0.25";
// The rules are positions in the list, counted from 0, and are recorded in that form.
bool uses_beta(int rule) { return rule == 5 || rule == 6; }
}  // namespace

CGermplasmDlg::CGermplasmDlg(QWidget* parent) : OptionDialog(T::germplasm_caption, parent) {
  distance = new RadioGroup(T::genetic_distance, items(T::genetic_distances), this);
  distance->setValue(0);
  language = new ChoiceList(items(T::languages), 1, this);
  proportion = new RealBox(0.05, 0.95, "0.25", this);
  samplingMethod = new ChoiceList(items(T::sampling_methods), 0, this);
  linkageRule = new ChoiceList(items(T::linkage_rules), 0, this);
  beta = new RealBox(-1.0, 0.0, kDefaultBeta, this);

  auto* left = new QVBoxLayout;
  left->addWidget(distance);
  left->addWidget(labelled(T::language, language, this));
  left->addWidget(labelled(T::sampling_proportion, proportion, this));
  left->addStretch();
  auto* right = new QVBoxLayout;
  right->addWidget(labelled(T::sampling_method, samplingMethod, this));
  right->addWidget(labelled(T::linkage_rule, linkageRule, this));
  right->addWidget(labelled(T::beta, beta, this));
  right->addStretch();
  auto* body = new QHBoxLayout;
  body->addLayout(left);
  body->addLayout(right);
  finishLayout(body);

  connect(linkageRule, &QComboBox::currentIndexChanged, this, [this] { refresh(); });
  // textEdited reports typing but not setText(), so the default shown for another rule never
  // overwrites the user's text.
  connect(beta, &QLineEdit::textEdited, this, [this](const QString& t) { beta_text_ = t; });
  refresh();
}

void CGermplasmDlg::refresh() {
  // Beta belongs to the two rules that use it; the others run with -0.25.
  const bool on = uses_beta(linkageRule->currentIndex());
  QSignalBlocker block(beta);
  beta->setText(on ? beta_text_ : QString(kDefaultBeta));
  beta->setEnabled(on);
}

// A beta of "-2" is refused under rule 5. Under rule 0 the box holds -0.25, so the same stored
// text does not stop the dialog from closing, and it reappears when rule 5 is chosen again.
void CGermplasmDlg::accept() {
  double p = 0, b = -0.25;
  if (!beta->read(b)) {
    show_message(this, beta->rangeMessage());
    beta->setFocus();
    return;
  }
  if (!proportion->read(p)) {
    show_message(this, proportion->rangeMessage());
    proportion->setFocus();
    return;
  }
  auto& co = records_.coefficients.germplasm;
  co.m_fProportion = static_cast<float>(p);
  co.m_nSamplingMethod = samplingMethod->currentIndex();
  co.m_nDistance = distance->value();
  co.m_nLinkageRule = linkageRule->currentIndex();
  co.m_fBeta = static_cast<float>(b);
  records_.selection.germplasm.m_nLanguage = language->currentIndex();
  QDialog::accept();
}

}  // namespace verdane::gui
