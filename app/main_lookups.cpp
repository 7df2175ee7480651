// Look-ups in the production data that fill the label entries: a covering
// machine's current card, a batch number's card, the workroom list.
#include "app/main_window.h"

#include "app/controls.h"
#include "db/data_module.h"
#include "labels/positions.h"
#include "services/text_convert.h"
#include "production/bf_machines.h"
#include "production/covered_yarn.h"
#include "production/tech_card.h"
#include "production/tech_cards.h"
#include "services/scope_exit.h"

#include <QCheckBox>
#include <QLabel>
#include <QRadioButton>
#include <QSpinBox>
#include <QTabWidget>

namespace {
const QString kMachineFoundPrompt =
    QStringLiteral("以下自动填写的内容是从机台当前状态获取的，和日期无关。") + "\r\n" +
    QStringLiteral("请务必仔细检查产品信息是否正确。如果错误，请手工改正。");
// Until the machine's card has filled the entries they still show what was
// there before: the prompt must say so rather than claim a fill.
const QString kMachineStateFailedPrompt =
    QStringLiteral("读取机台当前状态失败，以下内容不是这台机台的，请手工填写并仔细核对");
const QString kNoMachineStatePrompt =
    QStringLiteral("生产系统没有这台机台的当前状态，以下内容无法自动填写");

// The index of rgbDirs for equal ERP twist codes; the codes name the entries
// 0 to 3 directly (1 单S, 2 单Z); any other code names none.
int DirsIndexOfEqualCodes(int code) { return code >= 0 && code <= 3 ? code : -1; }
}  // namespace

void TfmMain::SetupLookups() {
  connect(leCyNo, &TEdit::EditingDone, this, [this] { Guard([this] { BatchNumEditingDone(); }); });
}

void TfmMain::FillFromBFMachine(const QString& number) {
  // The prompt shows whatever this look-up got to, also when it fails.
  TOnExit showPrompt([this] { lbTechCardPrompt->setVisible(true); });

  const TBFMachine* machine = nullptr;
  if (FAppDbConnected && !number.isEmpty()) machine = BFMachines().FindByNum("BF" + number);

  if (!machine) {
    if (number.contains(QStringLiteral("样"))) {
      rbSamples->setChecked(true);
      for (QCheckBox* c : {chbSideL, chbSideR, chbLayerUpper, chbLayerLower}) c->setChecked(true);
      seStartJ->setValue(1);
      seEndJ->setValue(1);
      lbTechCardPrompt->setText(QStringLiteral("生产系统没有打样信息，以下内容无法自动填写"));
    } else {
      FSpindleCount = 256;
      // The buttons show the count the list is built with ("打样" and no
      // choice count as 256 already).
      if (rbSpindles288->isChecked() || rbSpindles312->isChecked()) rbSpindles256->setChecked(true);
      // Without the databases nothing was looked up: the number may well
      // be right.
      lbTechCardPrompt->setText(number.isEmpty()   ? QString()
                                : !FAppDbConnected ? QStringLiteral("数据库尚未连接，无法自动填写以下信息")
                                                   : QStringLiteral("机台号似乎填错了，没找到机台信息"));
    }
    return;
  }

  // Said now, and replaced once the card has filled the entries; a failing
  // query leaves it standing.
  lbTechCardPrompt->setText(kMachineStateFailedPrompt);
  // Compared with the registry's count, not with FSpindleCount: each button
  // change runs the spindle-count rule, which rewrites FSpindleCount from
  // the buttons half-way through.
  const int spindles = machine->MachineSpindles;
  FSpindleCount = spindles;
  SetRadioChecked(rbSpindles256, spindles == 256);
  SetRadioChecked(rbSpindles288, spindles == 288);
  SetRadioChecked(rbSpindles312, spindles == 312);

  std::unique_ptr<TTransactionQuery> q = fmDM->NewErpQuery();
  q->SetSQL(QStringLiteral(
      "select technology, up_nian, down_nian from ct_machine where number=:machine_num"));
  q->ParamByName(QStringLiteral("machine_num")).SetAsString(number);
  q->Open();
  if (q->IsEmpty()) {
    lbTechCardPrompt->setText(kNoMachineStatePrompt);
    return;
  }
  const int upCode = q->FieldByName(QStringLiteral("up_nian")).AsInteger();
  const int downCode = q->FieldByName(QStringLiteral("down_nian")).AsInteger();
  TTechCard* card = TechCards().FindById(q->FieldByName(QStringLiteral("technology")).AsInteger());
  if (!card) {
    lbTechCardPrompt->setText(QStringLiteral("没找到工艺单，以下内容无法自动填写"));
    return;
  }
  leCyNo->setText(card->BatchNum);
  if (card->NoTwist)
    rgbDirs->SetItemIndex(3);
  else if (upCode == downCode)
    rgbDirs->SetItemIndex(DirsIndexOfEqualCodes(upCode));
  else
    rgbDirs->SetItemIndex(0);
  leCySpec->setText(card->Spec);
  if (const TCoveredYarn* yarn = card->HasYarn(0) ? card->GetYarn(0) : card->GetYarn(1)) {
    cbxNylonClass->setCurrentIndex(cbxNylonClass->findText(yarn->MaterialType));
    cbxNylonGloss->setCurrentText(yarn->MaterialTrait);
  }
  lbTechCardPrompt->setText(kMachineFoundPrompt);
  for (QCheckBox* c : {chbSideL, chbSideR, chbLayerUpper, chbLayerLower}) c->setChecked(true);
  seStartJ->setValue(1);
  seEndJ->setValue(JCountForSpindles(FSpindleCount));
}

void TfmMain::BatchNumEditingDone() {
  if (!FAppDbConnected) return;
  TTechCard* card = TechCards().FindByBatchNum(TrimText(leCyNo->text()));
  if (!card) return;
  leCySpec->setText(card->Spec);
  if (card->NoTwist) {
    rgbDirs->SetItemIndex(3);
  } else if (card->IsSingleTwist()) {
    rgbDirs->SetItemIndex(card->HasYarn(0) ? 1 : 2);
  } else if (pcLabelType->currentIndex() == 0) {
    rgbDirs->SetItemIndex(0);
  } else if (rgbDirs->ItemIndex() == 0 || rgbDirs->ItemIndex() == 3) {
    // A rewound label never carries 上S下Z.
    rgbDirs->SetItemIndex(-1);
  }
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
