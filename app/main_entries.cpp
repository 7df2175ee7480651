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

void TfmMain::BatchNumChanged() {
  chbIncludeNylonFibers->setChecked(BatchShowsFibers(TrimText(leCyNo->text())));
  chbIncludeDateAndPos->setChecked(!BatchHasJ());
}

void TfmMain::PageChanged() {
  chbIncludeDateAndPos->setChecked(pcLabelType->currentIndex() == 1 || !BatchHasJ());
}

void TfmMain::NylonSpecClicked() {
  if (chbIncludeNylonSpec->isChecked()) return;
  chbIncludeNylonFibers->setChecked(false);
  chbIncludeNylonCharacter->setChecked(false);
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

QString TfmMain::MissingInput(bool* clearsTwist) const {
  *clearsTwist = false;
  if (pcLabelType->currentIndex() == 0) {
    if (TrimText(leBFMachineNum->text()).isEmpty()) return QStringLiteral("包覆机台号没填");
    if (!rbSpindles256->isChecked() && !rbSpindles288->isChecked() &&
        !rbSpindles312->isChecked() && !rbSamples->isChecked())
      return QStringLiteral("包覆机锭数没选");
  } else {
    if (TrimText(leRewindMachineNum->text()).isEmpty()) return QStringLiteral("倒筒机台号没填");
    if (!rbSpindles60->isChecked()) return QStringLiteral("倒筒机锭数没选");
    if (rgbDirs->ItemIndex() == 0) {
      *clearsTwist = true;
      return QStringLiteral("倒筒机捻向不能选\"上S下Z\"");
    }
    const QString source =
        rbx1stRewind->isChecked() && cbxRewindSrcWorkroom->currentIndex() >= 0
            ? RewindSourceOfWorkroom(cbxRewindSrcWorkroom->currentText())
        : rbx2ndRewind->isChecked() ? QStringLiteral("A")
                                    : QString();
    if (source.isEmpty()) {
      *clearsTwist = true;
      return QStringLiteral("包纱来源没有选");
    }
  }
  if (TrimText(leCyNo->text()).isEmpty()) return QStringLiteral("包纱批号没填");
  if (rgbDirs->ItemIndex() < 0) return QStringLiteral("包纱捻向没选");
  if (TrimText(leCySpec->text()).isEmpty()) return QStringLiteral("包纱规格没填");
  return QString();
}

bool TfmMain::CheckInputs(bool silent) {
  if (pcLabelType->currentIndex() == 1) UpdateRewindSource();
  bool clearsTwist = false;
  const QString missing = MissingInput(&clearsTwist);
  if (missing.isEmpty()) return true;
  if (clearsTwist) rgbDirs->SetItemIndex(-1);
  if (!silent) Ui().ShowError(missing);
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
