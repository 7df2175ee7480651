/*
 * Recomputes, from the widgets of a TfmMain, what a print job must contain, so that tests can
 * compare it with what the window printed, exported or previewed. ExpectedJob reads the sheet,
 * gathers refusal reasons in order, then builds position names and the texts of each label.
 * ExpectedReprint starts from an earlier expectation instead and takes just the sheet settings
 * from the window. LabelAt and SheetCells then spread either job over sheets and cells. Nothing is
 * cached, so a result describes the window at the moment of the call.
 */
#include "tests/app/operator_reference.h"

#include "app/controls.h"
#include "app/main_window.h"

#include <algorithm>

#include <QCheckBox>
#include <QDateEdit>
#include <QDoubleSpinBox>
#include <QListWidget>
#include <QRadioButton>
#include <QSpinBox>
#include <QTabWidget>

#include <cmath>

// A string of nothing but such characters comes back empty, which is how ExpectedJob sees a batch
// of two spaces as not filled in. Characters from 33 up stay, the full-width space included.
QString Trimmed(const QString& s) {
  qsizetype from = 0, to = s.size();
  while (from < to && s.at(from).unicode() < 33) ++from;
  while (to > from && s.at(to - 1).unicode() < 33) --to;
  return s.mid(from, to - from);
}

namespace {
// Pads but never cuts: 7 gives "07", 101 gives "101".
QString TwoDigits(int v) { return QString::asprintf("%2.2d", v); }

// The nesting order is the print order: layer S before X, side L before R, then J, then the place
// within J. Machine 12 starts with "12L01S1". With both layers and both sides on, J 1 to 13 at 6
// each gives 312 names, J 1 to 9 at 8 each gives 288. A start J above the end J gives none.
QStringList CoveredNames(const TfmMain& w, const QString& machine) {
  const int perJ = w.rbSpindles312->isChecked() ? 6 : 8;
  QStringList names;
  for (auto [tier, on] : {std::pair{'S', w.chbLayerUpper->isChecked()},
                          std::pair{'X', w.chbLayerLower->isChecked()}}) {
    if (!on) continue;
    for (auto [side, sideOn] :
         {std::pair{'L', w.chbSideL->isChecked()}, std::pair{'R', w.chbSideR->isChecked()}}) {
      if (!sideOn) continue;
      for (int j = w.seStartJ->value(); j <= w.seEndJ->value(); ++j)
        for (int p = 1; p <= perJ; ++p)
          names.append(machine + QChar(side) + TwoDigits(j) + QChar(tier) + QString::number(p));
    }
  }
  return names;
}

QStringList RewoundNames(const TfmMain& w, const QString& machine) {
  QString m = machine;
  bool ok = false;
  const int v = machine.toInt(&ok, 10);
  // A numeric machine is normalised, so "5" and "05" both start at "D0501"; "A3" stays as typed
  // and starts at "DA301".
  if (ok && !machine.contains(' ')) m = TwoDigits(v);
  QStringList names;
  if (!w.rbSpindles60->isChecked()) return names;
  for (int p = 1; p <= 60; ++p) names.append("D" + m + TwoDigits(p));
  return names;
}

// A first rewind gives the workroom's digit, so a text containing 三车间 gives "3"; a second rewind
// gives "A". An empty result makes ExpectedJob refuse a rewound job.
QString RewindSource(const TfmMain& w) {
  if (w.rbx1stRewind->isChecked() && w.cbxRewindSrcWorkroom->currentIndex() >= 0) {
    const QString numerals = QStringLiteral("一二三四五六七八九");
    for (int i = 0; i < numerals.size(); ++i)
      if (w.cbxRewindSrcWorkroom->currentText().contains(numerals.at(i) + QStringLiteral("车间")))
        return QString::number(i + 1);
    return QString();
  }
  return w.rbx2ndRewind->isChecked() ? QStringLiteral("A") : QString();
}

QStringList LabelTexts(const TfmMain& w, const QString& position, const QString& source) {
  QStringList texts;
  const bool vlk = w.chbIncludeVLK->isChecked();
  const bool nylonSpec = w.chbIncludeNylonSpec->isChecked();
  const bool fibers = w.chbIncludeNylonFibers->isChecked();
  if (vlk) texts << QStringLiteral("澜岳") << QStringLiteral("VLK");
  QString spec = Trimmed(w.leCySpec->text()).replace('/', '-');
  // Only the first dash splits. "20D/70D" becomes "20D-70D", then "20D" with the spec box alone or
  // "70D" with the fibers box alone; "A-B-C" with fibers alone leaves "B-C". Without a dash,
  // either box keeps the whole text.
  const qsizetype dash = spec.indexOf('-');
  if (nylonSpec && !fibers && dash >= 0) spec = spec.left(dash);
  if (!nylonSpec && fibers && dash >= 0) spec = spec.mid(dash + 1);
  if (!nylonSpec && !fibers) spec.clear();
  texts << spec;
  if (w.chbIncludeCyInfo->isChecked()) {
    QString suffix;
    switch (w.rgbDirs->ItemIndex()) {
      case 0:
        // The layer letter in the position name decides here: "12L01S1" gets S捻, "12L01X1" gets
        // Z捻.
        suffix = position.contains('S') ? QStringLiteral(" S捻") : QStringLiteral(" Z捻");
        break;
      case 1:
        suffix = QStringLiteral(" S捻");
        break;
      case 2:
        suffix = QStringLiteral(" Z捻");
        break;
      default:
        suffix = QStringLiteral("无捻");
    }
    texts << Trimmed(w.leCyNo->text()) + suffix;
  }
  if (w.chbIncludeNylonCharacter->isChecked())
    texts << w.cbxNylonClass->currentText() + ' ' + w.cbxNylonGloss->currentText();
  if (w.chbIncludeDateAndPos->isChecked())
    texts << source + position + '@' + w.dtp->date().toString(QStringLiteral("yyMMdd"));
  // The first item and no choice at all both add no text.
  const int quality = w.rgbQualityFlag->ItemIndex();
  if (w.chbIncludeQualityLevel->isChecked() && quality > 0)
    texts << QStringLiteral("检") + w.rgbQualityFlag->Button(quality)->text().right(1);
  QStringList drawn;
  for (const QString& t : texts)
    if (!t.trimmed().isEmpty()) drawn << t.trimmed();
  // Sorted so that comparing labels does not depend on the order in which their texts are drawn.
  drawn.sort();
  return drawn;
}

}  // namespace

