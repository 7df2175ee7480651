/*
 * Supplies the card tests with a ready row, two editable code lists and the warnings logged while
 * a card is built. A null JSON text is also flagged as null in its row.
 */
#include "tests/production/card_fixture.h"

#include "services/run_log.h"
#include "tests/support/test_paths.h"

#include <QFile>

#include <atomic>

TCardRow CardRow(const QString& json, int id, const QString& number, const QString& batchNum,
                 const QString& updatedAt, const QString& author) {
  return {{"id", QString::number(id)},          {"number", number},
          {"spec", "20D/70D"},                  {"batch_num", batchNum},
          {"updated_at", updatedAt},            {"author", author},
          {"parameters_json", json, json.isNull()}};
}

TMaterialLists TTestMaterialLists::Lists() const {
  // Both lambdas hold a pointer to this object, so it must outlive whatever calls them.
  return {[this]() -> const TErpConfig& { return Types; },
          [this]() -> const TErpConfig& { return Traits; }};
}

TRunLogCapture::TRunLogCapture() {
  // Counting up gives each capture a file of its own, so warnings of an earlier capture cannot
  // show up in a later one.
  static std::atomic<int> n{0};
  FFile = TestTempDir() + QStringLiteral("/capture-%1/running.log").arg(++n);
  OpenRunLog(FFile);
}

TRunLogCapture::~TRunLogCapture() { CloseRunLog(); }

QStringList TRunLogCapture::Warnings() const {
  QFile f(FFile);
  QStringList out;
  if (!f.open(QIODevice::ReadOnly)) return out;
  const QString marker = QStringLiteral(" Warning] ");
  for (const QString& line : QString::fromUtf8(f.readAll()).split(QStringLiteral("\r\n"))) {
    qsizetype p = line.indexOf(marker);
    if (p >= 0) out << line.mid(p + marker.size());
  }
  return out;
}
