// The QPainter surface with the installed fonts: font heights are cell
// heights in device units, the factory's face names reach the Kai and Ming
// faces, the quality mark is turned and stays in its strip, and a sheet drawn
// at two resolutions comes out alike.
#include "labels/label_painter.h"
#include "labels/qt_draw_surface.h"
#include "labels/sheet_layout.h"
#include "tests/labels/label_test_data.h"

#include <QFontInfo>
#include <QGlyphRun>
#include <QImage>
#include <QPainter>
#include <QRawFont>
#include <QTextLayout>
#include <QTransform>

#include <gtest/gtest.h>

namespace {
QImage WhiteImage(int w, int h) {
  QImage img(w, h, QImage::Format_ARGB32);
  img.fill(Qt::white);
  return img;
}

bool Ink(const QImage& img, int x, int y) { return qGray(img.pixel(x, y)) < 160; }

// The smallest rectangle holding every dark pixel of the area, or a null one.
QRect InkBox(const QImage& img, const QRect& area) {
  int l = INT_MAX, t = INT_MAX, r = -1, b = -1;
  const QRect a = area.intersected(img.rect());
  for (int y = a.top(); y <= a.bottom(); ++y)
    for (int x = a.left(); x <= a.right(); ++x)
      if (Ink(img, x, y)) {
        l = std::min(l, x);
        t = std::min(t, y);
        r = std::max(r, x);
        b = std::max(b, y);
      }
  return r < 0 ? QRect() : QRect(QPoint(l, t), QPoint(r, b));
}

std::string Str(const QRect& r) {
  return "(" + std::to_string(r.left()) + "," + std::to_string(r.top()) + " " +
         std::to_string(r.width()) + "x" + std::to_string(r.height()) + ")";
}
}  // namespace

TEST(QtDrawSurface, FontHeightIsTheCharacterCellHeight) {
  QImage img = WhiteImage(10, 10);
  QPainter p(&img);
  TQtDrawSurface s(p);
  for (const char* face : {"楷体", "宋体", "Arial", "Times New Roman"}) {
    for (bool bold : {false, true}) {
      s.SetFontFace(QString::fromUtf8(face));
      s.SetFontStyle(bold, false);
      for (int h : {11, 22, 37, 100, 300}) {
        s.SetFontHeight(h);
        EXPECT_EQ(s.FontHeight(), h);
        const int measured = s.TextExtent(QStringLiteral("检A")).height();
        EXPECT_NEAR(measured, h, std::max(1.0, h * 0.03)) << face << " bold " << bold << " " << h;
      }
    }
  }
}

TEST(QtDrawSurface, FactoryFaceNamesReachInstalledFaces) {
  QImage img = WhiteImage(10, 10);
  QPainter p(&img);
  TQtDrawSurface s(p);
  struct TCase {
    const char* face;
    const char* family;
    const char* sample;
  } cases[] = {{"楷体", "AR PL UKai", "澜岳半光有光"},
               {"宋体", "AR PL UMing", "检①②③"},
               {"Arial", "Liberation Sans", "VLK20D"},
               {"Times New Roman", "Liberation Serif", "K1234"}};
  for (const auto& k : cases) {
    s.SetFontFace(QString::fromUtf8(k.face));
    s.SetFontHeight(40);
    s.TextWidth(QString::fromUtf8(k.sample));  // the surface builds its font when first used
    const QFontInfo info(p.font());
    EXPECT_TRUE(info.family().startsWith(QLatin1String(k.family)))
        << k.face << " -> " << info.family().toStdString();
    // Every character of the label is in the face itself, not a fallback box.
    const QRawFont raw = QRawFont::fromFont(p.font());
    for (QChar c : QString::fromUtf8(k.sample))
      EXPECT_TRUE(raw.supportsCharacter(c)) << k.face << " U+" << std::hex << int(c.unicode());
  }
}

TEST(QtDrawSurface, TextOutPlacesTheTopLeftOfTheText) {
  QImage img = WhiteImage(300, 120);
  QPainter p(&img);
  TQtDrawSurface s(p);
  s.PrepareForLabel();
  s.SetFontFace(QStringLiteral("Arial"));
  s.SetFontStyle(true, false);
  s.SetFontHeight(60);
  s.TextOut(40, 30, QStringLiteral("VLK"));
  p.end();
  const QRect box = InkBox(img, img.rect());
  ASSERT_FALSE(box.isNull());
  // Capitals start a little below the top of the cell and right of x.
  EXPECT_GE(box.left(), 40);
  EXPECT_LE(box.left(), 46);
  EXPECT_GE(box.top(), 30);
  EXPECT_LE(box.bottom(), 30 + 60);
}

