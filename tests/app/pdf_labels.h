#pragma once

#include <QList>
#include <QRectF>
#include <QString>
#include <QStringList>

// What a printed PDF of label sheets holds, read back with poppler's
// pdftotext -bbox: per page, which position each cell of the sheet carries.
// A label is recognised by its date and position line ("name@yymmdd").
class TPdfLabels {
 public:
  struct TWord {
    QString Text;
    double XMin = 0, YMin = 0, XMax = 0, YMax = 0;  // points from the page's top-left
  };
  struct TPage {
    double Width = 0, Height = 0;  // points
    QList<TWord> Words;
  };

  // Reads the file; Error() tells what went wrong when it cannot.
  explicit TPdfLabels(const QString& pdfFile);

  const QString& Error() const { return FError; }
  int PageCount() const { return FPages.size(); }
  const TPage& Page(int i) const { return FPages.at(i); }

  // The position names on page `page` by cell, row by row, for a sheet of
  // rows x columns that fills the page from its top-left corner; "" for an
  // empty cell. A name outside the grid or two in one cell show as "?".
  QStringList Cells(int page, int rows, int cols) const;
  // The same for a sheet that covers `sheet` (points from the page's
  // top-left) rather than the whole page.
  QStringList Cells(int page, int rows, int cols, const QRectF& sheet) const;
  // Every text of the page joined by blanks, in reading order.
  QString Text(int page) const;
  // The word with exactly this text on the page, or nullptr.
  const TWord* FindWord(int page, const QString& text) const;

 private:
  QList<TPage> FPages;
  QString FError;
};
