#include "db/nwk_detector.h"

#include "db/client_wait.h"
#include "db/data_module.h"
#include "db/database_error.h"
#include "db/resolve_host.h"
#include "services/errors.h"
#include "services/run_log.h"
#include "services/scope_exit.h"
#include "services/site_settings.h"
#include "services/ui_seam.h"

#include <QCoreApplication>
#include <QFont>
#include <QGuiApplication>
#include <QPalette>
#include <QScreen>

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
  if (ChooseServer(ConnList, SiteSettings(), out)) return true;
  // No entry is on this network as far as its name could be looked up; one
  // whose name servers failed may be, so their failure, which heals, is
  // the answer rather than "no server".
  if (FUnresolved) throw *FUnresolved;
  return false;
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
  // The directory connection closes as soon as the list is read, whatever
  // came of it: every desk of every site connects to the one directory, and
  // nothing reads it again once the server is chosen (a failed read opens it
  // again for the next attempt).
  TOnExit closeAtEnd([this] { MySQL56Connection1.CloseAndLogErrors(); });
  // Never inside a transaction meanwhile: one left open would hold a lock on
  // wh_conn, and the directory's administrator could not change the table.
  TOnExit endTransaction([this] {
    if (!SQLTransaction1.Active()) return;
    try {
      SQLTransaction1.Rollback();
    } catch (const std::exception& e) {
      LogWarning(QStringLiteral("目录服务器的事务未能结束：%1").arg(ErrorText(e)));
    }
  });
  QueryOwnHost();
  NoteUnverifiedDirectory();
  LoadConnList();
  // With names left unresolved the list is read again next time.
  ListLoaded = !FUnresolved;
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
  FUnresolved.reset();
  ConnList.reserve(1000);
  if (!SQLTransaction1.Active()) SQLTransaction1.StartTransaction();
  SQLQuery1->Close();
  SQLQuery1->SetSQL(ConnListSql());
  SQLQuery1->Open();
  // What each entry becomes depends on its address as resolved, which
  // waits for the name servers: that comes after the directory's
  // transaction has ended, so it holds nothing on the server meanwhile.
  struct TRaw {
    bool IsIp;
    QString LanIp;
    int LanPort, Port;
  };
  std::vector<TRaw> raw;
  // More than 1000 rows: the list grows rather than dropping sites.
  while (!SQLQuery1->Eof()) {
    auto text = [&](const char* name) {
      return SQLQuery1->FieldByName(QLatin1String(name)).AsString();
    };
    auto number = [&](const char* name) {
      return SQLQuery1->FieldByName(QLatin1String(name)).AsInteger();
    };
    TConnParams e;
    e.WhName = text("wh_name");
    e.SrvName = text("srv_name");
    e.SrvAddr = text("srv_addr");
    e.Uid = text("uid");
    e.Pswd = text("pswd");
    e.DbName = text("db_name");
    raw.push_back(
        {number("srv_addr_is_ip") != 0, text("lan_ip"), number("lan_port"), number("port")});
    ConnList.push_back(std::move(e));
    SQLQuery1->Next();
  }
  SQLQuery1->Close();
  SQLTransaction1.Commit();
  for (size_t i = 0; i < ConnList.size(); ++i) {
    TConnParams& e = ConnList[i];
    QString resolved = e.SrvAddr;
    bool unresolved = false;
    if (!raw[i].IsIp) {
      // A name whose name servers fail leaves its entry off the local
      // network for now: another site's broken name must not keep this
      // desk from its own server (FindServer).
      try {
        resolved = ResolveHost(e.SrvAddr);
      } catch (const EDatabaseError& error) {
        if (error.Failure() == TDbFailure::Cancelled) throw;
        if (!FUnresolved) FUnresolved = error;
        unresolved = true;
        resolved.clear();
      }
    }
    e.IsLan = !unresolved && resolved == OwnHost;
    e.Host = e.IsLan ? raw[i].LanIp : resolved;
    e.Port = quint16(e.IsLan ? raw[i].LanPort : raw[i].Port);
  }
  ConnList.shrink_to_fit();
}

QString TfmNwkDetector::ResolveHost(const QString& name) {
  // The first IPv4 address: what the directory sees a site's server at.
  for (const QString& address : ::ResolveHost(name, name).Addresses)
    if (!address.contains(':')) return address;
  return QString();
}

bool TfmNwkDetector::DirectoryVerified() const {
  return MySQL56Connection1.Tls.Mode == TTlsMode::Required;
}

void TfmNwkDetector::NoteUnverifiedDirectory() {
  if (DirectoryVerified() || FUnverifiedNoted) return;
  FUnverifiedNoted = true;
  LogWarning(QStringLiteral("目录服务器的连接未经证书验证（%1，tls=%2）：途中的人可冒充目录服务器，"
                            "读到各站点的密码；请在站点设置[directory]中设置 tls=required 和 ca=")
                 .arg(MySQL56Connection1.Address(), TlsModeName(MySQL56Connection1.Tls.Mode)));
}
