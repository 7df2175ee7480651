#include "db/nwk_detector.h"

#include "db/client_wait.h"
#include "db/data_module.h"
#include "db/database_error.h"
#include "services/errors.h"
#include "services/platform/host_names.h"
#include "services/run_log.h"
#include "services/scope_exit.h"
#include "services/site_settings.h"
#include "services/ui_seam.h"

#include <QCoreApplication>
#include <QFont>
#include <QGuiApplication>
#include <QPalette>
#include <QScreen>

#include <condition_variable>
#include <memory>
#include <mutex>
#include <thread>

TfmNwkDetector* fmNwkDetector = nullptr;

TfmNwkDetector::TfmNwkDetector(QWidget* parent)
    : QWidget(parent, Qt::FramelessWindowHint), SQLTransaction1(&MySQL56Connection1) {
  setObjectName(QStringLiteral("fmNwkDetector"));
  setWindowTitle(QStringLiteral("网络探测器"));
  setFixedSize(498, 108);
  setWindowOpacity(128 / 255.0);
  setAutoFillBackground(true);
  QPalette pal = palette();
  pal.setColor(QPalette::Window, pal.color(QPalette::ToolTipBase));
  setPalette(pal);
  QFont f(QStringLiteral("楷体"));
  f.setPixelSize(32);
  setFont(f);

  Label1 = new QLabel(QStringLiteral("正在检测网络，请稍候..."), this);
  Label1->setObjectName(QStringLiteral("Label1"));
  Label1->setGeometry(80, 40, 368, 33);
  QPalette lp = Label1->palette();
  lp.setColor(QPalette::WindowText, QColor(0, 0, 128));  // navy
  Label1->setPalette(lp);

  if (QScreen* screen = QGuiApplication::primaryScreen())
    move(screen->availableGeometry().center() - rect().center());

  MySQL56Connection1.Name = QStringLiteral("MySQL56Connection1");
  MySQL56Connection1.DatabaseName = QStringLiteral("information_schema");
  MySQL56Connection1.CharSet = QStringLiteral("utf8");
  MySQL56Connection1.SetTransaction(&SQLTransaction1);
  SQLQuery1 = NewQuery(MySQL56Connection1, &SQLTransaction1);
  SQLQuery1->SetReadOnly(true);
}

TfmNwkDetector::~TfmNwkDetector() {
  ConnList.clear();
  SQLQuery1.reset();
}

void TfmNwkDetector::ApplyDirectorySettings() {
  const TSiteSettings& site = SiteSettings();
  if (!site.Problem.isEmpty()) throw EQingheError(site.Problem);
  if (!site.Found) throw EQingheError(site.NotFoundText());
  if (site.DirectoryHost.isEmpty())
    throw EQingheError(
        QStringLiteral("站点设置文件 %1 没有目录服务器的地址（[directory] 的 host），无法检测服务器地址")
            .arg(site.FileName));
  if (MySQL56Connection1.Connected()) return;
  MySQL56Connection1.HostName = site.DirectoryHost;
  MySQL56Connection1.Port = site.DirectoryPort;
  MySQL56Connection1.UserName = site.DirectoryUser;
  MySQL56Connection1.Password = site.DirectoryPassword;
  MySQL56Connection1.Params = ClientParams();
  MySQL56Connection1.Tls = site.DirectoryTls;
}

bool TfmNwkDetector::DetectServer(TConnParams& out, bool showWindow) {
  out = TConnParams();
  if (showWindow) ShowAndPaintNow(this);
  TOnExit hideAtEnd([this] { hide(); });
  return FindServer(out);
}

bool TfmNwkDetector::FindServer(TConnParams& out) {
  out = TConnParams();
  EnsureConnList();
  return ChooseServer(ConnList, SiteSettings(), out);
}

bool TfmNwkDetector::ChooseServer(const std::vector<TConnParams>& list, const TSiteSettings& site,
                                  TConnParams& out) {
  for (const TConnParams& entry : list) {
    if (!entry.IsLan) continue;
    QString local;
    if (!site.Known1Listed.isEmpty() && entry.SrvAddr == site.Known1Listed)
      local = site.Known1Local;
    else if (!site.Known2Listed.isEmpty() && entry.SrvAddr == site.Known2Listed)
      local = site.Known2Local;
    else
      throw EQingheError(QStringLiteral("无法确定服务器地址"));
    out = entry;
    SplitHostPort(local, out.Host, out.Port, 3306);
    out.SrvAddr = out.Host;
    out.DbName = QStringLiteral("vlk_work");
    out.Uid = QStringLiteral("root");
    out.Pswd = site.ServerPassword;
    return true;
  }
  return false;
}

