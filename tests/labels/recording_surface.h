#pragma once

#include "labels/draw_surface.h"

#include <QList>
#include <QPoint>
#include <QString>

// A drawing surface with fixed metrics that remembers every call, so tests
// can check the painter's geometry exactly. Metrics: an ASCII character is
// half the font height wide, any other character (CJK, circled digits) the
// full height; a text's extent height is the font height.
class TRecordingSurface : public TDrawSurface {
 public:
  enum class TCall { Face, Height, Style, Orientation, Prepare, TextOut, TextRect };

  // One call with the font as it stood after the call.
  struct TRecord {
    TCall Call = TCall::TextOut;
    QString Text;  // TextOut / TextRect
    QPoint At;     // TextOut
    TRect Rect;    // TextRect
    QString Face;
    int Height = 0;
    bool Bold = false, Italic = false;
    int Orientation = 0;
  };

  void SetFontFace(const QString& face) override;
  void SetFontHeight(int height) override;
  int FontHeight() const override { return FHeight; }
  void SetFontStyle(bool bold, bool italic) override;
  void SetFontOrientation(int tenthsOfDegree) override;
  void PrepareForLabel() override;
  void TextOut(int x, int y, const QString& text) override;
  int TextWidth(const QString& text) override;
  QSize TextExtent(const QString& text) override;
  void TextRectCentred(const TRect& rect, const QString& text) override;

  // The width a text has at the given height under the fixed metrics.
  static int WidthAt(const QString& text, int height);

  const QList<TRecord>& Records() const { return FRecords; }
  // Only the calls that put text on the surface, in order.
  QList<TRecord> Drawn() const;
  // The one drawn record with this text; fails the test when there is not
  // exactly one.
  TRecord DrawnText(const QString& text) const;
  QList<TRecord> OfCall(TCall call) const;
  void Clear() { FRecords.clear(); }

  bool Prepared() const { return FPrepared; }

 private:
  TRecord Snapshot(TCall call) const;

  QList<TRecord> FRecords;
  QString FFace = QStringLiteral("Default");
  int FHeight = 12;
  bool FBold = false, FItalic = false;
  int FOrientation = 0;
  bool FPrepared = false;
};
