#include "tests/app/recording_printer.h"

#include <QPaintEngine>
#include <QPrintEngine>
#include <QTextItem>

#include <algorithm>
#include <cmath>

namespace {
// One run of glyphs as the painter handed it to the engine.
struct TFragment {
  QTransform Transform;
  QPointF At;  // in the painter's coordinates, before the transform
  qreal Width = 0;
  QString Text;
  int Run = 0;  // the painter's state between two changes: one drawText's
};
}  // namespace

// Both engines of a recording printer, as Qt's own printers are one object:
// the painter draws into it, the printer asks it for pages and metrics.
class TRecordingEngine : public QPaintEngine, public QPrintEngine {
 public:
  TRecordingEngine(int dpi, QSize page) : QPaintEngine(AllFeatures), FDpi(dpi), FPage(page) {}

  const QList<TDrawnPage>& Pages() const { return FPages; }
  int Jobs() const { return FJobs; }

  // Paint engine.
  bool begin(QPaintDevice*) override {
    FPages = {TDrawnPage{}};
    FFragments.clear();
    FTransform = QTransform();
    FState = QPrinter::Active;
    ++FJobs;
    return true;
  }
  bool end() override {
    Flush();
    FState = QPrinter::Idle;
    return true;
  }
  void updateState(const QPaintEngineState& state) override {
    if (state.state() & DirtyTransform) FTransform = state.transform();
    // A change of state (a font, say) lies between two drawText calls, never
    // inside one: the fragments Qt splits one text into share their run.
    ++FRun;
  }
  // Only texts are recorded; every other primitive is dropped here rather
  // than left to the base class, which turns each into another.
  void drawPixmap(const QRectF&, const QPixmap&, const QRectF&) override {}
  void drawRects(const QRect*, int) override {}
  void drawRects(const QRectF*, int) override {}
  void drawLines(const QLine*, int) override {}
  void drawLines(const QLineF*, int) override {}
  void drawEllipse(const QRectF&) override {}
  void drawEllipse(const QRect&) override {}
  void drawPath(const QPainterPath&) override {}
  void drawPoints(const QPointF*, int) override {}
  void drawPoints(const QPoint*, int) override {}
  void drawPolygon(const QPointF*, int, PolygonDrawMode) override {}
  void drawPolygon(const QPoint*, int, PolygonDrawMode) override {}
  void drawTiledPixmap(const QRectF&, const QPixmap&, const QPointF&) override {}
  void drawImage(const QRectF&, const QImage&, const QRectF&, Qt::ImageConversionFlags) override {}
  void drawTextItem(const QPointF& p, const QTextItem& item) override {
    FFragments.append({FTransform, p, item.width(), item.text(), FRun});
  }
  Type type() const override { return User; }

  // Print engine.
  void setProperty(PrintEnginePropertyKey key, const QVariant& value) override {
    if (key == PPK_PrinterName) FName = value.toString();
  }
  QVariant property(PrintEnginePropertyKey key) const override {
    switch (key) {
      case PPK_PrinterName:
        return FName;
      case PPK_Resolution:
        return FDpi;
      default:
        return QVariant();
    }
  }
  bool newPage() override {
    Flush();
    FPages.append(TDrawnPage{});
    return true;
  }
  bool abort() override { return false; }
  int metric(QPaintDevice::PaintDeviceMetric m) const override {
    switch (m) {
      case QPaintDevice::PdmWidth:
        return FPage.width();
      case QPaintDevice::PdmHeight:
        return FPage.height();
      case QPaintDevice::PdmWidthMM:
        return int(FPage.width() * 25.4 / FDpi);
      case QPaintDevice::PdmHeightMM:
        return int(FPage.height() * 25.4 / FDpi);
      case QPaintDevice::PdmDpiX:
      case QPaintDevice::PdmDpiY:
      case QPaintDevice::PdmPhysicalDpiX:
      case QPaintDevice::PdmPhysicalDpiY:
        return FDpi;
      case QPaintDevice::PdmDepth:
        return 32;
      case QPaintDevice::PdmNumColors:
        return INT_MAX;
      case QPaintDevice::PdmDevicePixelRatio:
        return 1;
      case QPaintDevice::PdmDevicePixelRatioScaled:
        return int(QPaintDevice::devicePixelRatioFScale());
      default:
        return 0;
    }
  }
  QPrinter::PrinterState printerState() const override { return FState; }

 private:
  // The runs of one drawn text follow each other, end to start, on one line
  // of one transform: joined again, each text is one entry.
  void Flush() {
    TDrawnPage& page = FPages.last();
    for (int i = 0; i < FFragments.size();) {
      const TFragment& first = FFragments[i];
      QString text = first.Text;
      qreal end = first.At.x() + first.Width;
      int j = i + 1;
      for (; j < FFragments.size(); ++j) {
        const TFragment& next = FFragments[j];
        if (next.Run != first.Run || next.Transform != first.Transform ||
            std::abs(next.At.y() - first.At.y()) > 0.01 ||
            std::abs(next.At.x() - end) > 0.01)
          break;
        text += next.Text;
        end += next.Width;
      }
      const QString trimmed = text.trimmed();
      if (!trimmed.isEmpty()) page.append({trimmed, first.Transform.map(first.At)});
      i = j;
    }
    FFragments.clear();
  }

  int FDpi;
  QSize FPage;
  QString FName;
  QTransform FTransform;
  int FRun = 0;
  QList<TFragment> FFragments;
  QList<TDrawnPage> FPages;
  QPrinter::PrinterState FState = QPrinter::Idle;
  int FJobs = 0;
};

QList<QStringList> TextsByCell(const TDrawnPage& page, const QRectF& sheet, int rows, int cols) {
  QList<QStringList> cells(rows * cols + 1);
  const qreal cs = sheet.width() / cols, rs = sheet.height() / rows;
  for (const TDrawnText& t : page) {
    const int col = int(std::floor((t.At.x() - sheet.left()) / cs));
    const int row = int(std::floor((t.At.y() - sheet.top()) / rs));
    const bool inside = col >= 0 && col < cols && row >= 0 && row < rows;
    cells[inside ? row * cols + col : rows * cols].append(t.Text);
  }
  for (QStringList& c : cells) c.sort();
  return cells;
}

TRecordingPrinter::TRecordingPrinter(int dpi)
    : QPrinter(QPrinter::HighResolution),
      // A page far larger than any sheet: offsets never move a label off it.
      FEngine(std::make_unique<TRecordingEngine>(dpi, QSize(dpi * 50, dpi * 50))) {
  setEngines(FEngine.get(), FEngine.get());
}

TRecordingPrinter::~TRecordingPrinter() = default;

const QList<TDrawnPage>& TRecordingPrinter::Pages() const { return FEngine->Pages(); }
int TRecordingPrinter::Jobs() const { return FEngine->Jobs(); }

TRecordingSurface96::TRecordingSurface96(int width, int height)
    : FWidth(width), FHeight(height),
      FEngine(std::make_unique<TRecordingEngine>(96, QSize(width, height))) {}

TRecordingSurface96::~TRecordingSurface96() = default;

const TDrawnPage& TRecordingSurface96::Page() const {
  static const TDrawnPage none;
  return FEngine->Pages().isEmpty() ? none : FEngine->Pages().last();
}

QPaintEngine* TRecordingSurface96::paintEngine() const { return FEngine.get(); }

int TRecordingSurface96::metric(PaintDeviceMetric m) const { return FEngine->metric(m); }