void TfmNwkDetector::EnsureConnList() {
  if (ListLoaded) return;
  ApplyDirectorySettings();
  // The directory connection stays open, but never inside a transaction:
  // one left open would hold a lock on wh_conn, and the directory's
  // administrator could not change the table while any desk runs.
  TOnExit endTransaction([this] {
    if (!SQLTransaction1.Active()) return;
    try {
      SQLTransaction1.Rollback();
    } catch (const std::exception& e) {
      LogWarning(QStringLiteral("目录服务器的事务未能结束：%1").arg(ErrorText(e)));
    }
  });
  QueryOwnHost();
  LoadConnList();
  SQLTransaction1.Commit();
  ListLoaded = true;
}

void TfmNwkDetector::QueryOwnHost() {
  // The base query runs in the connection's transaction, which a statement
  // does not start by itself; starting it opens the connection.
  if (!SQLTransaction1.Active()) SQLTransaction1.StartTransaction();
  SQLQuery1->Close();
  SQLQuery1->SetSQL(
      QStringLiteral("SELECT HOST FROM information_schema.processlist where `ID`=connection_id()"));
  SQLQuery1->Open();
  OwnHost = OwnHostOf(SQLQuery1->Fields(0).AsString());
  SQLQuery1->Close();
}

QString TfmNwkDetector::OwnHostOf(const QString& processListHost) {
  qsizetype colon = processListHost.indexOf(':');
  return colon < 0 ? QString() : processListHost.left(colon);
}

QString TfmNwkDetector::DottedIPv4Regexp() {
  // Applied to HEX(srv_addr), two hexadecimal digits per byte: a digit is
  // 3[0-9], the dot 2E, a NUL 00. So the expression needs no escapes, which
  // the servers' engines read differently (MySQL 5.7's POSIX engine knows
  // no \x00 or \z), and the text it reads has no line breaks that "$" might
  // stop before (ICU's and PCRE's do). The subject is a character string in
  // the connection's character set, which MySQL 8.0.22 and later require.
  const QString n =
      QStringLiteral("(32353[0-5]|323[0-4]3[0-9]|313[0-9]3[0-9]|(3[1-9])?3[0-9])");
  return "^(" + n + "2E){3}" + n + "(00)*$";
}

QString TfmNwkDetector::DottedIPv4Subject() { return QStringLiteral("HEX(srv_addr)"); }

QString TfmNwkDetector::ConnListSql() {
  return QStringLiteral(
             "select *, (%1 REGEXP '%2') as srv_addr_is_ip from vlk_wh_info.wh_conn order by ord")
      .arg(DottedIPv4Subject(), DottedIPv4Regexp());
}

void TfmNwkDetector::LoadConnList() {
  ConnList.clear();
  ConnList.reserve(1000);
  if (!SQLTransaction1.Active()) SQLTransaction1.StartTransaction();
  SQLQuery1->Close();
  SQLQuery1->SetSQL(ConnListSql());
  SQLQuery1->Open();
  // More than 1000 rows: the list grows rather than dropping sites.
  while (!SQLQuery1->Eof()) {
    auto text = [&](const char* name) {
      return SQLQuery1->FieldByName(QLatin1String(name)).AsString();
    };
    TConnParams e;
    e.WhName = text("wh_name");
    e.SrvName = text("srv_name");
    e.SrvAddr = text("srv_addr");
    QString resolved = SQLQuery1->FieldByName(QStringLiteral("srv_addr_is_ip")).AsInteger() != 0
                           ? e.SrvAddr
                           : ResolveHost(e.SrvAddr);
    if (resolved == OwnHost) {
      e.Host = text("lan_ip");
      e.Port = quint16(SQLQuery1->FieldByName(QStringLiteral("lan_port")).AsInteger());
      e.IsLan = true;
    } else {
      e.Host = resolved;
      e.Port = quint16(SQLQuery1->FieldByName(QStringLiteral("port")).AsInteger());
      e.IsLan = false;
    }
    e.Uid = text("uid");
    e.Pswd = text("pswd");
    e.DbName = text("db_name");
    ConnList.push_back(std::move(e));
    SQLQuery1->Next();
  }
  SQLQuery1->Close();
  ConnList.shrink_to_fit();
}

QString TfmNwkDetector::ResolveHost(const QString& name) {
  // The system's resolver cannot be interrupted, and a name server that does
  // not answer holds it for many seconds: it runs on a thread of its own,
  // which is left to finish alone when the detection's time is up or the
  // program ends.
  struct TResult {
    std::mutex Mutex;
    std::condition_variable Done;
    bool Finished = false;
    QString Address;
  };
  auto result = std::make_shared<TResult>();
  std::thread([result, name] {
    QString address = ResolveIPv4(name);
    std::lock_guard lock(result->Mutex);
    result->Address = address;
    result->Finished = true;
    result->Done.notify_all();
  }).detach();
  std::unique_lock lock(result->Mutex);
  TClientWait::WaitBeside(
      [&](auto slice) { return result->Done.wait_for(lock, slice, [&] { return result->Finished; }); },
      QStringLiteral("已取消解析服务器名称%1").arg(name),
      QStringLiteral("检测网络超时：服务器名称%1未能及时解析").arg(name));
  return result->Address;
}
