#pragma once

#include <QList>
#include <QPaintDevice>
#include <QPointF>
#include <QPrinter>
#include <QRectF>
#include <QString>
#include <QTransform>

#include <memory>

class TRecordingEngine;

// The texts a painter put on each page, in device units, as the window's own
// drawing code drew them: what "打印" sends, read without a print server or a
// PDF in between. Texts that Qt split between faces (a batch number in Times
// New Roman, its 捻 from 宋体) come back joined, one entry per drawn text.
struct TDrawnText {
  QString Text;
  QPointF At;  // where it starts on the page (device units)
};
using TDrawnPage = QList<TDrawnText>;

// The texts of one page by cell, for a sheet of rows x columns laid into
// `sheet` (device units) as the sheet layout does: each cell's texts, sorted.
// A text outside every cell lands in an extra last entry.
QList<QStringList> TextsByCell(const TDrawnPage& page, const QRectF& sheet, int rows, int cols);

// A printer that records instead of printing. Its resolution is fixed; every
// begin() of a painter starts a new job and forgets the last one.
class TRecordingPrinter : public QPrinter {
 public:
  explicit TRecordingPrinter(int dpi = 300);
  ~TRecordingPrinter() override;

  const QList<TDrawnPage>& Pages() const;
  int Jobs() const;

 private:
  std::unique_ptr<TRecordingEngine> FEngine;
};

// A screen-like surface of the given size (96 dpi) that records what is
// drawn on it, for QWidget::render.
class TRecordingSurface96 : public QPaintDevice {
 public:
  TRecordingSurface96(int width, int height);
  ~TRecordingSurface96() override;

  const TDrawnPage& Page() const;
  QPaintEngine* paintEngine() const override;

 protected:
  int metric(PaintDeviceMetric metric) const override;

 private:
  int FWidth, FHeight;
  std::unique_ptr<TRecordingEngine> FEngine;
};
