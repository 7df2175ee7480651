// The spindle position list: which events rebuild it and how.
#include "app/main_window.h"

#include "app/controls.h"
#include "labels/positions.h"
#include "services/scope_exit.h"
#include "services/text_convert.h"

#include <QCheckBox>
#include <QLabel>
#include <QListWidget>
#include <QRadioButton>
#include <QSpinBox>
#include <QTabWidget>

void TfmMain::SetupPositions() {
  for (QCheckBox* c : {chbSideL, chbSideR, chbLayerUpper, chbLayerLower})
    connect(c, &QCheckBox::toggled, this, [this] { Guard([this] { CoveredRangeChanged(); }); });
  for (QSpinBox* s : {seStartJ, seEndJ})
    connect(s, &QSpinBox::valueChanged, this, [this] { Guard([this] { CoveredRangeChanged(); }); });
  for (QRadioButton* r : {rbSpindles256, rbSpindles288, rbSpindles312, rbSamples})
    connect(r, &QRadioButton::toggled, this, [this] { Guard([this] { SpindleCountChanged(); }); });
  connect(leBFMachineNum, &TEdit::EditingDone, this,
          [this] { Guard([this] { BFMachineEditingDone(); }); });
  // A box also counts as left when its page is switched away (Qt moves the
  // focus after hiding the page): the number is taken, but the list shown is
  // the page now active, whichever came first, the page change or the focus.
  connect(leRewindMachineNum, &TEdit::EditingDone, this,
          [this] { Guard([this] { RewindMachineEditingDone(); }); });
  connect(rbSpindles60, &QRadioButton::clicked, this,
          [this] { Guard([this] { RebuildSpindleList(); }); });
  connect(lbxSpindleNum, &QListWidget::itemSelectionChanged, this, &TfmMain::UpdateCountText);
}

void TfmMain::SpindleCountChanged() {
  // "打样" counts as 256.
  FSpindleCount = rbSpindles288->isChecked() ? 288 : rbSpindles312->isChecked() ? 312 : 256;
  seEndJ->setValue(JCountForSpindles(FSpindleCount));
  CoveredRangeChanged();
}

void TfmMain::CoveredRangeChanged() {
  // The other page's list comes back rebuilt with its page anyway.
  if (pcLabelType->currentIndex() == 0) RebuildSpindleList();
}

void TfmMain::BFMachineEditingDone() {
  const QString number = TrimText(leBFMachineNum->text());
  const bool byEnter = leBFMachineNum->DoneByEnter();
  // Enter always looks again: it is the operator's way to. The focus
  // leaving the box right after an Enter, with the number and whatever the
  // look-up filled unchanged, would only fill the same again.
  const bool spared = !byEnter && FLookedUpByEnter && FLastLookUp == LookUpState(number);
  FLookedUpByEnter = false;
  // The list is rebuilt even when the look-up fails half-way (its error is
  // shown first), and the number counts as taken: what the look-up could not
  // fill is cleared by then, so no label mixes two machines.
  TOnExit rebuild([this, number] {
    FDoneNumbers[0] = number;
    Guard([this] { RebuildSpindleList(); });
  });
  if (spared) return;
  FillFromBFMachine(number);
  FLookedUpByEnter = byEnter;
}

void TfmMain::RewindMachineEditingDone() {
  FDoneNumbers[1] = TrimText(leRewindMachineNum->text());
  RebuildSpindleList();
}

void TfmMain::RebuildSpindleList() {
  if (pcLabelType->currentIndex() == 0)
    BuildCoveredPositions();
  else
    BuildRewoundPositions();
}

namespace {
// Replaces the list's entries with redrawing suspended, so a 312-entry
// rebuild is drawn once; redrawing resumes also when a step fails.
void ReplaceEntries(QListWidget* list, const QStringList& names) {
  list->setUpdatesEnabled(false);
  TOnExit resume([list] { list->setUpdatesEnabled(true); });
  list->clear();
  list->addItems(names);
}
}  // namespace

void TfmMain::BuildCoveredPositions() {
  // The number as last taken (Enter, or the box left): a rebuild by another
  // control while a new number is still being typed must not give the list
  // that number's positions under the entries of the one before.
  const QString machine = FDoneNumbers[0];
  if (machine.isEmpty()) {
    ReplaceEntries(lbxSpindleNum, {});
    UpdateCountText();
    return;
  }
  TCoveredRange range;
  range.SideL = chbSideL->isChecked();
  range.SideR = chbSideR->isChecked();
  range.LayerUpper = chbLayerUpper->isChecked();
  range.LayerLower = chbLayerLower->isChecked();
  range.StartJ = seStartJ->value();
  range.EndJ = seEndJ->value();
  chbPrintSelectedOnly->setChecked(false);
  ReplaceEntries(lbxSpindleNum, BuildCoveredNames(machine, FSpindleCount, range));
  UpdateCountText();
}

void TfmMain::BuildRewoundPositions() {
  const QString machine = FDoneNumbers[1];
  ReplaceEntries(lbxSpindleNum, BuildRewoundNames(machine, rbSpindles60->isChecked() ? 60 : 0));
  UpdateCountText();
}

void TfmMain::UpdateCountText() {
  lbCount->setText(QString("共%1个，选中%2个")
                       .arg(lbxSpindleNum->count())
                       .arg(lbxSpindleNum->selectedItems().size()));
}
