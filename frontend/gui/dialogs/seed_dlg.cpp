#include "frontend/gui/dialogs/seed_dlg.h"

#include <QGridLayout>
#include <QLabel>
#include <QSignalBlocker>
#include <QVBoxLayout>

namespace verdane::gui {

namespace {
const char* const kSeedCaptions[] = {"3nADM Model",   "GoGe Model",   "2nGoCGm Model",
                                     "3nGoCGm Model", "GoGeGm Model", "GoGeCGm Model"};
int bounded(int m) { return m < 0 ? 0 : m > 5 ? 5 : m; }
}  // namespace

CSeedDlg::CSeedDlg(int model, QWidget* parent)
    : CDiallelDlg(kSeedCaptions[bounded(model)],
                  DiallelProfile{true, bounded(model) == 2 || bounded(model) == 3, false}, parent),
      model_(bounded(model)) {
  maternalCov = new RadioGroup("Estimate Covariance Betweem Seed and Maternal Effect", {"No", "Yes"},
                               this, {}, true);
  maternalCov->setObjectName("maternalCov");
  correlation = new QCheckBox("Correlation with Agronomy Traits", this);
  correlation->setLayoutDirection(Qt::RightToLeft);  // text on the left
  seedTraits = new NumberSpin(0, 100, 0, this);
  auto* extras = new QWidget(this);
  auto* l = new QVBoxLayout(extras);
  l->setContentsMargins(0, 0, 0, 0);
  l->addWidget(maternalCov);
  auto* corrRow = new QGridLayout;
  corrRow->addWidget(correlation, 0, 0);
  corrRow->addWidget(new QLabel("Number of Seed Traits", extras), 0, 1, Qt::AlignRight);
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
  {
    QSignalBlocker block(correlation);
    correlation->setChecked(corr);
    correlation->setEnabled(gocgm());
  }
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
  sel.m_nCondition = s.condition;
  sel.m_nConditionKind = s.condition_kind;
  sel.m_nJackknifeKind = s.jackknife_kind;
  sel.m_bCov = s.cov;
  sel.m_bHet = s.het;
  sel.m_bVar = s.var;
  sel.m_nLanguage = choices_.language;
  sel.m_nSeedTraits = traits;
  auto& co = records_.coefficients.seed;
  co.m_nBlockEffect = choices_.block_effect;
  co.m_nJackknifeKind = s.jackknife_kind;
  co.m_nJackknifeNumber = s.jackknife_number;
  co.m_nPrediction = choices_.prediction;
  co.m_nMaternalCov = maternalCov->value();  // -1 where the model offers no choice
  co.m_nStep = s.step;
  co.m_nSeedTraits = traits;
}

}  // namespace verdane::gui
