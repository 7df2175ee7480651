#include "services/command_line.h"

#include "services/app_identity.h"
#include "services/app_version.h"
#include "services/platform/console.h"
#include "services/platform/folders.h"

#include <QCoreApplication>
#include <QDir>

#include <cstdio>

bool HasOption(const QStringList& arguments, const QString& name) {
  for (int i = 1; i < arguments.size(); ++i) {
    const QString& a = arguments.at(i);
    if (a == '-' + name || a == "--" + name) return true;
  }
  return false;
}

bool HasOption(const QString& name) {
  return QCoreApplication::instance() && HasOption(QCoreApplication::arguments(), name);
}

QString UsageText() {
  return QStringLiteral(
             "用法：qinghe [选项]\n"
             "%1：打印包覆机和倒筒机筒子的内标签。\n"
             "\n"
             "选项（写作 -名称 或 --名称）：\n"
             "  --admin         比已发布的版本新时，把本程序发布到应用数据库\n"
             "  --skip-upgrade  启动时不检查更新\n"
             "  --full-screen   传给更新后重新启动的程序\n"
             "  --help          显示本说明并退出\n"
             "  --version       显示版本并退出\n"
             "\n"
             "站点设置：环境变量 QINGHE_SITE_CONFIG 指定的文件，否则程序旁的 site.ini，\n"
             "否则 %2。\n")
      .arg(ApplicationName, QDir::toNativeSeparators(SystemSiteSettingsFile()));
}

int AnswerInfoOption(int argc, char** argv) {
  QStringList args;
  for (int i = 0; i < argc; ++i) args.append(QString::fromLocal8Bit(argv[i]));
  if (HasOption(args, QStringLiteral("help")) || HasOption(args, QStringLiteral("h"))) {
    PrintForPerson(stdout, UsageText());
    return 0;
  }
  if (HasOption(args, QStringLiteral("version"))) {
    PrintForPerson(stdout, ApplicationName + ' ' + QString::fromLatin1(APP_VERSION) + '\n');
    return 0;
  }
  return -1;
}