namespace {
// Millimetres as the boxes write them: one decimal, cut, "25" not "25.0".
QString Mm(double v) { return QString::number(std::floor(v * 10 + 1e-9) / 10, 'g', 6); }
}  // namespace

// Rows and cols must be at least 1, as both divide. The result depends on dpi: 5 mm in 3 columns
// is 59 dots at 300 dpi, 19 a cell, and is refused, but 118 dots at 600 dpi, 39 a cell, and
// passes.
QString SheetRefusal(double width, double height, int rows, int cols, int dpi) {
  if (width <= 0) return QStringLiteral("纸张宽度是0，无法打印：请在“纸张大小(毫米)”中填写宽度");
  if (height <= 0) return QStringLiteral("纸张高度是0，无法打印：请在“纸张大小(毫米)”中填写高度");
  // A cell is the sheet's dots (cut) divided among its columns or rows (cut).
  const int cellDotsWide = int(std::trunc(width / 25.4 * dpi)) / cols;
  const int cellDotsHigh = int(std::trunc(height / 25.4 * dpi)) / rows;
  if (cellDotsWide < 20)
    return QStringLiteral("每个标签只有%1毫米宽，在%2 dpi下连一个字也放不下：请加大纸张宽度，"
                          "或减少“标签排列”的列数")
        .arg(Mm(width / cols))
        .arg(dpi);
  if (cellDotsHigh < 20)
    return QStringLiteral("每个标签只有%1毫米高，在%2 dpi下连一行字也放不下：请加大纸张高度，"
                          "或减少“标签排列”的行数")
        .arg(Mm(height / rows))
        .arg(dpi);
  return QString();
}

// The limits themselves count as readable: 48 mm in 4 columns is exactly 12 and gives no note,
// while 47.9 mm gives one saying 11.9, since Mm cuts rather than rounds.
QString SmallLabelNote(double width, double height, int rows, int cols) {
  if (width / cols >= 12 && height / rows >= 7) return QString();
  return QStringLiteral("每个标签只有%1×%2毫米，打印出来字会很小")
      .arg(Mm(width / cols), Mm(height / rows));
}

int TExpectedJob::LabelAt(int sheet, int cell) const {
  const int n = int(Positions.size());
  if (Skipped == 0) {
    // No partly used sheet: the labels in order, the last sheet as full as
    // they leave it.
    const int k = sheet * LabelsPerSheet() + cell;
    return k < n ? k : -1;
  }
  // Example: 10 labels, 4 cells a sheet, 1 skipped. The last sheet takes 3 labels, so 7 go before
  // it: sheet 0 holds 0 to 3, sheet 1 holds 4 to 6 and an empty cell, sheet 2 an empty cell and
  // then 7 to 9. Skipped must be below LabelsPerSheet().
  const int onPartlyUsed = std::min(n, LabelsPerSheet() - Skipped);
  const int before = n - onPartlyUsed;
  if (sheet == Sheets() - 1) {
    const int k = before + cell - Skipped;
    return cell >= Skipped && k < n ? k : -1;
  }
  const int k = sheet * LabelsPerSheet() + cell;
  return k < before ? k : -1;
}

QList<QStringList> TExpectedJob::SheetCells(int sheet) const {
  QList<QStringList> cells;
  for (int c = 0; c < LabelsPerSheet(); ++c) {
    const int k = LabelAt(sheet, c);
    cells.append(k >= 0 && k < Texts.size() ? Texts.at(k) : QStringList());
  }
  // CheckThePromise puts the preview note into this last entry, so it must stay last.
  cells.append(QStringList());
  return cells;
}

