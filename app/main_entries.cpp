// The shared label entries: how the content boxes follow the batch number and
// the page, the source of rewound yarn, the twist refusal of the rewound page,
// and the check of the entries before preview and printing.
#include "app/main_window.h"

#include "app/controls.h"
#include "app/entry_rules.h"
#include "labels/positions.h"
#include "services/text_convert.h"

#include <QCheckBox>
#include <QDateEdit>
#include <QGroupBox>
#include <QListWidget>
#include <QRadioButton>
#include <QTabWidget>

void TfmMain::SetupEntries() {
  cbxRewindSrcWorkroom->addItems(DefaultRewindWorkrooms());
  cbxRewindSrcWorkroom->setCurrentIndex(-1);

  connect(leCyNo, &TEdit::textChanged, this, [this] { Guard([this] { BatchNumChanged(); }); });
  connect(pcLabelType, &QTabWidget::currentChanged, this,
          [this] { Guard([this] { PageChanged(); }); });
  // The operator's own click replaces a rule's reason.
  for (QCheckBox* c : {chbIncludeVLK, chbIncludeCyInfo, chbIncludeQualityLevel, chbIncludeDateAndPos,
                       chbIncludeNylonSpec, chbIncludeNylonFibers, chbIncludeNylonCharacter})
    connect(c, &QCheckBox::clicked, c, [c] { c->setToolTip(QString()); });
  connect(chbIncludeNylonSpec, &QCheckBox::clicked, this,
          [this] { Guard([this] { NylonSpecClicked(); }); });
  OnMousePress(rbx1stRewind, [this] { Guard([this] { FirstRewindPressed(); }); });
  // The list opens once the click is over: a list opened on the press would
  // take the release as a click outside it and close again at once.
  OnMouseRelease(rbx1stRewind, [this] {
    if (cbxRewindSrcWorkroom->isVisible())
      QMetaObject::invokeMethod(cbxRewindSrcWorkroom, &QComboBox::showPopup, Qt::QueuedConnection);
  });
  connect(cbxRewindSrcWorkroom, &TComboBox::CloseUp, this,
          [this] { Guard([this] { RewindWorkroomCloseUp(); }); });
  connect(rbx2ndRewind, &QRadioButton::clicked, this,
          [this] { Guard([this] { SecondRewindClicked(); }); });
  connect(rgbDirs, &TRadioGroup::Clicked, this, [this] { Guard([this] { DirsClicked(); }); });
}

bool TfmMain::BatchHasJ() const { return TrimText(leCyNo->text()).contains('J'); }

namespace {
// A content box that a rule ticks or unticks says why in its tooltip, until
// the operator clicks it.
void SetByRule(QCheckBox* box, bool on, const QString& why) {
  box->setChecked(on);
  box->setToolTip(why);
}
}  // namespace

void TfmMain::BatchNumChanged() {
  const bool fibers = BatchShowsFibers(TrimText(leCyNo->text()));
  SetByRule(chbIncludeNylonFibers, fibers,
            fibers ? QStringLiteral("批号以K或T开头，所以打印锦纶孔数")
                   : QStringLiteral("批号不是以K或T开头，所以不打印锦纶孔数"));
  // On either page: a J batch typed on the rewound page unticks it too.
  SetDateAndPosByBatch();
}

void TfmMain::SetDateAndPosByBatch() {
  if (BatchHasJ())
    SetByRule(chbIncludeDateAndPos, false, QStringLiteral("批号含有J，所以不打印日期锭位"));
  else
    SetByRule(chbIncludeDateAndPos, true, QStringLiteral("批号不含J，所以打印日期锭位"));
}

void TfmMain::PageChanged() {
  // Coming to the rewound page ticks it; coming to the covered page, the
  // batch decides.
  if (pcLabelType->currentIndex() == 1)
    SetByRule(chbIncludeDateAndPos, true, QStringLiteral("换到倒筒内标签，所以打印日期锭位"));
  else
    SetDateAndPosByBatch();
  // The list is the active page's: a list of the other page's machine would
  // print its positions under this page's entries.
  RebuildSpindleList();
  // A page whose machine number is still to be typed waits for it there.
  TEdit* number = pcLabelType->currentIndex() == 0 ? leBFMachineNum : leRewindMachineNum;
  if (number->text().isEmpty() && isVisible()) number->setFocus(Qt::OtherFocusReason);
}

void TfmMain::NylonSpecClicked() {
  if (chbIncludeNylonSpec->isChecked()) return;
  SetByRule(chbIncludeNylonFibers, false, QStringLiteral("不打印锦纶规格，所以也不打印锦纶孔数"));
  SetByRule(chbIncludeNylonCharacter, false,
            QStringLiteral("不打印锦纶规格，所以也不打印锦纶特性"));
}

void TfmMain::FirstRewindPressed() {
  rbx1stRewind->setChecked(true);
  cbxRewindSrcWorkroom->show();
}

void TfmMain::RewindWorkroomCloseUp() {
  SetRadioChecked(rbx1stRewind, cbxRewindSrcWorkroom->currentIndex() >= 0);
  UpdateRewindSource();
}

void TfmMain::SecondRewindClicked() {
  cbxRewindSrcWorkroom->hide();
  cbxRewindSrcWorkroom->setCurrentIndex(-1);
  UpdateRewindSource();
}

