// A window with Chinese text in the fonts the program asks for, to see what
// Wine (and so a Windows PC without them) draws; prints the printers that
// Qt's Windows print support finds. Quits by itself after argv[1] seconds.
#include <QApplication>
#include <QFontDatabase>
#include <QFontInfo>
#include <QLabel>
#include <QPrinterInfo>
#include <QTimer>
#include <QVBoxLayout>
#include <QWidget>
#include <cstdio>

int main(int argc, char** argv) {
  QApplication app(argc, argv);
  int seconds = argc > 1 ? QString::fromLocal8Bit(argv[1]).toInt() : 20;

  QWidget window;
  window.setWindowTitle(QStringLiteral("青禾 smoke"));
  auto* layout = new QVBoxLayout(&window);
  const QString text = QStringLiteral("青禾 打印 包纱批号 0123");
  for (const QString& family : {QString(), QStringLiteral("楷体"), QStringLiteral("宋体"),
                                QStringLiteral("AR PL UKai CN")}) {
    auto* label = new QLabel(text + QStringLiteral("  [") +
                             (family.isEmpty() ? QStringLiteral("default") : family) +
                             QStringLiteral("]"));
    QFont font = label->font();
    if (!family.isEmpty()) font.setFamily(family);
    font.setPointSize(18);
    label->setFont(font);
    layout->addWidget(label);
    std::printf("font [%s] -> %s\n", qUtf8Printable(family),
                qUtf8Printable(QFontInfo(font).family()));
  }
  window.resize(760, 300);
  window.move(20, 20);
  window.show();

  const QStringList chinese = QFontDatabase::families(QFontDatabase::SimplifiedChinese);
  std::printf("simplified-chinese families: %s\n", qUtf8Printable(chinese.join(", ")));
  std::printf("printers: [%s] default: [%s]\n",
              qUtf8Printable(QPrinterInfo::availablePrinterNames().join(", ")),
              qUtf8Printable(QPrinterInfo::defaultPrinterName()));
  QTimer::singleShot(0, [] { std::printf("shown\n"); std::fflush(stdout); });
  QTimer::singleShot(seconds * 1000, &app, &QApplication::quit);
  return app.exec();
}
