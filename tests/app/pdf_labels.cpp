/*
 * Runs pdftotext once in the constructor and turns its bbox output into pages of words, which the
 * query methods then read without going back to the file. A failed run leaves the error text set
 * and no pages, so callers look at Error() before they ask for a page. Cells() picks the label
 * lines out of a page's words and places each in the grid by the centre of its box.
 */
#include "tests/app/pdf_labels.h"

#include <QProcess>
#include <QRegularExpression>
#include <QTextDocumentFragment>

#include <cmath>

TPdfLabels::TPdfLabels(const QString& pdfFile) {
  QProcess p;
  p.start(QStringLiteral("pdftotext"), {QStringLiteral("-bbox"), pdfFile, QStringLiteral("-")});
  // False covers a program that never started as well as one still running after 120 seconds; the
  // exit code means something only after a normal exit.
  if (!p.waitForFinished(120000) || p.exitStatus() != QProcess::NormalExit || p.exitCode() != 0) {
    FError = QStringLiteral("pdftotext failed on %1: %2")
                 .arg(pdfFile, QString::fromLocal8Bit(p.readAllStandardError()));
    return;
  }
  const QString html = QString::fromUtf8(p.readAllStandardOutput());
  // The words of a page stand on many lines, so the dot has to match line ends; the lazy group
  // stops at the first closing tag.
  static const QRegularExpression pageRe(
      QStringLiteral(R"re(<page width="([\d.]+)" height="([\d.]+)">(.*?)</page>)re"),
      QRegularExpression::DotMatchesEverythingOption);
  static const QRegularExpression wordRe(QStringLiteral(
      R"re(<word xMin="([\d.]+)" yMin="([\d.]+)" xMax="([\d.]+)" yMax="([\d.]+)">(.*?)</word>)re"));
  for (auto pm = pageRe.globalMatch(html); pm.hasNext();) {
    const auto m = pm.next();
    TPage page;
    page.Width = m.captured(1).toDouble();
    page.Height = m.captured(2).toDouble();
    for (auto wm = wordRe.globalMatch(m.captured(3)); wm.hasNext();) {
      const auto w = wm.next();
      TWord word;
      word.XMin = w.captured(1).toDouble();
      word.YMin = w.captured(2).toDouble();
      word.XMax = w.captured(3).toDouble();
      word.YMax = w.captured(4).toDouble();
      // The words come HTML-escaped, so "&amp;" has to become "&" again.
      word.Text = QTextDocumentFragment::fromHtml(w.captured(5)).toPlainText();
      page.Words.append(word);
    }
    FPages.append(page);
  }
}

QStringList TPdfLabels::Cells(int page, int rows, int cols) const {
  const TPage& p = FPages.at(page);
  return Cells(page, rows, cols, QRectF(0, 0, p.Width, p.Height));
}

QStringList TPdfLabels::Cells(int page, int rows, int cols, const QRectF& sheet) const {
  QStringList cells(rows * cols);
  const TPage& p = FPages.at(page);
  static const QRegularExpression dateLine(QStringLiteral(R"(^(.*)@\d{6}$)"));
  for (qsizetype i = 0; i < p.Words.size(); ++i) {
    TWord w = p.Words[i];
    auto m = dateLine.match(w.Text);
    if (!m.hasMatch()) continue;
    // pdftotext ends a word where Chinese meets Latin ("打样" | "3L01S1@240301"):
    // the word right before it on its line, without a gap, is the start of the
    // same text.
    if (i > 0) {
      const TWord& before = p.Words[i - 1];
      const double height = w.YMax - w.YMin;
      // For a word 10 points high, tops and bottoms may differ by less than 2.5 points and the gap
      // must be under 1.
      if (!dateLine.match(before.Text).hasMatch() && std::abs(before.YMin - w.YMin) < 0.25 * height &&
          std::abs(before.YMax - w.YMax) < 0.25 * height && before.XMax <= w.XMin + 0.1 * height &&
          w.XMin - before.XMax < 0.1 * height) {
        w.Text = before.Text + w.Text;
        w.XMin = before.XMin;
        // Matched again because captured(1) still lacks the part just put in front.
        m = dateLine.match(w.Text);
      }
    }
    const double cx = (w.XMin + w.XMax) / 2 - sheet.left();
    const double cy = (w.YMin + w.YMax) / 2 - sheet.top();
    // floor, not a bare cast: a cast turns -0.3 into column 0 and would take in a label left of
    // the sheet.
    const int col = int(std::floor(cx / (sheet.width() / cols)));
    const int row = int(std::floor(cy / (sheet.height() / rows)));
    if (col < 0 || col >= cols || row < 0 || row >= rows) {
      // Goes behind the grid's own entries: a 2 x 4 sheet with one stray label returns nine.
      cells.append(QStringLiteral("?"));
      continue;
    }
    QString& cell = cells[row * cols + col];
    cell = cell.isEmpty() ? m.captured(1) : QStringLiteral("?");
  }
  return cells;
}

QString TPdfLabels::Text(int page) const {
  QStringList words;
  for (const TWord& w : FPages.at(page).Words) words.append(w.Text);
  return words.join(' ');
}

const TPdfLabels::TWord* TPdfLabels::FindWord(int page, const QString& text) const {
  for (const TWord& w : FPages.at(page).Words)
    if (w.Text == text) return &w;
  return nullptr;
}
