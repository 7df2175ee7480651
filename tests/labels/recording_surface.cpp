/*
 * Stands in for a real canvas: setters store the font state and then append a record, and drawing
 * calls append a record with their text and place. Widths are computed from the stored height, so
 * the painter's fitting gives the same numbers on any machine. Tests read the list back whole or
 * through the filters at the end.
 */
#include "tests/labels/recording_surface.h"

#include <gtest/gtest.h>

// Copies the font state as it is now, so setters must store the new value before they call this.
TRecordingSurface::TRecord TRecordingSurface::Snapshot(TCall call) const {
  TRecord r;
  r.Call = call;
  r.Face = FFace;
  r.Height = FHeight;
  r.Bold = FBold;
  r.Italic = FItalic;
  r.Orientation = FOrientation;
  return r;
}

void TRecordingSurface::SetFontFace(const QString& face) {
  FFace = face;
  FRecords.append(Snapshot(TCall::Face));
}

void TRecordingSurface::SetFontHeight(int height) {
  FHeight = height;
  FRecords.append(Snapshot(TCall::Height));
}

void TRecordingSurface::SetFontStyle(bool bold, bool italic) {
  FBold = bold;
  FItalic = italic;
  FRecords.append(Snapshot(TCall::Style));
}

void TRecordingSurface::SetFontOrientation(int tenthsOfDegree) {
  FOrientation = tenthsOfDegree;
  FRecords.append(Snapshot(TCall::Orientation));
}

void TRecordingSurface::PrepareForLabel() {
  FPrepared = true;
  FRecords.append(Snapshot(TCall::Prepare));
}

void TRecordingSurface::TextOut(int x, int y, const QString& text) {
  TRecord r = Snapshot(TCall::TextOut);
  r.Text = text;
  r.At = QPoint(x, y);
  FRecords.append(r);
}

// Counts in half heights and divides last, so rounding happens once per text: "VLK" at 11 is 3 *
// 11 / 2 = 16, not 3 * 5 = 15.
int TRecordingSurface::WidthAt(const QString& text, int height) {
  int halves = 0;
  for (QChar c : text) halves += c.unicode() < 128 ? 1 : 2;
  return halves * height / 2;
}

int TRecordingSurface::TextWidth(const QString& text) { return WidthAt(text, FHeight); }

QSize TRecordingSurface::TextExtent(const QString& text) {
  return QSize(WidthAt(text, FHeight), FHeight);
}

// Keeps the rectangle as given; no centred position is worked out.
void TRecordingSurface::TextRectCentred(const TRect& rect, const QString& text) {
  TRecord r = Snapshot(TCall::TextRect);
  r.Text = text;
  r.Rect = rect;
  FRecords.append(r);
}

QList<TRecordingSurface::TRecord> TRecordingSurface::Drawn() const {
  QList<TRecord> out;
  for (const TRecord& r : FRecords)
    if (r.Call == TCall::TextOut || r.Call == TCall::TextRect) out.append(r);
  return out;
}

QList<TRecordingSurface::TRecord> TRecordingSurface::OfCall(TCall call) const {
  QList<TRecord> out;
  for (const TRecord& r : FRecords)
    if (r.Call == call) out.append(r);
  return out;
}

TRecordingSurface::TRecord TRecordingSurface::DrawnText(const QString& text) const {
  QList<TRecord> found;
  for (const TRecord& r : Drawn())
    if (r.Text == text) found.append(r);
  // EXPECT lets the test run on, so a text that was not drawn must still yield a record: an empty
  // one.
  EXPECT_EQ(found.size(), 1) << "drawn text " << text.toStdString();
  return found.isEmpty() ? TRecord{} : found.first();
}
