// Look-ups in the production data that fill the label entries.
#include "app/main_window.h"

#include "app/controls.h"
#include "labels/positions.h"

#include <QCheckBox>
#include <QLabel>
#include <QRadioButton>
#include <QSpinBox>

void TfmMain::SetupLookups() {
  connect(leCyNo, &TEdit::EditingDone, this, [this] { Guard([this] { BatchNumEditingDone(); }); });
}

void TfmMain::FillFromBFMachine(const QString& number) {
  // Without the databases there is no machine to find: a sample number still
  // selects the sample layout, anything else counts as 256 spindles.
  if (number.contains(QStringLiteral("样"))) {
    rbSamples->setChecked(true);
    for (QCheckBox* c : {chbSideL, chbSideR, chbLayerUpper, chbLayerLower}) c->setChecked(true);
    seStartJ->setValue(1);
    seEndJ->setValue(1);
    lbTechCardPrompt->setText(QStringLiteral("生产系统没有打样信息，以下内容无法自动填写"));
  } else {
    FSpindleCount = 256;
    lbTechCardPrompt->setText(number.isEmpty() ? QString()
                                               : QStringLiteral("机台号似乎填错了，没找到机台信息"));
  }
  lbTechCardPrompt->setVisible(true);
}

void TfmMain::BatchNumEditingDone() {}

void TfmMain::FillRewindWorkrooms() {}
