// The option dialogs: click sequences, the state of the controls they leave, and the option
// records "Run" hands on.
#include <memory>
#include <string>
#include <vector>

#include <QAbstractSpinBox>
#include <QCheckBox>
#include <QComboBox>
#include <QGroupBox>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QRadioButton>
#include <QTest>
#include <gtest/gtest.h>

#include "tests/gui/qt_print.h"

#include "frontend/gui/dialogs/cluster_dlg.h"
#include "frontend/gui/dialogs/diallel_dlg.h"
#include "frontend/gui/dialogs/germplasm_dlg.h"
#include "frontend/gui/dialogs/linkage_map_dlg.h"
#include "frontend/gui/dialogs/microarray_dlg.h"
#include "frontend/gui/dialogs/qtl_dlg.h"
#include "frontend/gui/dialogs/seed_dlg.h"
#include "frontend/gui/dialogs/trial_dlg.h"
#include "frontend/gui/messages.h"

namespace verdane::gui {
namespace {

// Clicks on the check mark or the radio dot, where a click always lands.
void click(QAbstractButton* b) {
  // In a right-to-left layout the mark sits at the right edge, so the click point is mirrored: in
  // a button 200 wide it is x = 192 instead of x = 8.
  const bool rtl = b->layoutDirection() == Qt::RightToLeft;
  const bool mark = qobject_cast<QCheckBox*>(b) || qobject_cast<QRadioButton*>(b);
  // A check box or radio button stretched by its layout takes clicks on the mark and its text, not
  // on the empty space beyond, so its centre could miss. Push buttons take a click anywhere and
  // get the centre.
  QPoint at = mark ? QPoint(rtl ? b->width() - 8 : 8, b->height() / 2) : b->rect().center();
  QTest::mouseClick(b, Qt::LeftButton, Qt::NoModifier, at);
}
void click(RadioGroup* g, int index) { click(g->button(index)); }
// Sends real key presses, so the box moves by its own single step and keeps to its limits, as it
// does for a user. Three presses on a box at 1 give 4.
void up(QSpinBox* s, int times = 1) {
  for (int i = 0; i < times; ++i) QTest::keyClick(s, Qt::Key_Up);
}
bool on(QAbstractButton* b) { return b->isChecked(); }
bool enabled(QWidget* w) { return w->isEnabled(); }
// Both parts count, because a dialog may lock a whole group or one choice in it. Contribution, for
// example, leaves conditionKind 1 open and locks conditionKind 0.
bool enabled(RadioGroup* g, int i) { return g->isEnabled() && g->button(i)->isEnabled(); }

// Collects message boxes instead of showing them.
struct Messages {
  QStringList texts;
  // The sink captures this, so it must not outlive the object; the destructor takes it away. The
  // tests declare a Messages before the dialogs that may report, so that it is destroyed after
  // them.
  Messages() { set_message_sink([this](const QString& t) { texts << t; }); }
  ~Messages() { set_message_sink(nullptr); }
};

// Every text a dialog shows, by kind ("box:" frame titles, "label:", "button:", "list:" items
// joined by "|"), sorted; hidden controls are left out.
QStringList shown_texts(QDialog& d) {
  QStringList texts;
  // The search is recursive, so controls nested inside frames are found as well as direct
  // children.
  for (QWidget* w : d.findChildren<QWidget*>()) {
    // isVisibleTo asks whether the widget would be visible if the dialog were shown. This lets the
    // text tests work on dialogs that were never opened, and still leaves out controls hidden on
    // purpose. Disabled controls are kept.
    if (!w->isVisibleTo(&d)) continue;
    if (auto* b = qobject_cast<QGroupBox*>(w)) texts << "box:" + b->title();
    if (auto* l = qobject_cast<QLabel*>(w)) texts << "label:" + l->text();
    if (auto* b = qobject_cast<QAbstractButton*>(w)) texts << "button:" + b->text();
    if (auto* c = qobject_cast<QComboBox*>(w)) {
      // The items keep their order inside the joined text, so a reordered list fails the
      // comparison. That matters because the dialogs hand on positions in these lists, not their
      // words.
      QStringList list;
      for (int i = 0; i < c->count(); ++i) list << c->itemText(i);
      texts << "list:" + list.join('|');
    }
  }
  // Sorting frees the result from the order in which the widgets were created but keeps
  // duplicates: a dialog with two Yes/No groups must yield "button:No" twice.
  texts.sort();
  return texts;
}

// Works on its own copy and sorts as shown_texts does, so the expected lists can be written in
// reading order.
QStringList sorted(QStringList l) {
  l.sort();
  return l;
}

// The texts shared by the agronomy, animal and seed dialogs; each test adds what its dialog has on
// top. "No" and "Yes" stand twice, for the block effect and for the condition. The environment
// choice is missing because it is hidden.
const QStringList kDiallelTexts = {
    "box:Have Block Effect", "box:Jackknife Kind", "box:Condition or Not", "box:Condition Type", "box:Step",
    "box:Select Analysis Methods", "label:Jackknife Number", "label:Random Effects Prediction Method",
    "label:Language", "button:No", "button:Yes", "button:Block", "button:Cell", "button:No", "button:Yes",
    "button:Contribution", "button:Step", "button:Final", "button:Var", "button:Cov", "button:Run",
    "button:Cancel", "list:AUP|LUP", "list:Chinese|English"};

// The labels, choices and list items of the options dialogs.
TEST(OptionDialogs, ShowTheirOwnTexts) {
  CAgronomyDlg agronomy(1);
  EXPECT_EQ(shown_texts(agronomy), sorted(kDiallelTexts + QStringList{"button:Het"}));
  // The animal dialog has no Het box at all, so the shared list is the complete one here.
  CAnimalDlg animal(0);
  EXPECT_EQ(shown_texts(animal), sorted(kDiallelTexts));
  CSeedDlg seed(2);
  // The maternal covariance frame brings a third "No" and "Yes", which have to be added to the two
  // pairs of the shared list.
  EXPECT_EQ(shown_texts(seed),
            sorted(kDiallelTexts + QStringList{"button:Het", "box:Estimate Covariance Between Seed and Maternal Effect",
                                               "button:No", "button:Yes", "button:Correlation with Agronomy Traits",
                                               "label:Number of Seed Traits"}));
  CTrialDlg trial(0);
  EXPECT_EQ(shown_texts(trial),
            sorted({"box:CK Transformation", "box:Contrast Test Number", "box:Select Analysis Methods",
                    "label:Language", "label:Check (CK): the variety with the highest code", "button:No",
                    "button:Yes", "button:Singular traits", "button:Multiple traits", "button:Run", "button:Cancel",
                    "list:Chinese|English"}));
  CTrialRDlg trialR(3);
  EXPECT_EQ(shown_texts(trialR),
            sorted({"box:Genotype", "box:Jackknife Number", "box:Select Analysis Methods",
                    "label:Random Effects Prediction Method", "label:Language", "button:Random", "button:Fixed",
                    "button:Var", "button:Cov", "button:Run", "button:Cancel", "list:AUP|LUP",
                    "list:Chinese|English"}));
  // The order of the linkage rules carries meaning: positions 5 and 6, Weighted Pair-group Average
  // and Flexible-beta Method, are the ones for which the dialog test expects the Beta field to be
  // open.
  CGermplasmDlg germplasm;
  EXPECT_EQ(shown_texts(germplasm),
            sorted({"box:Genetic Distance", "label:Language", "label:Sampling Proportion", "label:Sampling Method",
                    "label:Linkage Rules", "label:Beta", "button:Euclidean Distance", "button:Mahalanobis Distance",
                    "button:Run", "button:Cancel", "list:Chinese|English",
                    "list:Random Sampling|Preferred Sampling|Deviation Sampling",
                    "list:Single Linkage|Complete Linkage|Median Method|Centroid Method|Unweighted Pair-group "
                    "Average|Weighted Pair-group Average|Flexible-beta Method|Ward's Method"}));
  // The labels of both the P value and the distance are expected, although just one of the two
  // fields is enabled at a time: locking a field does not hide it.
  CLinkageMapDlg linkage;
  EXPECT_EQ(shown_texts(linkage),
            sorted({"box:Population Type", "box:Crossover Type", "label:Criterion Type", "label:P value",
                    "label:Morgan Distance (M)", "button:F2 population", "button:BC population",
                    "button:DH population", "button:RI population",
                    "button:Crossover for both male and female individuals",
                    "button:No crossover for male (XY) or female (ZW)", "button:Run", "button:Cancel",
                    "list:Probability level|Morgan distance", "list:0.05|0.025|0.01|0.005"}));
  CQtlDlg qtl;
  EXPECT_EQ(shown_texts(qtl),
            sorted({"box:Have Environment Effect", "box:Have Block Effect", "box:Select analysis methods",
                    "button:No", "button:Yes", "button:No", "button:Yes", "button:Ge Var", "button:Condition Step",
                    "button:Condition Final", "button:Run", "button:Cancel"}));
  CClusterDlg cluster;
  EXPECT_EQ(shown_texts(cluster),
            sorted({"box:Group", "box:Data Status", "box:Cluster Type", "label:Language",
                    "button:For Variety, and (Year && Location)", "button:For Year, and (Variety && Location)",
                    "button:For Location, and (Variety && Year)",
                    "button:Build an intermediate for Cluster Project", "button:Unbalanced Data",
                    "button:Balanced Data", "button:Not Fast Cluster", "button:Fast Cluster", "button:Run",
                    "button:Cancel", "list:Chinese|English"}));
  // text() returns the label with its mnemonic sign, so the expected text is "&Data File" with the
  // ampersand. This dialog confirms with "OK" where the others have "Run".
  CMicroarrayDlg microarray;
  EXPECT_EQ(shown_texts(microarray),
            sorted({"box:Method", "box:Array Effect", "box:Have Replication", "box:Experiment Factor(s)",
                    "box:Dye-swapped Design", "box:Jackknife Kind", "label:&Data File", "label:Jackknife Number",
                    "label:Significance Level for Single Gene Model",
                    "label:Significance Level of GT Effect for Clustering", "button:...",
                    "button:Mixed model approach", "button:t-test method", "button:Yes", "button:No", "button:Yes",
                    "button:No", "button:Yes", "button:No", "button:One Factor", "button:Two Factors",
                    "button:Array", "button:Replication", "button:OK", "button:Cancel",
                    "list:0.01|0.005|0.001|0.0005|0.0001|0.00005", "list:0.05|0.01|0.005|0.001"}));
}

// Mended: the misspelt labels users reported, and every text field with a label of its own.
TEST(OptionDialogs, ShowNoMisspeltLabelAndNoUnlabelledField) {
  // These are case-sensitive parts of words, cut so that the right spelling does not match:
  // "Unbalance " with its blank is not in "Unbalanced Data", and "Balance Data" is not in
  // "Balanced Data".
  const QStringList misspellings = {"Blocl", "Condtion", "Betweem", "Eulidean", "YearYear", "Flexiable",
                                    "Unbalance ", "Balance Data", "Predict Method"};
  // Dialogs of different classes share one list through their common base; they cannot be copied,
  // so the list owns them by pointer.
  std::vector<std::unique_ptr<QDialog>> dialogs;
  for (int m = 0; m < 7; ++m) dialogs.push_back(std::make_unique<CAgronomyDlg>(m));
  for (int m = 0; m < 2; ++m) dialogs.push_back(std::make_unique<CAnimalDlg>(m));
  for (int m = 0; m < 6; ++m) dialogs.push_back(std::make_unique<CSeedDlg>(m));
  dialogs.push_back(std::make_unique<CTrialDlg>(0));
  dialogs.push_back(std::make_unique<CTrialRDlg>(2));
  dialogs.push_back(std::make_unique<CGermplasmDlg>());
  dialogs.push_back(std::make_unique<CLinkageMapDlg>());
  dialogs.push_back(std::make_unique<CQtlDlg>());
  dialogs.push_back(std::make_unique<CClusterDlg>());
  dialogs.push_back(std::make_unique<CMicroarrayDlg>());
  for (auto& d : dialogs) {
    for (const QString& text : shown_texts(*d)) {
      // Takes everything after the first colon, so a colon inside the text survives: "label:Check
      // (CK): the variety with the highest code" loses just "label:".
      const QString shown = text.section(':', 1);
      for (const QString& wrong : misspellings)
        EXPECT_FALSE(shown.contains(wrong)) << d->windowTitle().toStdString() << ": " << text.toStdString();
      // Catches stray blanks at either end. For a list the items are joined first, so only the
      // start of the first item and the end of the last are covered.
      EXPECT_EQ(shown, shown.trimmed()) << d->windowTitle().toStdString() << ": " << text.toStdString();
    }
    for (QLineEdit* field : d->findChildren<QLineEdit*>()) {
      // Spin boxes and editable lists contain a QLineEdit of their own, which the recursive search
      // finds too. Its parent is the box itself, and that is how it is told apart from a
      // free-standing text field.
      if (qobject_cast<QAbstractSpinBox*>(field->parentWidget()) || qobject_cast<QComboBox*>(field->parentWidget()))
        continue;  // a number box or a list has its label on its own widget
      bool labelled = false;
      // What counts is the buddy link, not a label that merely stands nearby. A new text field
      // therefore needs setBuddy on its label to pass.
      for (QLabel* label : d->findChildren<QLabel*>()) labelled = labelled || label->buddy() == field;
      EXPECT_TRUE(labelled) << d->windowTitle().toStdString() << ": a text field without a label";
    }
  }
}

TEST(AgronomyDialog, OpensWithThePartsDefaultsForEveryModel) {
  struct Case {
    int model;
    const char* caption;
    bool het;
    int index;
  };
  // With the environment choice untouched, the model index handed on equals the constructor
  // argument. Het is ticked and open for models 1 and 2 only.
  for (const Case& c : {Case{0, "A Model", false, 0}, Case{1, "AD Model", true, 1}, Case{2, "AD+AA Model", true, 2},
                        Case{3, "ADM Model", false, 3}, Case{4, "ADMP Model", false, 4},
                        Case{5, "AMC Model", false, 5}, Case{6, "E-AD Model", false, 6}}) {
    CAgronomyDlg d(c.model);
    d.show();
    // Adds the caption to each failure message of this pass, since the same checks run for seven
    // models.
    SCOPED_TRACE(c.caption);
    EXPECT_EQ(d.windowTitle(), c.caption);
    EXPECT_EQ(d.blockEffect->value(), 0);
    EXPECT_EQ(d.jackknifeKind->value(), 1);
    // Block is locked from the start because the block effect stands at "No", while the jackknife
    // kind is already on Cell.
    EXPECT_FALSE(enabled(d.jackknifeKind, 0));
    EXPECT_TRUE(enabled(d.jackknifeNumber));
    EXPECT_EQ(d.jackknifeNumber->value(), 1);
    EXPECT_EQ(d.prediction->currentText(), "AUP");
    EXPECT_EQ(d.language->currentText(), "English");
    EXPECT_EQ(d.condition->value(), 0);
    // A value of -1 means that no button of the group is checked; without a condition there is no
    // kind to choose.
    EXPECT_EQ(d.conditionKind->value(), -1);
    EXPECT_FALSE(enabled(d.conditionKind, 0));
    EXPECT_FALSE(enabled(d.conditionKind, 1));
    EXPECT_FALSE(enabled(d.step));
    EXPECT_TRUE(on(d.var));
    EXPECT_EQ(on(d.het), c.het);
    EXPECT_EQ(enabled(d.het), c.het);
    EXPECT_TRUE(on(d.cov));
    EXPECT_TRUE(d.environment->isHidden());
    click(d.runButton());
    const auto& s = d.GetSelection().agronomy;
    const auto& k = d.GetCoefficients().agronomy;
    EXPECT_EQ(d.result(), QDialog::Accepted);
    EXPECT_EQ(d.modelIndex(), c.index);
    // Comparing whole vectors prints every field of the record when one differs. The missing
    // condition kind travels on as -1, and language 1 is English.
    EXPECT_EQ((std::vector<int>{s.m_bVar, s.m_bHet, s.m_bCov, s.m_nLanguage, s.m_nCondition, s.m_nConditionKind,
                                s.m_nJackknifeKind, s.m_nEnvironment}),
              (std::vector<int>{1, c.het, 1, 1, 0, -1, 1, 0}));
    // The step number is handed on as 1 even though its box is locked and no condition is chosen.
    EXPECT_EQ((std::vector<int>{k.m_nBlockEffect, k.m_nJackknifeKind, k.m_nJackknifeNumber, k.m_nPrediction, k.m_nStep}),
              (std::vector<int>{0, 1, 1, 0, 1}));
  }
}

TEST(AgronomyDialog, BlockJackknifeNeedsTheBlockEffectAndFixesTheNumberAtOne) {
  CAgronomyDlg d(1);
  d.show();
  // Moves the number away from its starting value of 1, so that both the forced 1 and the later
  // return to 3 can be seen.
  up(d.jackknifeNumber, 2);
  EXPECT_EQ(d.jackknifeNumber->value(), 3);
  click(d.blockEffect, 1);
  EXPECT_TRUE(enabled(d.jackknifeKind, 0));
  click(d.jackknifeKind, 0);
  EXPECT_EQ(d.jackknifeNumber->value(), 1);
  EXPECT_FALSE(enabled(d.jackknifeNumber));
  // Run accepts the dialog, which hides it, but the object and its controls live on. The clicks
  // below therefore continue from the same state.
  click(d.runButton());
  const auto& k = d.GetCoefficients().agronomy;
  EXPECT_EQ((std::vector<int>{k.m_nBlockEffect, k.m_nJackknifeKind, k.m_nJackknifeNumber, k.m_nPrediction, k.m_nStep}),
            (std::vector<int>{1, 0, 1, 0, 1}));
  EXPECT_EQ(d.GetSelection().agronomy.m_nJackknifeKind, 0);
  // "Cell" gives the number back, with the value the user had chosen.
  click(d.jackknifeKind, 1);
  EXPECT_TRUE(enabled(d.jackknifeNumber));
  EXPECT_EQ(d.jackknifeNumber->value(), 3);
  // Block effect "No" takes "Block" away and leaves "Cell".
  click(d.jackknifeKind, 0);
  click(d.blockEffect, 0);
  // Withdrawing the block effect while Block is chosen must move the choice as well as lock the
  // button, or a locked Block would still be handed on.
  EXPECT_FALSE(enabled(d.jackknifeKind, 0));
  EXPECT_EQ(d.jackknifeKind->value(), 1);
  EXPECT_TRUE(enabled(d.jackknifeNumber));
}

TEST(AgronomyDialog, ConditionYesOffersStepAndFinalWithTheStepNumber) {
  CAgronomyDlg d(2);
  d.show();
  click(d.condition, 1);
  // The group had no button checked before, so choosing "Yes" has to pick one itself: Step, at
  // index 0.
  EXPECT_EQ(d.conditionKind->value(), 0);
  EXPECT_TRUE(enabled(d.conditionKind, 0));
  EXPECT_TRUE(enabled(d.conditionKind, 1));
  EXPECT_TRUE(enabled(d.step));
  up(d.step, 3);
  EXPECT_EQ(d.step->value(), 4);
  click(d.conditionKind, 1);  // Final: the step number is 1 and fixed
  EXPECT_EQ(d.step->value(), 1);
  EXPECT_FALSE(enabled(d.step));
  click(d.conditionKind, 0);
  // The number the user set is remembered apart from the 1 shown for Final, so going back to Step
  // brings 4 again.
  EXPECT_EQ(d.step->value(), 4);
  click(d.runButton());
  const auto& s = d.GetSelection().agronomy;
  EXPECT_EQ(s.m_nCondition, 1);
  EXPECT_EQ(s.m_nConditionKind, 0);
  EXPECT_EQ(d.GetCoefficients().agronomy.m_nStep, 4);
  // "No" takes the kind and the number away.
  click(d.condition, 0);
  EXPECT_EQ(d.conditionKind->value(), -1);
  EXPECT_FALSE(enabled(d.conditionKind, 0));
  EXPECT_FALSE(enabled(d.step));
}

TEST(AgronomyDialog, ContributionIsFinalOnCellsWithoutHetAndCov) {
  CAgronomyDlg d(1);
  d.show();
  // Block needs the block effect, so that comes first. Together these two clicks set up a choice
  // that Contribution must override and later give back.
  click(d.blockEffect, 1);
  click(d.jackknifeKind, 0);
  click(d.condition, 2);
  EXPECT_EQ(d.jackknifeKind->value(), 1);
  EXPECT_FALSE(enabled(d.jackknifeKind, 0));
  // Contribution moves the kind from Block to Cell, and with Cell the jackknife number is free
  // again.
  EXPECT_TRUE(enabled(d.jackknifeNumber));
  EXPECT_FALSE(on(d.het));
  EXPECT_FALSE(enabled(d.het));
  EXPECT_FALSE(on(d.cov));
  EXPECT_FALSE(enabled(d.cov));
  EXPECT_EQ(d.conditionKind->value(), 1);
  EXPECT_FALSE(enabled(d.conditionKind, 0));
  EXPECT_TRUE(enabled(d.conditionKind, 1));
  EXPECT_FALSE(enabled(d.step));
  click(d.runButton());
  const auto& s = d.GetSelection().agronomy;
  // Var stays on, Het and Cov go out as 0, condition 2 is Contribution, kind 1 is Final and
  // jackknife kind 1 is Cell.
  EXPECT_EQ((std::vector<int>{s.m_bVar, s.m_bHet, s.m_bCov, s.m_nCondition, s.m_nConditionKind, s.m_nJackknifeKind}),
            (std::vector<int>{1, 0, 0, 2, 1, 1}));
  // Leaving the contribution gives back what the user had chosen before.
  click(d.condition, 0);
  EXPECT_TRUE(on(d.het));
  EXPECT_TRUE(on(d.cov));
  // Block can return because the block effect is still "Yes"; had it been withdrawn meanwhile,
  // Block would not be open to choose.
  EXPECT_EQ(d.jackknifeKind->value(), 0);
}

TEST(AgronomyDialog, CovNeedsVarOrHet) {
  CAgronomyDlg d(1);
  d.show();
  // The model has Het open, so Cov still has a partner after Var goes off. Cov falls when Het goes
  // off as well.
  click(d.var);
  EXPECT_TRUE(enabled(d.cov));
  click(d.het);
  EXPECT_FALSE(on(d.cov));
  EXPECT_FALSE(enabled(d.cov));
  click(d.runButton());
  EXPECT_EQ(d.GetSelection().agronomy.m_bCov, 0);
  // One partner is enough: Var alone brings Cov back with its earlier tick, while Het stays off.
  click(d.var);
  EXPECT_TRUE(on(d.cov));
  EXPECT_TRUE(enabled(d.cov));
}

// Mended: a click on one control never resets a choice made in another.
TEST(AgronomyDialog, UnrelatedClicksKeepTheUsersChoices) {
  CAgronomyDlg d(1);
  d.show();
  click(d.cov);  // Cov off
  click(d.condition, 1);
  up(d.step, 2);
  click(d.blockEffect, 1);  // would re-tick Cov and reset the step
  // Var goes off and on again. Neither click may tick Cov, which the user had taken out, nor
  // change Het.
  click(d.var);
  click(d.var);
  EXPECT_FALSE(on(d.cov));
  EXPECT_TRUE(on(d.het));
  EXPECT_EQ(d.step->value(), 3);
  EXPECT_EQ(d.conditionKind->value(), 0);
  // Contribution forces Cov off and the kind to Final, then the way back restores the user's
  // state. The step is 1 + 2 = 3 again, and Cov stays off because the user, not the rule, had
  // unticked it.
  click(d.condition, 2);
  click(d.condition, 1);
  EXPECT_EQ(d.step->value(), 3);
  EXPECT_FALSE(on(d.cov));
}

TEST(AgronomyDialog, HiddenEnvironmentChoiceStaysInsideTheModelTable) {
  // Random environment effects exist for A..ADMP only (indices 5..9); AMC and E-AD keep their own.
  for (int model = 0; model <= 6; ++model) {
    CAgronomyDlg d(model);
    // The environment group is hidden, so there is nothing for a mouse to hit; click() on the
    // button works without the control being on screen.
    d.environment->button(1)->click();
    // Models 0 to 4 move up by five, so model 0 gives 5 and model 4 gives 9, the last index.
    // Models 5 and 6 must not move, or they would reach 10 and 11.
    int expected = model <= 4 ? model + 5 : model;
    EXPECT_EQ(d.modelIndex(), expected) << model;
    EXPECT_LE(d.modelIndex(), 9);
  }
}

TEST(AnimalDialog, HasNoHetAndAContributionStepThatCanBeChanged) {
  CAnimalDlg d(1);
  d.show();
  EXPECT_EQ(d.windowTitle(), "SexM Model");
  // The pointer itself is null, unlike in the seed dialog, where Het exists but may be locked.
  // Code that handles dialogs of both kinds has to test it before use.
  EXPECT_EQ(d.het, nullptr);
  click(d.condition, 2);
  // Here Contribution leaves the step number open, whereas the agronomy and seed dialogs lock it.
  // The two key presses below take it from 1 to 3.
  EXPECT_TRUE(enabled(d.step));
  up(d.step, 2);
  EXPECT_FALSE(enabled(d.cov));
  click(d.runButton());
  const auto& s = d.GetSelection().animal;
  const auto& k = d.GetCoefficients().animal;
  EXPECT_EQ((std::vector<int>{s.m_bVar, s.m_bCov, s.m_nLanguage, s.m_nCondition, s.m_nConditionKind, s.m_nJackknifeKind}),
            (std::vector<int>{1, 0, 1, 2, 1, 1}));
  EXPECT_EQ(k.m_nStep, 3);
  EXPECT_EQ(d.modelIndex(), 1);
  CAnimalDlg sex(0);
  sex.environment->button(1)->click();
  // The two animal models use indices 0 and 1; choosing the second environment button for model 0
  // leads to index 2, behind both.
  EXPECT_EQ(sex.modelIndex(), 2);
}

TEST(SeedDialog, ModelsWithoutMaternalCovarianceHandOnNeitherButton) {
  // Of the six seed models, 2 and 3 are the ones with a maternal covariance choice. For the others
  // the group has no button checked, and -1 is handed on as it stands.
  for (int model : {0, 1, 4, 5}) {
    CSeedDlg d(model);
    d.show();
    EXPECT_EQ(d.maternalCov->value(), -1);
    EXPECT_FALSE(d.maternalCov->isEnabled());
    EXPECT_FALSE(enabled(d.correlation));
    EXPECT_FALSE(on(d.het));
    EXPECT_FALSE(enabled(d.het));
    click(d.runButton());
    EXPECT_EQ(d.GetCoefficients().seed.m_nMaternalCov, -1);
    EXPECT_EQ(d.GetSelection().seed.m_bHet, 0);
    EXPECT_EQ(d.GetSelection().seed.m_nSeedTraits, 0);
  }
  CSeedDlg d(2);
  d.show();
  EXPECT_EQ(d.windowTitle(), "2nGoCGm Model");
  // Model 2 opens the group with "No" chosen, so 0 is a real answer here, distinct from the -1 of
  // the models above.
  EXPECT_EQ(d.maternalCov->value(), 0);
  click(d.maternalCov, 1);
  click(d.runButton());
  EXPECT_EQ(d.GetCoefficients().seed.m_nMaternalCov, 1);
  EXPECT_EQ(d.GetSelection().seed.m_bHet, 1);
}

TEST(SeedDialog, CorrelationRunNeedsSeedTraitsAndAllowsNoAnalysis) {
  CSeedDlg d(3);
  d.show();
  // These three choices differ from the opening state on purpose: the correlation run must set
  // them aside and unticking must bring them back.
  click(d.maternalCov, 1);
  click(d.blockEffect, 1);
  click(d.jackknifeKind, 0);
  click(d.correlation);
  EXPECT_TRUE(enabled(d.seedTraits));
  EXPECT_EQ(d.seedTraits->value(), 1);
  EXPECT_EQ(d.seedTraits->minimum(), 1);  // mended: 0 would make a run of nothing
  for (QCheckBox* b : {d.var, d.het, d.cov}) {
    EXPECT_FALSE(on(b));
    EXPECT_FALSE(enabled(b));
  }
  EXPECT_EQ(d.maternalCov->value(), 0);
  EXPECT_FALSE(d.maternalCov->isEnabled());
  // Block gives way to Cell although the block effect itself stays "Yes"; the coefficients below
  // still carry block effect 1.
  EXPECT_EQ(d.jackknifeKind->value(), 1);
  EXPECT_FALSE(enabled(d.jackknifeKind, 0));
  EXPECT_EQ(d.condition->value(), 0);
  EXPECT_FALSE(d.condition->isEnabled());
  up(d.seedTraits, 3);
  click(d.runButton());
  const auto& s = d.GetSelection().seed;
  const auto& k = d.GetCoefficients().seed;
  // No analysis is ticked, the condition is 0 and Cell is 1. The seed traits are 1 + 3 = 4, and
  // both records must carry the same count.
  EXPECT_EQ((std::vector<int>{s.m_bVar, s.m_bHet, s.m_bCov, s.m_nCondition, s.m_nJackknifeKind, s.m_nSeedTraits}),
            (std::vector<int>{0, 0, 0, 0, 1, 4}));
  EXPECT_EQ((std::vector<int>{k.m_nBlockEffect, k.m_nJackknifeKind, k.m_nMaternalCov, k.m_nSeedTraits}),
            (std::vector<int>{1, 1, 0, 4}));
  // Unticking gives every earlier choice back.
  click(d.correlation);
  // A spin box cannot hold a value below its minimum, so for 0 to appear here the minimum of 1 has
  // to be lowered again when the tick goes.
  EXPECT_EQ(d.seedTraits->value(), 0);
  EXPECT_FALSE(enabled(d.seedTraits));
  EXPECT_TRUE(on(d.var) && on(d.het) && on(d.cov));
  EXPECT_EQ(d.maternalCov->value(), 1);
  EXPECT_EQ(d.jackknifeKind->value(), 0);
}

TEST(SeedDialog, ContributionFixesTheStepAtOne) {
  CSeedDlg d(2);
  d.show();
  click(d.condition, 2);
  EXPECT_FALSE(enabled(d.step));
  // Unlike in the animal dialog, Contribution locks the number, and the kind handed on is Final.
  EXPECT_EQ(d.step->value(), 1);
  EXPECT_FALSE(enabled(d.het));
  EXPECT_FALSE(enabled(d.cov));
  click(d.runButton());
  EXPECT_EQ(d.GetSelection().seed.m_nConditionKind, 1);
}

TEST(TrialDialogs, MultipleNeedsSingularAndCovNeedsVar) {
  CTrialDlg t(1);
  t.show();
  EXPECT_EQ(t.windowTitle(), "Treat Model");
  // Multiple starts ticked, so this click unticks it. The sequence tells a forced untick from one
  // made by the user: turning Singular back on must not tick it.
  click(t.multiple);
  click(t.singular);
  EXPECT_FALSE(on(t.multiple));
  EXPECT_FALSE(enabled(t.multiple));
  click(t.singular);
  EXPECT_FALSE(on(t.multiple));  // the user had unticked it
  click(t.multiple);
  // The number of contrasts starts at 0, so two presses give the 2 expected below.
  up(t.contrasts, 2);
  click(t.ckTransform->button(1));
  t.language->setCurrentIndex(0);
  click(t.runButton());
  const auto& s = t.GetSelection().trial;
  EXPECT_EQ((std::vector<int>{s.m_bMultiple, s.m_bSingular, s.m_nLanguage}), (std::vector<int>{1, 1, 0}));
  EXPECT_EQ(t.GetCoefficients().trial.m_nCkTransform, 1);
  EXPECT_EQ(t.GetCoefficients().trial.m_nContrasts, 2);

  CTrialRDlg r(2);
  r.show();
  EXPECT_EQ(r.windowTitle(), "TestR Model");
  EXPECT_EQ(r.jackknifeNumber->minimum(), 1);
  // There is no Het in this dialog, so Var alone decides over Cov: unticking it clears and locks
  // Cov, and ticking it again restores both.
  click(r.var);
  EXPECT_FALSE(on(r.cov));
  EXPECT_FALSE(enabled(r.cov));
  click(r.var);
  EXPECT_TRUE(on(r.cov));
  click(r.genotype->button(1));
  r.prediction->setCurrentIndex(1);
  click(r.runButton());
  const auto& rs = r.GetSelection().trialR;
  const auto& rk = r.GetCoefficients().trialR;
  EXPECT_EQ((std::vector<int>{rs.m_nLanguage, rs.m_bCov, rs.m_bVar}), (std::vector<int>{1, 1, 1}));
  EXPECT_EQ((std::vector<int>{rk.m_nGenotype, rk.m_nJackknifeNumber, rk.m_nPrediction}), (std::vector<int>{1, 1, 1}));
}

// Where the dialog offers the CK transformation and the multi-trait analysis, it says which variety
// is the check: shown beside the choice, and in the tips of both.
TEST(TrialDialogs, SayThatTheCheckIsTheVarietyWithTheHighestCode) {
  for (int model : {0, 1}) {
    CTrialDlg t(model);
    t.show();
    EXPECT_TRUE(shown_texts(t).contains("label:Check (CK): the variety with the highest code")) << model;
    // The casts give both pointers one type, which the braced list needs. Either of two wordings
    // is accepted for the tip of each control.
    for (QWidget* w : {static_cast<QWidget*>(t.ckTransform), static_cast<QWidget*>(t.multiple)})
      EXPECT_TRUE(w->toolTip().contains("check variety, the variety with the highest code") ||
                  w->toolTip().contains("check variety (the variety with the highest code)"))
          << model << ": " << w->toolTip().toStdString();
  }
}

TEST(QtlDialog, StepNumberBelongsToConditionStep) {
  CQtlDlg d;
  d.show();
  EXPECT_EQ(d.windowTitle(), "QTL Data");
  up(d.step, 4);
  click(d.condStep);
  EXPECT_FALSE(enabled(d.step));
  click(d.runButton());
  // Without Condition Step the record gets 0, although the box still remembers the user's number;
  // the second run below hands on 1 + 4 = 5.
  EXPECT_EQ(d.GetCoefficients().qtl.m_nStep, 0);
  EXPECT_EQ(d.GetSelection().qtl.m_bCondStep, 0);
  click(d.condStep);
  EXPECT_TRUE(enabled(d.step));
  click(d.envEffect->button(1));
  click(d.runButton());
  const auto& k = d.GetCoefficients().qtl;
  EXPECT_EQ((std::vector<int>{k.m_nEnvEffect, k.m_nBlockEffect, k.m_nStep}), (std::vector<int>{1, 0, 5}));
  const auto& s = d.GetSelection().qtl;
  EXPECT_EQ((std::vector<int>{s.m_bGeVar, s.m_bCondStep, s.m_bCondFinal}), (std::vector<int>{1, 1, 1}));
}

TEST(ClusterDialog, BalancedDataAreClusteredFastAndTheLockIsKept) {
  CClusterDlg d;
  d.show();
  EXPECT_EQ(d.windowTitle(), "Cluster");
  EXPECT_EQ(d.language->currentText(), "Chinese");
  // Balanced data allow just one cluster type, so choosing them both selects Fast Cluster and
  // locks the group.
  click(d.dataStatus, 1);
  EXPECT_EQ(d.clusterKind->value(), 1);
  EXPECT_FALSE(d.clusterKind->isEnabled());
  // Mended: ticking and unticking the intermediate does not free the kind of balanced data.
  click(d.intermediate);
  // Ticking the intermediate locks the data status too. Unticking must free that group alone,
  // because the cluster type is locked for a reason of its own.
  EXPECT_FALSE(d.dataStatus->isEnabled());
  click(d.intermediate);
  EXPECT_TRUE(d.dataStatus->isEnabled());
  EXPECT_FALSE(d.clusterKind->isEnabled());
  EXPECT_EQ(d.clusterKind->value(), 1);
  click(d.dataStatus, 0);
  EXPECT_EQ(d.clusterKind->value(), 0);
  EXPECT_TRUE(d.clusterKind->isEnabled());
  click(d.group, 2);  // "For Location, and (Variety && Year)", shown in the middle
  click(d.dataStatus, 1);
  click(d.runButton());
  const auto& k = d.GetCoefficients().cluster;
  // The group is handed on counting from one, so button 2 becomes 3. Data status and cluster type
  // keep the button positions, 1 and 1.
  EXPECT_EQ((std::vector<int>{k.m_nGroup, k.m_bIntermediate, k.m_nDataStatus, k.m_nClusterKind}),
            (std::vector<int>{3, 0, 1, 1}));
  EXPECT_EQ(d.GetSelection().cluster.m_nLanguage, 0);
  EXPECT_EQ(d.group->button(2)->text(), "For Location, and (Variety && Year)");
}

TEST(GermplasmDialog, BetaBelongsToTwoRulesAndNumbersAreChecked) {
  Messages messages;
  CGermplasmDlg d;
  d.show();
  EXPECT_FALSE(enabled(d.beta));
  EXPECT_EQ(d.beta->text(), "-0.25");
  // Position 6 is the Flexible-beta Method, one of the two rules that open the field.
  d.linkageRule->setCurrentIndex(6);
  EXPECT_TRUE(enabled(d.beta));
  d.beta->clear();
  QTest::keyClicks(d.beta, "-0.5");
  d.linkageRule->setCurrentIndex(5);  // mended: another beta rule keeps the user's beta
  EXPECT_EQ(d.beta->text(), "-0.5");
  click(d.runButton());
  // An exact comparison is sound here because -0.5 has an exact binary form.
  EXPECT_EQ(d.GetCoefficients().germplasm.m_fBeta, -0.5f);
  EXPECT_EQ(d.GetCoefficients().germplasm.m_nLinkageRule, 5);
  d.linkageRule->setCurrentIndex(3);
  // A rule without beta puts the starting value back and locks the field, so a number typed for
  // another rule does not go on to the run.
  EXPECT_EQ(d.beta->text(), "-0.25");
  EXPECT_FALSE(enabled(d.beta));
  // The accepted run above hid the dialog. It is shown again so that isVisible below really proves
  // that a refused number keeps it open.
  d.show();
  d.proportion->setText("0.04");
  click(d.runButton());
  ASSERT_EQ(messages.texts.size(), 1);
  EXPECT_TRUE(d.isVisible());
  d.proportion->setText("0.96");
  click(d.runButton());
  EXPECT_EQ(messages.texts.size(), 2);
  // The upper limit itself is allowed: 0.96 brought a second message, 0.95 brings none.
  d.proportion->setText("0.95");
  click(d.runButton());
  EXPECT_EQ(messages.texts.size(), 2);
  const auto& k = d.GetCoefficients().germplasm;
  EXPECT_EQ(k.m_fBeta, -0.25f);
  EXPECT_FLOAT_EQ(k.m_fProportion, 0.95f);
  EXPECT_EQ(d.GetSelection().germplasm.m_nLanguage, 1);
}

TEST(LinkageMapDialog, CriterionChoosesBetweenPValueAndDistance) {
  Messages messages;
  CLinkageMapDlg d;
  d.show();
  EXPECT_EQ(d.windowTitle(), "Tessary");
  EXPECT_TRUE(enabled(d.distance));
  EXPECT_FALSE(enabled(d.pValue));
  click(d.runButton());
  // Takes a copy, not a reference, because the variable is filled again after the second accepted
  // run.
  auto k = d.GetCoefficients().linkage;
  // These fields count from one: the first population and the first crossover button give 1, and
  // list position 1, the Morgan distance, gives 2.
  EXPECT_EQ((std::vector<int>{k.m_nPopulation, k.m_nCrossover, k.m_nCriterion}), (std::vector<int>{1, 1, 2}));
  EXPECT_FLOAT_EQ(k.m_fDistance, 0.5f);
  d.show();
  d.distance->setText("1.5");
  click(d.runButton());
  EXPECT_EQ(messages.texts.size(), 1);
  // The refused 1.5 is still in the distance box, but switching to the probability level locks
  // that box, and its content must no longer stop the run.
  d.criterion->setCurrentIndex(0);  // mended: a disabled box is not checked
  EXPECT_FALSE(enabled(d.distance));
  d.pValue->setCurrentIndex(2);
  click(d.population->button(3));
  click(d.crossover->button(1));
  click(d.runButton());
  EXPECT_EQ(messages.texts.size(), 1);
  k = d.GetCoefficients().linkage;
  // Button 3 becomes 4, button 1 becomes 2, list position 0 becomes 1 and P value position 2
  // becomes 3.
  EXPECT_EQ((std::vector<int>{k.m_nPopulation, k.m_nCrossover, k.m_nCriterion, k.m_nPValueIndex}),
            (std::vector<int>{4, 2, 1, 3}));
}

TEST(MicroarrayDialog, TTestNeedsOnlyTheSingleGeneLevel) {
  Messages messages;
  // The chooser is static, so it serves every microarray dialog. Replacing it keeps the test from
  // opening a file window and waiting for a user; it has to be taken out again at the end.
  CMicroarrayDlg::setFileChooser([](QWidget*) { return QString("/data/genes.txt"); });
  CMicroarrayDlg d;
  d.show();
  EXPECT_EQ(d.singleLevel->currentText(), "0.001");
  EXPECT_EQ(d.gtLevel->currentText(), "0.001");
  click(d.runButton());  // no file chosen: the dialog stays open
  EXPECT_EQ(messages.texts, QStringList{"No file selected."});
  click(d.method, 1);
  // Changing the method also changes the level: the t-test proposes 0.01 in place of the 0.001
  // shown before.
  EXPECT_EQ(d.singleLevel->currentText(), "0.01");
  for (QWidget* w : std::initializer_list<QWidget*>{d.arrayEffect, d.replication, d.factors, d.dyeSwap,
                                                    d.jackknifeKind, d.jackknifeNumber, d.gtLevel})
    EXPECT_FALSE(enabled(w));
  EXPECT_TRUE(enabled(d.singleLevel));
  // Mended: choosing the file keeps the method and level chosen.
  click(d.browse);
  EXPECT_EQ(d.path->text(), "/data/genes.txt");
  EXPECT_EQ(d.method->value(), 1);
  click(d.runButton());
  EXPECT_EQ(d.GetSelection().microarray.m_nMethod, 1);
  EXPECT_EQ(d.GetCoefficients().microarray.m_dSingleGeneLevel, 0.01);
  EXPECT_EQ(d.GetCoefficients().microarray.m_strDataFile, "/data/genes.txt");
  // Failed EXPECT checks let the test run on to this line. An ASSERT added above could leave the
  // test early and keep the chooser set for later tests.
  CMicroarrayDlg::setFileChooser(nullptr);
}

TEST(MicroarrayDialog, ReplicationDecidesTheJackknifeKindAndNothingStaysLocked) {
  CMicroarrayDlg d;
  d.show();
  // Sets the path without the chooser; with no file the OK button would be refused.
  d.setDataFile("/data/genes.txt");
  click(d.replication, 1);
  EXPECT_EQ(d.jackknifeKind->value(), 0);
  EXPECT_FALSE(enabled(d.jackknifeKind, 1));
  // A round trip through the t-test, which locks the jackknife controls. On return the number and
  // kind 0 must be open, while the level goes back to 0.001.
  click(d.method, 1);
  click(d.method, 0);
  EXPECT_EQ(d.singleLevel->currentText(), "0.001");
  EXPECT_TRUE(enabled(d.jackknifeNumber));  // mended: it stayed disabled in this sequence
  EXPECT_TRUE(enabled(d.jackknifeKind, 0));
  up(d.jackknifeNumber, 2);
  click(d.replication, 0);
  EXPECT_EQ(d.jackknifeKind->value(), 1);
  click(d.factors, 1);
  click(d.dyeSwap, 1);
  click(d.arrayEffect, 1);
  d.gtLevel->setCurrentIndex(0);
  click(d.runButton());
  const auto& k = d.GetCoefficients().microarray;
  // The five choices count from one, so a button at position 1 gives 2 and replication at position
  // 0 gives 1. The jackknife number is handed on as it is, 1 + 2 = 3, and the method further down
  // counts from zero.
  EXPECT_EQ((std::vector<int>{k.m_nDyeSwap, k.m_nFactors, k.m_nArrayEffect, k.m_nReplication, k.m_nJackknifeKind,
                              k.m_nJackknifeNumber}),
            (std::vector<int>{2, 2, 2, 1, 2, 3}));
  EXPECT_EQ(k.m_dSingleGeneLevel, 0.001);
  EXPECT_EQ(k.m_dInteractionLevel, 0.05);
  EXPECT_EQ(d.GetSelection().microarray.m_nMethod, 0);
}

// Mended: "nan" converts to a number that no range comparison refuses; the boxes refuse it.
TEST(NumberBoxes, RefuseWhatIsNotANumberWithinTheRange) {
  struct Case {
    const char* text;
    bool accepted;
  };
  RealBox box(0.05, 0.95, "0.25");
  // Covers both limits, blanks around the number, an exponent, values just outside, words that
  // convert to numbers, empty text, a decimal comma and trailing letters.
  for (const Case& c : {Case{"0.25", true}, Case{" 0.05 ", true}, Case{"0.95", true}, Case{"9.5e-1", true},
                        Case{"0.04", false}, Case{"0.96", false}, Case{"nan", false}, Case{"NaN", false},
                        Case{"inf", false}, Case{"-inf", false}, Case{"", false}, Case{"0,5", false},
                        Case{"0.5x", false}}) {
    box.setText(c.text);
    // Starts outside the range, so an accepted text whose value was never stored would fail the
    // comparison below.
    double v = -1;
    EXPECT_EQ(box.read(v), c.accepted) << c.text;
    if (c.accepted) {
      // std::stod skips leading blanks and stops at trailing ones, so " 0.05 " gives 0.05. It runs
      // for accepted texts only, since it throws on an empty one.
      EXPECT_EQ(v, std::stod(c.text)) << c.text;
    }
  }
  Messages messages;
  CGermplasmDlg germplasm;
  germplasm.show();
  germplasm.proportion->setText("nan");
  click(germplasm.runButton());
  EXPECT_EQ(messages.texts, QStringList{"Please enter a number between 0.05 and 0.95."});
  EXPECT_TRUE(germplasm.isVisible());
  CLinkageMapDlg linkage;
  linkage.show();
  linkage.distance->setText("nan");
  click(linkage.runButton());
  // The same collector serves both dialogs: the first message came from the proportion, the second
  // from the distance, each naming the range of its own box.
  EXPECT_EQ(messages.texts.size(), 2);
  EXPECT_EQ(messages.texts.back(), "Please enter a number between 0 and 1.");
  EXPECT_TRUE(linkage.isVisible());
}

// The levels handed on are the numbers the lists show.
TEST(MicroarrayDialog, LevelsAreTheNumbersOfTheLists) {
  CMicroarrayDlg d;
  d.setDataFile("/data/genes.txt");
  const double single[] = {0.01, 0.005, 0.001, 0.0005, 0.0001, 0.00005};
  const double gt[] = {0.05, 0.01, 0.005, 0.001};
  // The loop below indexes both lists and both arrays, so a wrong count has to end the test here.
  ASSERT_EQ(d.singleLevel->count(), 6);
  ASSERT_EQ(d.gtLevel->count(), 4);
  for (int i = 0; i < 6; ++i) {
    d.singleLevel->setCurrentIndex(i);
    // The second list has four entries against six in the first, so its positions run 0, 1, 2, 3,
    // 0, 1 and each of them is reached.
    d.gtLevel->setCurrentIndex(i % 4);
    d.accept();
    EXPECT_EQ(d.GetCoefficients().microarray.m_dSingleGeneLevel, single[i]);
    EXPECT_EQ(d.GetCoefficients().microarray.m_dSingleGeneLevel, d.singleLevel->currentText().toDouble());
    EXPECT_EQ(d.GetCoefficients().microarray.m_dInteractionLevel, gt[i % 4]);
    EXPECT_EQ(d.GetCoefficients().microarray.m_dInteractionLevel, d.gtLevel->currentText().toDouble());
  }
}

}  // namespace
}  // namespace verdane::gui
