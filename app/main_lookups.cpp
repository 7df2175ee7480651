// Look-ups in the production data that fill the label entries: a covering
// machine's current card, a batch number's card, the workroom list.
#include "app/main_window.h"

#include "app/controls.h"
#include "db/data_module.h"
#include "labels/positions.h"
#include "services/text_convert.h"
#include "production/bf_machines.h"
#include "production/covered_yarn.h"
#include "production/machine_state.h"
#include "production/tech_card.h"
#include "production/tech_cards.h"
#include "services/scope_exit.h"

#include <QCheckBox>
#include <QComboBox>
#include <QLineEdit>
#include <QLabel>
#include <QRadioButton>
#include <QSpinBox>
#include <QTabWidget>
#include <QTimer>

#include <exception>
#include <initializer_list>
#include <optional>

namespace {
const QString kMachineFoundPrompt =
    QStringLiteral("以下自动填写的内容是从机台当前状态获取的，和日期无关。") + "\r\n" +
    QStringLiteral("请务必仔细检查产品信息是否正确。如果错误，请手工改正。");
// A look-up that failed half-way has not filled the entries: the prompt
// must say so rather than claim a fill.
const QString kMachineStateFailedPrompt =
    QStringLiteral("读取机台当前状态失败，以下内容不是这台机台的，请手工填写并仔细核对");
const QString kNoMachineStatePrompt =
    QStringLiteral("生产系统没有这台机台的当前状态，以下内容无法自动填写");

// The ERP's twist codes: 1 for S, 2 for Z. Equal codes name the entries of
// rgbDirs directly (0 上S下Z, 1 单S, 2 单Z, 3 双包(无捻)); two different
// codes are an upper and a lower covering, 上S下Z, when both are S or Z.
// Anything else (a code out of range, a missing one) names no twist: -1.
int DirsIndexOfCodes(std::optional<int> up, std::optional<int> down) {
  if (!up || !down) return -1;
  if (*up == *down) return *up >= 0 && *up <= 3 ? *up : -1;
  const auto sOrZ = [](int code) { return code == 1 || code == 2; };
  return sOrZ(*up) && sOrZ(*down) ? 0 : -1;
}

QString CodeText(std::optional<int> code) {
  return code ? QString::number(*code) : QStringLiteral("空");
}

bool UsableSpindleCount(int count) { return count == 256 || count == 288 || count == 312; }
}  // namespace

void TfmMain::SetupLookups() {
  connect(leCyNo, &TEdit::EditingDone, this, [this] { Guard([this] { BatchNumEditingDone(); }); });
  // The operator's own edits, as opposed to the program's fills.
  connect(leCyNo, &QLineEdit::textEdited, this, [this] { EntryTypedByHand(peBatch); });
  connect(leCySpec, &QLineEdit::textEdited, this, [this] { EntryTypedByHand(peSpec); });
  connect(rgbDirs, &TRadioGroup::Clicked, this, [this] { EntryTypedByHand(peDirs); });
  connect(cbxNylonClass, &QComboBox::activated, this, [this] { EntryTypedByHand(peNylonClass); });
  connect(cbxNylonGloss, &QComboBox::activated, this, [this] { EntryTypedByHand(peNylonGloss); });
  connect(cbxNylonGloss->lineEdit(), &QLineEdit::textEdited, this,
          [this] { EntryTypedByHand(peNylonGloss); });
}

void TfmMain::EntryTypedByHand(TProductEntry entry) {
  FEntryMachines[entry] = TrimText(leBFMachineNum->text());
  FEntryLookedUp[entry] = false;
}

QString TfmMain::LookingUpText() const {
  return QStringLiteral("正在读取机台%1的当前状态，请稍候……").arg(FLookingUp);
}

void TfmMain::ClearEntriesNotOf(const QString& machine, const std::array<bool, peCount>& filled) {
  for (int i = 0; i < peCount; ++i) {
    const QString& setFor = FEntryMachines[i];
    if (filled[i] || setFor.isEmpty() || (setFor == machine && !FEntryLookedUp[i])) continue;
    switch (TProductEntry(i)) {
      case peBatch:
        leCyNo->clear();
        break;
      case peSpec:
        leCySpec->clear();
        break;
      case peDirs:
        rgbDirs->SetItemIndex(-1);
        break;
      case peNylonClass:
        cbxNylonClass->setCurrentIndex(-1);
        break;
      case peNylonGloss:
        cbxNylonGloss->setCurrentIndex(-1);
        cbxNylonGloss->setEditText(QString());
        break;
      case peCount:
        break;
    }
    FEntryMachines[i].clear();
    FEntryLookedUp[i] = false;
  }
}

