/*
 * Supplies the controls and the dialog frame that the option dialogs share. Signals that dialogs
 * use to record a choice are kept apart from display updates: RadioGroup reports clicks only, and
 * the setShown() functions and showBox() block signals while they change a control. OptionDialog
 * creates its buttons first, and finishLayout() places them below the body that a subclass has
 * built.
 */
#include "frontend/gui/dialogs/option_widgets.h"

#include <QButtonGroup>
#include <QCheckBox>
#include <QHBoxLayout>
#include <QLabel>
#include <QPushButton>
#include <QRadioButton>
#include <QSignalBlocker>
#include <QVBoxLayout>

#include "frontend/gui/texts.h"

namespace verdane::gui {

RadioGroup::RadioGroup(const QString& title, const QStringList& texts, QWidget* parent,
                       std::vector<int> screen_order, bool horizontal)
    : QGroupBox(title, parent), group_(new QButtonGroup(this)) {
  for (int i = 0; i < texts.size(); ++i) {
    auto* b = new QRadioButton(texts[i], this);
    buttons_.push_back(b);
    // The button's id is its position in texts, so value() does not depend on the screen order.
    group_->addButton(b, i);
  }
  if (screen_order.empty())
    for (int i = 0; i < texts.size(); ++i) screen_order.push_back(i);
  QBoxLayout* layout = horizontal ? static_cast<QBoxLayout*>(new QHBoxLayout(this))
                                  : static_cast<QBoxLayout*>(new QVBoxLayout(this));
  for (int i : screen_order) layout->addWidget(button(i));
  layout->addStretch();
  connect(group_, &QButtonGroup::idClicked, this, &RadioGroup::chosen);
}

// Gives -1 when no button is checked.
int RadioGroup::value() const { return group_->checkedId(); }

// An index of -1 matches no button and so clears the group, which a user's click cannot do.
void RadioGroup::setValue(int index) {
  if (index == value()) return;
  // An exclusive group cannot lose its last checked button; open it for the moment.
  group_->setExclusive(false);
  for (int i = 0; i < count(); ++i) {
    QSignalBlocker block(button(i));
    button(i)->setChecked(i == index);
  }
  group_->setExclusive(true);
}

void RadioGroup::setButtonEnabled(int index, bool enabled) { button(index)->setEnabled(enabled); }

NumberSpin::NumberSpin(int low, int high, int value, QWidget* parent) : QSpinBox(parent) {
  // The range goes first, since QSpinBox limits a new value to the range in force.
  setRange(low, high);
  setValue(value);
  // With typing shut off, the number changes by steps and stays within the range.
  lineEdit()->setReadOnly(true);
  setMinimumWidth(60);
}

void NumberSpin::setShown(int v) {
  QSignalBlocker block(this);
  setValue(v);
}

ChoiceList::ChoiceList(const QStringList& texts, int index, QWidget* parent) : QComboBox(parent) {
  addItems(texts);
  setCurrentIndex(index);
}

void ChoiceList::setShown(int index) {
  QSignalBlocker block(this);
  setCurrentIndex(index);
}

RealBox::RealBox(double low, double high, const QString& text, QWidget* parent)
    : QLineEdit(text, parent), low_(low), high_(high) {}

// Both limits are allowed, and value is written only on success, so a caller's default survives a
// failure. The conversion follows the C locale: "0.25" is read, "0,25" is refused.
bool RealBox::read(double& value) const {
  bool ok = false;
  double v = text().trimmed().toDouble(&ok);
  // Written so that "nan", which the conversion takes for a number, is refused too.
  if (!ok || !(v >= low_ && v <= high_)) return false;
  value = v;
  return true;
}

QString RealBox::rangeMessage() const {
  // Each arg() fills the lowest-numbered marker left, so the low limit has to come first.
  return QString(T::range_real).arg(low_).arg(high_);
}

OptionDialog::OptionDialog(const QString& caption, QWidget* parent, const QString& accept_text)
    : QDialog(parent) {
  setWindowTitle(caption);
  run_ = new QPushButton(accept_text, this);
  run_->setDefault(true);
  run_->setObjectName("run");
  cancel_ = new QPushButton(T::cancel, this);
  cancel_->setObjectName("cancel");
  // accept() is virtual, so the click runs the subclass's version, which can keep the dialog open
  // by returning early.
  connect(run_, &QPushButton::clicked, this, &QDialog::accept);
  connect(cancel_, &QPushButton::clicked, this, &QDialog::reject);
}

// To be called once per dialog, as it installs the outer layout and a widget can have only one.
void OptionDialog::finishLayout(QLayout* body) {
  auto* outer = new QVBoxLayout(this);
  outer->addLayout(body);
  auto* buttons = new QHBoxLayout;
  buttons->addStretch();
  buttons->addWidget(run_);
  buttons->addWidget(cancel_);
  outer->addLayout(buttons);
}

void showBox(QCheckBox* box, bool enabled, bool on) {
  QSignalBlocker block(box);
  box->setEnabled(enabled);
  box->setChecked(on);
}

// The order is kept, because positions in the list serve as the values of the controls.
QStringList items(std::span<const char* const> texts) {
  QStringList list;
  for (const char* t : texts) list << QString(t);
  return list;
}

QWidget* labelled(const QString& label, QWidget* field, QWidget* parent) {
  auto* w = new QWidget(parent);
  auto* l = new QVBoxLayout(w);
  l->setContentsMargins(0, 0, 0, 0);
  auto* text = new QLabel(label, w);
  // The buddy lets a shortcut key in the label move the focus to the field.
  text->setBuddy(field);
  l->addWidget(text);
  l->addWidget(field);
  return w;
}

QGroupBox* framed(const QString& title, QWidget* field, QWidget* parent) {
  auto* box = new QGroupBox(title, parent);
  auto* l = new QVBoxLayout(box);
  l->addWidget(field);
  return box;
}

}  // namespace verdane::gui