TEST(QtDrawSurface, QualityMarkIsTurnedAndStaysInItsStrip) {
  // Only the strip on a 400 x 150 cell: lines end at 344, strip 36 wide.
  TLabelEntries e = NoContentEntries();
  e.IncludeQualityLevel = true;
  QImage img = WhiteImage(400, 150);
  {
    QPainter p(&img);
    TQtDrawSurface s(p);
    DrawLabel(s, TRect{0, 0, 400, 150}, 0, e);
  }
  const QRect box = InkBox(img, img.rect());
  ASSERT_FALSE(box.isNull());
  EXPECT_GE(box.left(), 344) << Str(box);
  EXPECT_LE(box.right(), 381) << Str(box);
  // Two characters upright are about 72 high, centred on the inner centre 75.
  EXPECT_GT(box.height(), box.width()) << Str(box);
  EXPECT_NEAR(box.center().y(), 75, 6) << Str(box);

  // Reads bottom to top: the same text drawn upright and turned a quarter
  // counter-clockwise gives the same ink.
  QImage upright = WhiteImage(200, 80);
  {
    QPainter p(&upright);
    TQtDrawSurface s(p);
    s.PrepareForLabel();
    s.SetFontFace(QStringLiteral("宋体"));
    s.SetFontStyle(false, false);
    s.SetFontHeight(36);
    s.TextOut(10, 10, QStringLiteral("检①"));
  }
  const QImage turned = upright.transformed(QTransform().rotate(-90));
  const QRect turnedBox = InkBox(turned, turned.rect());
  ASSERT_FALSE(turnedBox.isNull());
  EXPECT_NEAR(turnedBox.width(), box.width(), 2);
  EXPECT_NEAR(turnedBox.height(), box.height(), 2);
  int same = 0, total = 0;
  for (int y = 0; y < std::min(box.height(), turnedBox.height()); ++y)
    for (int x = 0; x < std::min(box.width(), turnedBox.width()); ++x) {
      const bool a = Ink(img, box.left() + x, box.top() + y);
      const bool b = Ink(turned, turnedBox.left() + x, turnedBox.top() + y);
      if (a || b) {
        ++total;
        if (a == b) ++same;
      }
    }
  ASSERT_GT(total, 0);
  EXPECT_GT(double(same) / total, 0.7) << same << " of " << total;
  // The same ink upside down (reading top to bottom) matches far worse.
  int flipped = 0;
  for (int y = 0; y < std::min(box.height(), turnedBox.height()); ++y)
    for (int x = 0; x < std::min(box.width(), turnedBox.width()); ++x) {
      const bool a = Ink(img, box.right() - x, box.bottom() - y);
      const bool b = Ink(turned, turnedBox.left() + x, turnedBox.top() + y);
      if ((a || b) && a == b) ++flipped;
    }
  EXPECT_LT(flipped, same);
}

TEST(QtDrawSurface, FullLabelStaysInsideItsCell) {
  QImage img = WhiteImage(600, 300);
  {
    QPainter p(&img);
    TQtDrawSurface s(p);
    DrawLabel(s, TRect{100, 100, 500, 250}, 0, FullEntries());
  }
  const QRect box = InkBox(img, img.rect());
  ASSERT_FALSE(box.isNull());
  // Inner rectangle (120,107)-(480,243).
  EXPECT_GE(box.left(), 119) << Str(box);
  EXPECT_GE(box.top(), 106) << Str(box);
  EXPECT_LE(box.right(), 481) << Str(box);
  EXPECT_LE(box.bottom(), 244) << Str(box);
}

TEST(QtDrawSurface, SheetAtTwoResolutionsComesOutAlike) {
  TSheetSpec sheet;
  const TLabelEntries e = FullEntries();
  QVector<QRect> boxes[2];
  const int dpis[2] = {300, 600};
  for (int k = 0; k < 2; ++k) {
    const TRect rect = PrinterSheetRect(sheet, dpis[k], dpis[k]);
    QImage img = WhiteImage(rect.Width(), rect.Height());
    {
      QPainter p(&img);
      TQtDrawSurface s(p);
      DrawSheet(s, rect, 0, sheet, {0, 1, 2, 0, 1, 2, 0, 1}, e);
    }
    for (const TRect& cell : SheetCells(rect, sheet.Rows, sheet.Cols))
      boxes[k].append(InkBox(img, cell.ToQRect()));
  }
  ASSERT_EQ(boxes[0].size(), 8);
  for (int i = 0; i < 8; ++i) {
    const QRect a = boxes[0][i], b = boxes[1][i];
    ASSERT_FALSE(a.isNull()) << i;
    // Hinting and rounding differ by a few dots at most.
    EXPECT_NEAR(b.left(), 2 * a.left(), 8) << i << Str(a) << Str(b);
    EXPECT_NEAR(b.top(), 2 * a.top(), 8) << i << Str(a) << Str(b);
    EXPECT_NEAR(b.width(), 2 * a.width(), 10) << i << Str(a) << Str(b);
    EXPECT_NEAR(b.height(), 2 * a.height(), 10) << i << Str(a) << Str(b);
  }
}

TEST(QtDrawSurface, LatinFacesTakeChineseFromTheMingFace) {
  QImage img = WhiteImage(10, 10);
  QPainter p(&img);
  TQtDrawSurface s(p);
  for (const char* face : {"Times New Roman", "Arial"}) {
    s.SetFontFace(QString::fromUtf8(face));
    s.SetFontStyle(true, false);
    s.SetFontHeight(40);
    s.TextWidth(QStringLiteral("K1234 S捻"));
    QTextLayout layout(QStringLiteral("K1234 S捻"), p.font());
    layout.beginLayout();
    layout.createLine();
    layout.endLayout();
    QStringList families;
    for (const QGlyphRun& run : layout.glyphRuns()) families.append(run.rawFont().familyName());
    EXPECT_EQ(families.size(), 2) << face << ": " << families.join(',').toStdString();
    EXPECT_TRUE(families.filter(QStringLiteral("liberation"), Qt::CaseInsensitive).size() == 1)
        << face << ": " << families.join(',').toStdString();
    EXPECT_TRUE(families.filter(QStringLiteral("AR PL UMing")).size() == 1)
        << face << ": " << families.join(',').toStdString();
  }
}