QStringList TfmMain::LookUpState(const QString& number) const {
  QStringList state{number, QString::number(FAppDbConnected), QString::number(FSpindleCount)};
  for (const QAbstractButton* b : std::initializer_list<const QAbstractButton*>{
           rbSpindles256, rbSpindles288, rbSpindles312, rbSamples, chbSideL, chbSideR,
           chbLayerUpper, chbLayerLower})
    state << QString::number(b->isChecked());
  state << QString::number(seStartJ->value()) << QString::number(seEndJ->value())
        << leCyNo->text() << leCySpec->text() << QString::number(rgbDirs->ItemIndex())
        << QString::number(cbxNylonClass->currentIndex()) << cbxNylonClass->currentText()
        << cbxNylonGloss->currentText() << lbTechCardPrompt->text()
        << QString::number(lbTechCardPrompt->isVisibleTo(this));
  for (const QString& machine : FEntryMachines) state << machine;
  for (const bool lookedUp : FEntryLookedUp) state << QString::number(lookedUp);
  return state;
}

void TfmMain::FillFromBFMachine(const QString& number) {
  FLastLookUp.clear();
  // What this look-up fills belongs to this machine; whatever it does not
  // fill (no machine, no card, a side missing, a failing query) is cleared
  // unless the operator typed it for this machine. The prompt shows whatever
  // the look-up got to, and no empty red block.
  std::array<bool, peCount> filled{};
  const int failing = std::uncaught_exceptions();
  TOnExit done([this, number, &filled, failing] {
    const bool failed = std::uncaught_exceptions() != failing;
    if (!FLookingUp.isEmpty()) {
      FLookingUp.clear();
      // Said only now that it has failed.
      if (failed) lbTechCardPrompt->setText(kMachineStateFailedPrompt);
    }
    // An emptied box is no machine: the entries wait for the next number.
    if (!number.isEmpty()) ClearEntriesNotOf(number, filled);
    lbTechCardPrompt->setVisible(!lbTechCardPrompt->text().isEmpty());
    JobChanged();
    // Only a look-up that went through counts; a failed one is tried again.
    if (!failed) FLastLookUp = LookUpState(number);
  });
  auto fill = [&](TProductEntry entry) {
    filled[entry] = true;
    FEntryMachines[entry] = number;
    FEntryLookedUp[entry] = true;
  };

  if (FAppDbConnected && !number.isEmpty()) {
    // The databases may take a while: meanwhile the window says what it
    // waits for, shows nothing of another machine (nor of this one's last
    // look-up, which the ERP may no longer confirm) and prints nothing.
    FLookingUp = number;
    lbTechCardPrompt->setText(LookingUpText());
    lbTechCardPrompt->setVisible(true);
    ClearEntriesNotOf(number, filled);
    JobChanged();
  }

  const TBFMachine* machine = nullptr;
  if (FAppDbConnected && !number.isEmpty()) machine = BFMachines().FindByNum("BF" + number);

  if (!machine) {
    if (number.contains(QStringLiteral("样"))) {
      rbSamples->setChecked(true);
      for (QCheckBox* c : {chbSideL, chbSideR, chbLayerUpper, chbLayerLower}) c->setChecked(true);
      seStartJ->setValue(1);
      seEndJ->setValue(1);
      lbTechCardPrompt->setText(QStringLiteral("生产系统没有打样信息，以下内容无法自动填写"));
    } else if (!FAppDbConnected) {
      // Nothing was looked up, so nothing says the count is another: the
      // one the operator chose for the number stays theirs ("打样" and no
      // choice count as 256). The number may well be right.
      FSpindleCount = rbSpindles288->isChecked() ? 288 : rbSpindles312->isChecked() ? 312 : 256;
      lbTechCardPrompt->setText(number.isEmpty() ? QString()
                                                 : QStringLiteral("数据库尚未连接，无法自动填写以下信息"));
    } else {
      FSpindleCount = 256;
      // The buttons show the count the list is built with ("打样" and no
      // choice count as 256 already).
      if (rbSpindles288->isChecked() || rbSpindles312->isChecked()) rbSpindles256->setChecked(true);
      lbTechCardPrompt->setText(number.isEmpty() ? QString()
                                                 : QStringLiteral("机台号似乎填错了，没找到机台信息"));
    }
    return;
  }

  // Values of the machine's rows that the label cannot use: said in the
  // prompt with the machine, the field and the value, and nothing guessed.
  QStringList unusable;
  const QString machineName = machine->MachineNum;

  // Compared with the registry's count, not with FSpindleCount: each button
  // change runs the spindle-count rule, which rewrites FSpindleCount from
  // the buttons half-way through.
  const int spindles = machine->MachineSpindles;
  if (UsableSpindleCount(spindles)) {
    FSpindleCount = spindles;
    SetRadioChecked(rbSpindles256, spindles == 256);
    SetRadioChecked(rbSpindles288, spindles == 288);
    SetRadioChecked(rbSpindles312, spindles == 312);
  } else {
    // No button chosen: the entry checks stop printing until the operator
    // chooses the count.
    for (QRadioButton* r : {rbSpindles256, rbSpindles288, rbSpindles312, rbSamples})
      SetRadioChecked(r, false);
    FSpindleCount = 0;
    unusable << QStringLiteral("机台%1的锭数（machines.machine_spindles）是%2，无法使用，请手工选择锭数")
                    .arg(machineName, machine->SpindlesNull ? QStringLiteral("空")
                                                            : QString::number(spindles));
  }

  // The machine's state and, in the same statement, which version of its
  // card the ERP holds: a card cached earlier is checked against it.
  const std::optional<TMachineState> state = ReadMachineState(number);
  if (!state) {
    lbTechCardPrompt->setText(kNoMachineStatePrompt);
    return;
  }
  const std::optional<int> upCode = state->UpNian;
  const std::optional<int> downCode = state->DownNian;
  TTechCard* card = CurrentCardOf(*state);
  if (!card) {
    lbTechCardPrompt->setText(QStringLiteral("没找到工艺单，以下内容无法自动填写"));
    return;
  }
  leCyNo->setText(card->BatchNum);
  fill(peBatch);
  if (card->NoTwist) {
    rgbDirs->SetItemIndex(3);
    fill(peDirs);
  } else if (const int dirs = DirsIndexOfCodes(upCode, downCode); dirs >= 0) {
    rgbDirs->SetItemIndex(dirs);
    fill(peDirs);
  } else {
    unusable << QStringLiteral("机台%1的捻向代码（ct_machine.up_nian %2，down_nian %3）无法使用，"
                               "请手工选择捻向")
                    .arg(machineName, CodeText(upCode), CodeText(downCode));
  }
  leCySpec->setText(card->Spec);
  fill(peSpec);
  if (const TCoveredYarn* yarn = card->HasYarn(0) ? card->GetYarn(0) : card->GetYarn(1)) {
    cbxNylonClass->setCurrentIndex(cbxNylonClass->findText(yarn->MaterialType));
    cbxNylonGloss->setCurrentText(yarn->MaterialTrait);
    fill(peNylonClass);
    fill(peNylonGloss);
  }
  lbTechCardPrompt->setText(unusable.isEmpty() ? kMachineFoundPrompt : unusable.join("\r\n"));
  for (QCheckBox* c : {chbSideL, chbSideR, chbLayerUpper, chbLayerLower}) c->setChecked(true);
  seStartJ->setValue(1);
  seEndJ->setValue(JCountForSpindles(FSpindleCount));
}

