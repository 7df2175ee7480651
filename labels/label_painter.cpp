#include "labels/label_painter.h"

#include "labels/positions.h"
#include "services/text_convert.h"

#include <algorithm>

namespace {
constexpr int kHeaderWeight = 25;
constexpr int kCyInfoWeight = 25;
constexpr int kNylonWeight = 20;
constexpr int kDateAndPosWeight = 20;

// The 规格 text as line 1 shows it: "/" read as "-", split at the first
// "-" into the nylon spec and the filament count.
QString HeaderSpecText(const TLabelEntries& e) {
  QString s = TrimText(e.CySpec).replace('/', '-');
  const qsizetype dash = s.indexOf('-');
  if (e.IncludeNylonSpec && e.IncludeNylonFibers) return s;
  if (e.IncludeNylonSpec) return dash < 0 ? s : s.left(dash);
  if (e.IncludeNylonFibers) return dash < 0 ? s : s.mid(dash + 1);
  return QString();
}
}  // namespace

void FitFontHeight(TDrawSurface& canvas, int height, int maxWidth, const QString& text) {
  if (height <= 0 || maxWidth <= 0) return;
  canvas.SetFontHeight(height);
  const QSize extent = canvas.TextExtent(text);
  if (extent.width() > maxWidth) {
    // A very long text in a narrow line would come out at 0 or below, which a
    // surface reads as "default size"; 1 keeps it as small as it can be.
    canvas.SetFontHeight(std::max(1, maxWidth * extent.height() / extent.width() - 1));
  }
}

QString TwistSuffix(const TLabelEntries& e, int positionIndex) {
  switch (e.DirsIndex) {
    case 0: {
      const QString name = e.Positions.value(positionIndex);
      return name.contains('S') ? QStringLiteral(" S捻") : QStringLiteral(" Z捻");
    }
    case 1: return QStringLiteral(" S捻");
    case 2: return QStringLiteral(" Z捻");
    default: return QStringLiteral("无捻");  // none chosen, 双包(无捻), anything else
  }
}