void TfmMain::DirsClicked() {
  if (pcLabelType->currentIndex() == 1 && rgbDirs->ItemIndex() == 0) {
    Ui().ShowError(QStringLiteral("倒筒机捻向不能选择\"上S下Z\""));
    rgbDirs->SetItemIndex(-1);
  }
}

void TfmMain::UpdateRewindSource() {
  if (rbx1stRewind->isChecked() && cbxRewindSrcWorkroom->currentIndex() >= 0)
    FRewindSource = RewindSourceOfWorkroom(cbxRewindSrcWorkroom->currentText());
  else if (rbx2ndRewind->isChecked())
    FRewindSource = QStringLiteral("A");
  else
    FRewindSource.clear();
  gbxRewindSrc->setTitle(RewindSourceCaption(FRewindSource));
}

TfmMain::TMissingInput TfmMain::MissingInput() const {
  auto missing = [](const QString& text, QWidget* field, bool clearsTwist = false) {
    return TMissingInput{text, field, clearsTwist};
  };
  if (pcLabelType->currentIndex() == 0) {
    // The entries are being filled for the number: none is its yet.
    if (!FLookingUp.isEmpty()) return missing(LookingUpText(), leBFMachineNum);
    const QString number = TrimText(leBFMachineNum->text());
    if (number.isEmpty()) return missing(QStringLiteral("包覆机台号没填"), leBFMachineNum);
    // Typed but not yet taken (no Enter, the box not left): the list and the
    // looked-up entries are still the previous number's.
    if (number != FDoneNumbers[0])
      return missing(QStringLiteral("包覆机台号改了，请按回车键确认"), leBFMachineNum);
    if (!rbSpindles256->isChecked() && !rbSpindles288->isChecked() &&
        !rbSpindles312->isChecked() && !rbSamples->isChecked())
      return missing(QStringLiteral("包覆机锭数没选"), rbSpindles256);
  } else {
    const QString number = TrimText(leRewindMachineNum->text());
    if (number.isEmpty()) return missing(QStringLiteral("倒筒机台号没填"), leRewindMachineNum);
    if (number != FDoneNumbers[1])
      return missing(QStringLiteral("倒筒机台号改了，请按回车键确认"), leRewindMachineNum);
    if (!rbSpindles60->isChecked()) return missing(QStringLiteral("倒筒机锭数没选"), rbSpindles60);
    if (rgbDirs->ItemIndex() == 0)
      return missing(QStringLiteral("倒筒机捻向不能选\"上S下Z\""), rgbDirs->Button(1), true);
    const QString source =
        rbx1stRewind->isChecked() && cbxRewindSrcWorkroom->currentIndex() >= 0
            ? RewindSourceOfWorkroom(cbxRewindSrcWorkroom->currentText())
        : rbx2ndRewind->isChecked() ? QStringLiteral("A")
                                    : QString();
    if (source.isEmpty()) return missing(QStringLiteral("包纱来源没有选"), rbx1stRewind, true);
  }
  if (TrimText(leCyNo->text()).isEmpty()) return missing(QStringLiteral("包纱批号没填"), leCyNo);
  if (rgbDirs->ItemIndex() < 0) return missing(QStringLiteral("包纱捻向没选"), rgbDirs->Button(0));
  if (TrimText(leCySpec->text()).isEmpty()) return missing(QStringLiteral("包纱规格没填"), leCySpec);
  return {};
}

bool TfmMain::CheckInputs(bool silent) {
  if (pcLabelType->currentIndex() == 1) UpdateRewindSource();
  const TMissingInput missing = MissingInput();
  if (missing.Text.isEmpty()) return true;
  if (missing.ClearsTwist) rgbDirs->SetItemIndex(-1);
  if (!silent) {
    Ui().ShowError(missing.Text);
    // What the operator types next belongs in the field the box named.
    if (missing.Field && missing.Field->isVisible()) missing.Field->setFocus(Qt::OtherFocusReason);
  }
  return false;
}

TLabelEntries TfmMain::LabelEntries() const {
  TLabelEntries e;
  e.IncludeVLK = chbIncludeVLK->isChecked();
  e.IncludeNylonSpec = chbIncludeNylonSpec->isChecked();
  e.IncludeNylonFibers = chbIncludeNylonFibers->isChecked();
  e.IncludeCyInfo = chbIncludeCyInfo->isChecked();
  e.IncludeNylonCharacter = chbIncludeNylonCharacter->isChecked();
  e.IncludeDateAndPos = chbIncludeDateAndPos->isChecked();
  e.IncludeQualityLevel = chbIncludeQualityLevel->isChecked();
  e.CySpec = leCySpec->text();
  e.CyNo = leCyNo->text();
  e.DirsIndex = rgbDirs->ItemIndex();
  e.NylonClass = cbxNylonClass->currentText();
  e.NylonGloss = cbxNylonGloss->currentText();
  e.QualityIndex = rgbQualityFlag->ItemIndex();
  e.QualityItems = rgbQualityFlag->Items();
  e.Date = dtp->date();
  e.PageIndex = pcLabelType->currentIndex();
  e.RewindSource = FRewindSource;
  e.Positions.reserve(lbxSpindleNum->count());
  for (int i = 0; i < lbxSpindleNum->count(); ++i) e.Positions.append(lbxSpindleNum->item(i)->text());
  return e;
}