void TfmMain::BatchNumEditingDone() {
  if (!FAppDbConnected) return;
  TTechCard* card = TechCards().FindByBatchNum(TrimText(leCyNo->text()));
  if (!card) return;
  // Found for the batch, so for the machine the batch was set for, and as
  // the batch was set: by the operator's hand, or by a machine's look-up.
  const QString machine = FEntryMachines[peBatch];
  const bool lookedUp = FEntryLookedUp[peBatch];
  leCySpec->setText(card->Spec);
  FEntryMachines[peSpec] = machine;
  FEntryLookedUp[peSpec] = lookedUp;
  if (card->NoTwist) {
    rgbDirs->SetItemIndex(3);
  } else if (card->IsSingleTwist()) {
    rgbDirs->SetItemIndex(card->HasYarn(0) ? 1 : 2);
  } else if (pcLabelType->currentIndex() == 0) {
    rgbDirs->SetItemIndex(0);
  } else if (rgbDirs->ItemIndex() == 0 || rgbDirs->ItemIndex() == 3) {
    // A rewound label never carries 上S下Z.
    rgbDirs->SetItemIndex(-1);
    return;
  } else {
    return;  // the operator's choice stays theirs
  }
  FEntryMachines[peDirs] = machine;
  FEntryLookedUp[peDirs] = lookedUp;
}

void TfmMain::PreloadFailed(const QString& text) {
  // Closed while connecting: the window only waits for the result to end
  // the program, and a box would hold that.
  if (!isVisible() || ProgramClosing()) return;
  // Not in the middle of a statement of the window's own, nor on top of
  // another box: after it.
  if (TClientWait::Waiting() || Ui().BoxUp()) {
    QTimer::singleShot(50, this, [this, text] { PreloadFailed(text); });
    return;
  }
  Ui().ShowUnaskedError(text);
}

void TfmMain::FillRewindWorkrooms() {
  if (!FAppDbConnected) return;
  QStringList workrooms;
  ListMachinePositions(workrooms);
  cbxRewindSrcWorkroom->setUpdatesEnabled(false);
  cbxRewindSrcWorkroom->clear();
  cbxRewindSrcWorkroom->addItems(workrooms);
  cbxRewindSrcWorkroom->setCurrentIndex(-1);
  cbxRewindSrcWorkroom->setUpdatesEnabled(true);
}