void DrawLabel(TDrawSurface& canvas, const TRect& cell, int positionIndex,
               const TLabelEntries& e) {
  if (positionIndex < 0 || positionIndex >= e.Positions.size()) return;

  // Inner margin of 5 % each side; both products are zero or negative.
  TRect inner = cell;
  const int dx = (inner.Left - inner.Right) * 5 / 100;
  const int dy = (inner.Top - inner.Bottom) * 5 / 100;
  inner.Left -= dx;
  inner.Right += dx;
  inner.Top -= dy;
  inner.Bottom += dy;
  const int innerHeight = inner.Bottom - inner.Top;

  const bool header = e.IncludeVLK || e.IncludeNylonSpec || e.IncludeNylonFibers;
  const int totalWeight = (header ? kHeaderWeight : 0) + (e.IncludeCyInfo ? kCyInfoWeight : 0) +
                          (e.IncludeNylonCharacter ? kNylonWeight : 0) +
                          (e.IncludeDateAndPos ? kDateAndPosWeight : 0);

  const bool quality = e.IncludeQualityLevel && e.QualityIndex > 0;
  int stripWidth = 0;
  if (quality) {
    stripWidth = (inner.Right - inner.Left) / 10;
    inner.Right -= stripWidth;
  }

  canvas.PrepareForLabel();

  TRect cursor{inner.Left, inner.Top, inner.Right, inner.Top};
  auto nextLine = [&](int weight) {
    cursor.Top = cursor.Bottom;
    cursor.Bottom = cursor.Top + innerHeight * weight / totalWeight;
    return cursor.Bottom - cursor.Top;
  };

  if (header) {
    const int lineHeight = nextLine(kHeaderWeight);
    int x = cursor.Left;
    if (e.IncludeVLK) {
      const QString shortName = QStringLiteral("澜岳");
      int nameHeight = lineHeight * 60 / 100;
      int markHeight = lineHeight * 30 / 100;
      // On a label far higher than wide, name and mark at those heights
      // would run past its right edge into the next label: both shrink
      // together until they fit.
      auto widthAt = [&](int name, int mark) {
        canvas.SetFontFace(QStringLiteral("楷体"));
        canvas.SetFontStyle(true, false);
        canvas.SetFontHeight(name);
        const int w = canvas.TextWidth(shortName);
        canvas.SetFontFace(QStringLiteral("Arial"));
        canvas.SetFontStyle(true, true);
        canvas.SetFontHeight(mark);
        return w + canvas.TextWidth(QStringLiteral("VLKM"));
      };
      const int wide = widthAt(nameHeight, markHeight);
      if (wide > cursor.Width() && wide > 0) {
        nameHeight = std::max(1, nameHeight * cursor.Width() / wide - 1);
        markHeight = std::max(1, markHeight * cursor.Width() / wide - 1);
      }
      canvas.SetFontFace(QStringLiteral("楷体"));
      canvas.SetFontStyle(true, false);
      canvas.SetFontHeight(nameHeight);
      canvas.TextOut(cursor.Left, cursor.Top + lineHeight / 5, shortName);
      x = cursor.Left + canvas.TextWidth(shortName);
      canvas.SetFontFace(QStringLiteral("Arial"));
      canvas.SetFontHeight(markHeight);
      canvas.SetFontStyle(true, true);
      canvas.TextOut(x, cursor.Top, QStringLiteral("VLK"));
      // The gap after the mark is one "M" of the mark's font.
      x += canvas.TextWidth(QStringLiteral("VLKM"));
    }
    const QString spec = HeaderSpecText(e);
    if (!spec.isEmpty()) {
      canvas.SetFontFace(QStringLiteral("Arial"));
      canvas.SetFontStyle(false, false);
      TRect r = cursor;
      r.Left = x;
      FitFontHeight(canvas, r.Height(), r.Width(), spec);
      canvas.TextRectCentred(r, spec);
    }
  }

  if (e.IncludeCyInfo) {
    const int lineHeight = nextLine(kCyInfoWeight);
    const QString text = TrimText(e.CyNo) + TwistSuffix(e, positionIndex);
    canvas.SetFontFace(QStringLiteral("Times New Roman"));
    canvas.SetFontStyle(true, false);
    FitFontHeight(canvas, lineHeight, cursor.Width(), text);
    canvas.TextRectCentred(cursor, text);
  }

  if (e.IncludeNylonCharacter) {
    const int lineHeight = nextLine(kNylonWeight);
    const QString text = e.NylonClass + ' ' + e.NylonGloss;
    canvas.SetFontFace(QStringLiteral("楷体"));
    canvas.SetFontStyle(false, false);
    FitFontHeight(canvas, lineHeight * 90 / 100, cursor.Width(), text);
    canvas.TextRectCentred(cursor, text);
  }

  if (e.IncludeDateAndPos) {
    const int lineHeight = nextLine(kDateAndPosWeight);
    QString text = e.Positions.at(positionIndex) + '@' + e.Date.toString(QStringLiteral("yyMMdd"));
    if (e.PageIndex != 0) text.prepend(e.RewindSource);
    canvas.SetFontFace(QStringLiteral("Times New Roman"));
    canvas.SetFontStyle(true, false);
    FitFontHeight(canvas, lineHeight, cursor.Width(), text);
    canvas.TextRectCentred(cursor, text);
  }

  if (quality && e.QualityIndex < e.QualityItems.size()) {
    const QString caption = e.QualityItems.at(e.QualityIndex);
    const QString mark = QStringLiteral("检") + (caption.isEmpty() ? QString() : caption.right(1));
    canvas.SetFontFace(QStringLiteral("宋体"));
    canvas.SetFontStyle(false, false);
    // As high as the strip is wide, unless the mark, which runs upward, would
    // then be longer than the label is high: on a wide, low label it would
    // reach into the label above (or off the sheet).
    FitFontHeight(canvas, stripWidth, inner.Bottom - inner.Top, mark);
    canvas.SetFontOrientation(900);
    const int centreY = inner.Top + (inner.Bottom - inner.Top) / 2;
    const int w = canvas.TextWidth(mark);
    // Rotated a quarter turn counter-clockwise the text runs upward from its
    // start point and occupies the strip to the right of the lines.
    canvas.TextOut(cursor.Right, centreY + w / 2, mark);
    canvas.SetFontOrientation(0);
  }
}