namespace {
// The sheet, and where the job starts on it, as the window shows them.
void ReadSheet(const TfmMain& w, TExpectedJob& job) {
  job.PaperWidth = w.fePaperWidth->value();
  job.PaperHeight = w.fePaperHeight->value();
  job.Rows = w.seLabelRows->value();
  job.Cols = w.seLabelCols->value();
  job.OffsetTop = w.feOffsetTop->value();
  job.OffsetLeft = w.feOffsetLeft->value();
  job.Skipped = w.seStartCell->value() - 1;
}
}  // namespace

TExpectedJob ExpectedJob(const TfmMain& w, bool numberTaken, int dpi) {
  TExpectedJob job;
  ReadSheet(w, job);

  // The entry checks, in the order the box names the first failure.
  const bool covered = w.pcLabelType->currentIndex() == 0;
  const QString machine =
      Trimmed(covered ? w.leBFMachineNum->text() : w.leRewindMachineNum->text());
  const QString source = covered ? QString() : RewindSource(w);
  job.Source = source;
  QStringList reasons;
  // Every failure is collected but only the first is reported, so the order of the checks below is
  // part of the expected result.
  auto check = [&](bool failed, const char* reason) {
    if (failed) reasons << QString::fromUtf8(reason);
  };
  if (covered) {
    check(machine.isEmpty(), "包覆机台号没填");
    if (!machine.isEmpty() && !numberTaken) {
      // Kept out of the reasons because the window may have taken the number after all; the caller
      // accepts either outcome.
      job.NumberMaybeNotTaken = true;
      job.NumberNotTakenText = QStringLiteral("包覆机台号改了，请按回车键确认");
    }
    check(!w.rbSpindles256->isChecked() && !w.rbSpindles288->isChecked() &&
              !w.rbSpindles312->isChecked() && !w.rbSamples->isChecked(),
          "包覆机锭数没选");
  } else {
    check(machine.isEmpty(), "倒筒机台号没填");
    if (!machine.isEmpty() && !numberTaken) {
      job.NumberMaybeNotTaken = true;
      job.NumberNotTakenText = QStringLiteral("倒筒机台号改了，请按回车键确认");
    }
    check(!w.rbSpindles60->isChecked(), "倒筒机锭数没选");
    // Rewound names carry no layer letter from which LabelTexts could pick a twist.
    check(w.rgbDirs->ItemIndex() == 0, "倒筒机捻向不能选\"上S下Z\"");
    check(source.isEmpty(), "包纱来源没有选");
  }
  check(Trimmed(w.leCyNo->text()).isEmpty(), "包纱批号没填");
  check(w.rgbDirs->ItemIndex() < 0, "包纱捻向没选");
  check(Trimmed(w.leCySpec->text()).isEmpty(), "包纱规格没填");
  reasons << SheetRefusal(job.PaperWidth, job.PaperHeight, job.Rows, job.Cols, dpi);
  // SheetRefusal returns an empty string for a printable sheet; left in, it would count as a
  // reason and hide the "no labels" check below.
  reasons.removeAll(QString());

  const QStringList all = machine.isEmpty()        ? QStringList()
                          : covered                ? CoveredNames(w, machine)
                                                   : RewoundNames(w, machine);
  QStringList selected;
  for (const QListWidgetItem* item : w.lbxSpindleNum->selectedItems()) selected << item->text();
  for (const QString& name : all)
    if (!w.chbPrintSelectedOnly->isChecked() || selected.contains(name)) job.Positions << name;
  if (reasons.isEmpty() && job.Positions.isEmpty())
    reasons << (all.isEmpty() ? QStringLiteral("没有要打印的标签")
                              : QStringLiteral("没有选中要打印的标签"));
  job.Refusal = reasons.value(0);
  // A refused job has no positions, hence no texts and zero sheets.
  if (!job.Refusal.isEmpty()) job.Positions.clear();
  else job.PreviewNote = SmallLabelNote(job.PaperWidth, job.PaperHeight, job.Rows, job.Cols);
  for (const QString& name : job.Positions) job.Texts.append(LabelTexts(w, name, source));
  return job;
}

// An empty `positions` means the whole job. Chosen labels keep the order of the first print,
// whatever the order of the picks, and a repeated index adds nothing.
TExpectedJob ExpectedReprint(const TfmMain& w, const TExpectedJob& printed, const QList<int>& positions) {
  TExpectedJob job = printed;
  ReadSheet(w, job);
  job.Positions.clear();
  job.Texts.clear();
  for (int i = 0; i < printed.Positions.size(); ++i) {
    if (!positions.isEmpty() && !positions.contains(i)) continue;
    job.Positions << printed.Positions[i];
    job.Texts << printed.Texts[i];
  }
  job.NumberMaybeNotTaken = false;
  // On the test printer.
  job.Refusal = SheetRefusal(job.PaperWidth, job.PaperHeight, job.Rows, job.Cols, 300);
  if (!job.Refusal.isEmpty()) {
    job.Positions.clear();
    job.Texts.clear();
  }
  return job;
}
