// Times one repaint of the preview: the real window at its own size
// (980 x 650 client area), the entries filled for machine 12 with 312
// spindles, a 2 x 4 sheet, every line and the quality mark on.
//
//   preview_repaint [--rounds R] [--png FILE] [--window-png FILE]
//
// Prints "repaint_ms" (median of R repaints), "paint_ms" (the paint handler
// alone, into an image of the preview's size) and the preview's size.
#include "app/controls.h"
#include "app/main_window.h"
#include "labels/fonts.h"
#include "services/app_cfg.h"
#include "services/app_identity.h"

#include <QApplication>
#include <QCheckBox>
#include <QDateEdit>
#include <QElapsedTimer>
#include <QImage>
#include <QListWidget>
#include <QPainter>
#include <QRadioButton>
#include <QSpinBox>
#include <QTemporaryDir>

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <vector>

namespace {
double Median(std::vector<double> v) {
  std::sort(v.begin(), v.end());
  return v[v.size() / 2];
}
}  // namespace

int main(int argc, char** argv) {
  if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM")) qputenv("QT_QPA_PLATFORM", "offscreen");
  QTemporaryDir home;  // never the operator's configuration
  qputenv("XDG_DATA_HOME", home.path().toUtf8());
  int rounds = 200;
  QString png, windowPng;
  for (int i = 1; i + 1 < argc; i += 2) {
    if (!std::strcmp(argv[i], "--rounds"))
      rounds = std::max(1, std::atoi(argv[i + 1]));
    else if (!std::strcmp(argv[i], "--png"))
      png = QString::fromLocal8Bit(argv[i + 1]);
    else if (!std::strcmp(argv[i], "--window-png"))
      windowPng = QString::fromLocal8Bit(argv[i + 1]);
  }
  QApplication app(argc, argv);
  RegisterFontSubstitutions();
  InitAppConfigDir();
  AppConfig = new TAppConfig;

  TfmMain w(TfmMain::TOptions{.ConnectOnShow = false});
  fmMain = &w;
  w.show();
  QApplication::processEvents();
  w.leBFMachineNum->setText(QStringLiteral("12"));
  // Taken, as Enter takes it: a number only typed prints nothing.
  emit w.leBFMachineNum->EditingDone();
  w.rbSpindles312->setChecked(true);
  for (QCheckBox* c : {w.chbSideL, w.chbSideR, w.chbLayerUpper, w.chbLayerLower})
    c->setChecked(true);
  w.leCyNo->setText(QStringLiteral("K1234"));
  w.leCySpec->setText(QStringLiteral("20D/70D"));
  w.rgbDirs->SetItemIndex(0);
  w.cbxNylonClass->addItem(QStringLiteral("半光"));
  w.cbxNylonClass->setCurrentIndex(0);
  w.cbxNylonGloss->setEditText(QStringLiteral("有光"));
  w.dtp->setDate(QDate(2024, 3, 1));
  w.chbIncludeDateAndPos->setChecked(true);
  w.chbIncludeNylonFibers->setChecked(true);
  QApplication::processEvents();
  // Silent: a box here would wait for a click nobody gives.
  if (!w.CheckInputs(true) || w.lbxSpindleNum->count() != 312) {
    std::fprintf(stderr, "preview_repaint: the entries are not complete\n");
    return 1;
  }

  // Warm the font caches the way an operator's first preview does.
  w.pb->repaint();
  std::vector<double> repaint, paint;
  QImage img(w.pb->size(), QImage::Format_ARGB32_Premultiplied);
  for (int r = 0; r < rounds; ++r) {
    QElapsedTimer t;
    t.start();
    w.pb->repaint();
    repaint.push_back(t.nsecsElapsed() / 1e6);
    t.restart();
    {
      QPainter p(&img);
      w.pb->OnPaint(p);
    }
    paint.push_back(t.nsecsElapsed() / 1e6);
  }
  std::printf("preview_size\t%dx%d\n", w.pb->width(), w.pb->height());
  std::printf("labels_on_sheet\t%d\n", std::min<int>(8, w.PrintIndexes().size()));
  std::printf("repaint_ms\t%.3f\n", Median(repaint));
  std::printf("paint_ms\t%.3f\n", Median(paint));
  if (!png.isEmpty()) w.pb->grab().save(png);
  if (!windowPng.isEmpty()) w.grab().save(windowPng);
  delete AppConfig;
  AppConfig = nullptr;
  return 0;
}
