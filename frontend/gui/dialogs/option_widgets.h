// The controls the option dialogs are built from: radio groups that may have no button checked,
// number boxes changed only through their arrows, drop-down lists and real-number boxes.
// A dialog sets them from its state with signals blocked; user actions arrive as signals.
#pragma once

#include <span>
#include <vector>

#include <QComboBox>
#include <QDialog>
#include <QGroupBox>
#include <QLineEdit>
#include <QSpinBox>
#include <QStringList>

#include "frontend/gui/texts.h"

class QButtonGroup;
class QCheckBox;
class QRadioButton;
class QDialogButtonBox;
class QPushButton;

namespace verdane::gui {

class RadioGroup : public QGroupBox {
  Q_OBJECT
 public:
  // texts in index order; screen_order lists the indices from top to bottom (empty: index order).
  RadioGroup(const QString& title, const QStringList& texts, QWidget* parent = nullptr,
             std::vector<int> screen_order = {}, bool horizontal = false);
  int value() const;  // the checked index, -1 when none
  void setValue(int index);
  QRadioButton* button(int index) const { return buttons_.at(static_cast<std::size_t>(index)); }
  void setButtonEnabled(int index, bool enabled);
  int count() const { return static_cast<int>(buttons_.size()); }

 signals:
  void chosen(int index);  // the user checked button index

 private:
  std::vector<QRadioButton*> buttons_;
  QButtonGroup* group_;
};

// An integer box whose text cannot be typed into: the arrows (or arrow keys) change it.
class NumberSpin : public QSpinBox {
  Q_OBJECT
 public:
  NumberSpin(int low, int high, int value, QWidget* parent = nullptr);
  void setShown(int value);  // sets the value without a signal
};

// A drop-down list whose value is the selected index.
class ChoiceList : public QComboBox {
  Q_OBJECT
 public:
  ChoiceList(const QStringList& texts, int index, QWidget* parent = nullptr);
  void setShown(int index);
};

// An editable box for a real number with an allowed range, checked when the dialog is accepted.
class RealBox : public QLineEdit {
  Q_OBJECT
 public:
  RealBox(double low, double high, const QString& text, QWidget* parent = nullptr);
  // True and value set when the text is a number within the range.
  bool read(double& value) const;
  QString rangeMessage() const;
  double low() const { return low_; }
  double high() const { return high_; }

 private:
  double low_, high_;
};

// Every option dialog: a caption, a body and "Run"/"Cancel" (or other) buttons at the bottom.
class OptionDialog : public QDialog {
  Q_OBJECT
 public:
  explicit OptionDialog(const QString& caption, QWidget* parent = nullptr,
                        const QString& accept_text = T::run);
  QPushButton* runButton() const { return run_; }
  QPushButton* cancelButton() const { return cancel_; }

 protected:
  // Adds the button row under the body (called once by the subclass after building its body).
  void finishLayout(QLayout* body);

 private:
  QPushButton* run_;
  QPushButton* cancel_;
};

// Shows a check box's state without a signal.
void showBox(QCheckBox* box, bool enabled, bool on);

// A list of texts of the text table as the widgets take it.
QStringList items(std::span<const char* const> texts);

// Groups a widget with a label above it.
QWidget* labelled(const QString& label, QWidget* field, QWidget* parent = nullptr);
// A frame with a title around one widget.
QGroupBox* framed(const QString& title, QWidget* field, QWidget* parent = nullptr);

}  // namespace verdane::gui
