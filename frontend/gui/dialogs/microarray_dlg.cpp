/*
 * Lets the user pick a data file and the settings of one of two analysis methods, then turns list
 * positions into numeric levels for the records. The method and replication groups drive
 * refresh(), which disables what does not apply and shows the remembered choices. The file goes
 * through setDataFile(), whether it comes from the button or from a caller, and accept() insists
 * that there is one.
 */
#include "frontend/gui/dialogs/microarray_dlg.h"

#include <iterator>

#include <QFileDialog>
#include <QGridLayout>
#include <QHBoxLayout>
#include <QLabel>
#include <QPushButton>
#include <QVBoxLayout>

#include "frontend/gui/messages.h"
#include "frontend/gui/texts.h"

namespace verdane::gui {

namespace {
constexpr double kSingleLevels[] = {0.01, 0.005, 0.001, 0.0005, 0.0001, 0.00005};
constexpr double kInteractionLevels[] = {0.05, 0.01, 0.005, 0.001};
// List positions index these tables directly, so each must have as many entries as its list of
// texts, and in the same order. The checks cover the length only.
static_assert(std::size(kSingleLevels) == std::size(T::single_levels));
static_assert(std::size(kInteractionLevels) == std::size(T::gt_levels));

// One chooser is shared by all dialogs of this class. It is returned by reference so that
// setFileChooser() can replace it; while it is empty, the Qt file dialog is used.
std::function<QString(QWidget*)>& test_chooser() {
  static std::function<QString(QWidget*)> c;
  return c;
}

QString choose_file(QWidget* parent) {
  if (test_chooser()) return test_chooser()(parent);
  return QFileDialog::getOpenFileName(parent, T::open_caption, QString(), T::microarray_filter);
}
}  // namespace

void CMicroarrayDlg::setFileChooser(std::function<QString(QWidget*)> c) { test_chooser() = std::move(c); }

CMicroarrayDlg::CMicroarrayDlg(QWidget* parent) : OptionDialog(T::microarray_caption, parent, T::ok) {
  path = new QLineEdit(this);
  path->setReadOnly(true);
  browse = new QPushButton(T::browse, this);
  browse->setObjectName("browse");
  method = new RadioGroup(T::method, items(T::methods), this);
  arrayEffect = new RadioGroup(T::array_effect, items(T::yes_no), this, {}, true);
  replication = new RadioGroup(T::replication, items(T::yes_no), this, {}, true);
  factors = new RadioGroup(T::factors, items(T::factor_counts), this, {}, true);
  dyeSwap = new RadioGroup(T::dye_swap, items(T::yes_no), this, {}, true);
  jackknifeKind = new RadioGroup(T::jackknife_kind, items(T::array_replication), this, {}, true);
  jackknifeNumber = new NumberSpin(1, 100, 1, this);
  singleLevel = new ChoiceList(items(T::single_levels), 2, this);
  gtLevel = new ChoiceList(items(T::gt_levels), 3, this);
  for (auto* g : {method, arrayEffect, replication, factors, dyeSwap}) g->setValue(0);
  jackknifeKind->setValue(1);

  path->setPlaceholderText(T::data_file_hint);
  auto* file_label = new QLabel(T::data_file, this);
  file_label->setBuddy(path);
  auto* top = new QHBoxLayout;
  top->addWidget(file_label);
  top->addWidget(path, 1);
  top->addWidget(browse);
  auto* grid = new QGridLayout;
  grid->addWidget(method, 0, 0);
  grid->addWidget(arrayEffect, 0, 1);
  grid->addWidget(replication, 1, 0);
  grid->addWidget(factors, 1, 1);
  grid->addWidget(dyeSwap, 2, 0);
  grid->addWidget(jackknifeKind, 2, 1);
  grid->addWidget(labelled(T::jackknife_number, jackknifeNumber, this), 3, 0);
  grid->addWidget(labelled(T::single_level, singleLevel, this), 4, 0);
  grid->addWidget(labelled(T::gt_level, gtLevel, this), 4, 1);
  auto* body = new QVBoxLayout;
  body->addLayout(top);
  body->addLayout(grid);
  finishLayout(body);

  connect(browse, &QPushButton::clicked, this, [this] {
    QString chosen = choose_file(this);
    // A cancelled file dialog returns an empty string, and the file chosen before then stays.
    if (!chosen.isEmpty()) setDataFile(chosen);
  });
  connect(method, &RadioGroup::chosen, this, [this] { refresh(); });
  connect(replication, &RadioGroup::chosen, this, [this] { refresh(); });
  // Only clicks arrive here, so the 0 that refresh() forces without replications does not replace
  // the user's kind.
  connect(jackknifeKind, &RadioGroup::chosen, this, [this](int i) { jackknife_kind_ = i; });
  connect(singleLevel, &QComboBox::currentIndexChanged, this,
          [this](int i) { level_of_method_[method->value() == 1 ? 1 : 0] = i; });
  refresh();
}

// The record is updated at once, before the dialog is accepted.
void CMicroarrayDlg::setDataFile(const QString& p) {
  path->setText(p);
  records_.coefficients.microarray.m_strDataFile = p.toStdString();
}

void CMicroarrayDlg::refresh() {
  // The t-test needs only the single-gene level; the design choices belong to the mixed model.
  const bool mixed = method->value() == 0;
  // At first the mixed model shows entry 2, 0.001, and the t-test entry 0, 0.01; switching back
  // and forth restores the level last chosen for each.
  singleLevel->setShown(level_of_method_[mixed ? 0 : 1]);
  for (auto* g : {arrayEffect, replication, factors, dyeSwap}) g->setEnabled(mixed);
  gtLevel->setEnabled(mixed);
  jackknifeNumber->setEnabled(mixed);
  // Without replications the jackknife runs over arrays.
  const bool replicated = replication->value() == 0;
  jackknifeKind->setEnabled(mixed);
  jackknifeKind->setButtonEnabled(1, replicated);
  jackknifeKind->setValue(replicated ? jackknife_kind_ : 0);
}

// Settings disabled for the t-test are recorded as well; m_nMethod, which counts from 0, tells the
// methods apart.
void CMicroarrayDlg::accept() {
  if (path->text().isEmpty()) {
    show_message(this, T::no_file_selected);
    return;
  }
  auto& co = records_.coefficients.microarray;
  co.m_strDataFile = path->text().toStdString();
  // Radio positions are stored from 1, so Yes becomes 1 and No becomes 2.
  co.m_nDyeSwap = dyeSwap->value() + 1;
  co.m_nFactors = factors->value() + 1;
  co.m_nArrayEffect = arrayEffect->value() + 1;
  co.m_nReplication = replication->value() + 1;
  co.m_nJackknifeKind = jackknifeKind->value() + 1;
  co.m_dSingleGeneLevel = kSingleLevels[singleLevel->currentIndex()];
  co.m_dInteractionLevel = kInteractionLevels[gtLevel->currentIndex()];
  co.m_nJackknifeNumber = jackknifeNumber->value();
  records_.selection.microarray.m_nMethod = method->value();
  QDialog::accept();
}

}  // namespace verdane::gui
