#include "frontend/gui/dialogs/seed_dlg.h"

#include <QGridLayout>
#include <QLabel>
#include <QVBoxLayout>

namespace verdane::gui {

namespace {
int bounded(int m) { return m < 0 ? 0 : m > 5 ? 5 : m; }
}  // namespace

CSeedDlg::CSeedDlg(int model, QWidget* parent)
    : CDiallelDlg(T::seed_captions[bounded(model)],
                  DiallelProfile{true, bounded(model) == 2 || bounded(model) == 3, false}, parent),
      model_(bounded(model)) {
  maternalCov = new RadioGroup(T::maternal_cov, items(T::no_yes), this, {}, true);
  maternalCov->setObjectName("maternalCov");
  correlation = new QCheckBox(T::seed_correlation, this);
  correlation->setLayoutDirection(Qt::RightToLeft);  // text on the left
  seedTraits = new NumberSpin(0, 100, 0, this);
  auto* extras = new QWidget(this);
  auto* l = new QVBoxLayout(extras);
  l->setContentsMargins(0, 0, 0, 0);
  l->addWidget(maternalCov);
  auto* corrRow = new QGridLayout;
  corrRow->addWidget(correlation, 0, 0);
  corrRow->addWidget(new QLabel(T::seed_traits, extras), 0, 1, Qt::AlignRight);
  corrRow->addWidget(seedTraits, 0, 2);
  l->addLayout(corrRow);

  connect(maternalCov, &RadioGroup::chosen, this, [this](int i) { maternal_ = i; });
  connect(correlation, &QCheckBox::clicked, this, [this](bool on) { correlation_ = on; refresh(); });
  connect(seedTraits, &QSpinBox::valueChanged, this, [this](int v) {
    if (correlationOn()) seed_traits_ = v;
  });
  finish(extras);
}

bool CSeedDlg::correlationOn() const { return gocgm() && correlation_; }

void CSeedDlg::refreshExtras() {
  const bool corr = correlationOn();
  // The covariance with maternal effects exists in the GoCGm models only; a correlation run
  // estimates none.
  maternalCov->setValue(!gocgm() ? -1 : corr ? 0 : maternal_);
  maternalCov->setEnabled(gocgm() && !corr);
  showBox(correlation, gocgm(), corr);
  // A correlation run needs at least one seed trait; 0 would silently turn it into a run of nothing.
  seedTraits->blockSignals(true);
  seedTraits->setRange(corr ? 1 : 0, 100);
  seedTraits->setValue(corr ? seed_traits_ : 0);
  seedTraits->blockSignals(false);
  seedTraits->setEnabled(corr);
}

void CSeedDlg::fillRecords(const DiallelShown& s) {
  const bool corr = correlationOn();
  const int traits = corr ? seed_traits_ : 0;
  auto& sel = records_.selection.seed;
  auto& co = records_.coefficients.seed;
  fillCommon(sel, co, s);
  sel.m_nSeedTraits = traits;
  co.m_nMaternalCov = maternalCov->value();  // -1 where the model offers no choice
  co.m_nSeedTraits = traits;
}

}  // namespace verdane::gui
