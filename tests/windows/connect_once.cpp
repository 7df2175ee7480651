// One connect of the program's database layer, as the Windows build makes
// it, to the server given on the command line: what the test under Wine
// needs to see whether a password left the desk. Prints "connected", or
// "failure <kind>: <message>", in UTF-8 on standard output.
//   connect_once <host> <port> <password> <off|preferred|required> [<ca file>
//                [<server public key file>]]
#include "db/database_error.h"
#include "db/sql_connection.h"
#include "services/tls_setting.h"

#include <QCoreApplication>

#include <cstdio>

int main(int argc, char** argv) {
  QCoreApplication app(argc, argv);
  const QStringList args = app.arguments();
  if (args.size() < 5) {
    std::fprintf(stderr, "usage: connect_once host port password tls [ca]\n");
    return 2;
  }
  TSqlConnection db;
  db.Name = QStringLiteral("AppDB");
  db.HostName = args[1];
  db.Port = args[2].toUShort();
  db.UserName = QStringLiteral("root");
  db.Password = args[3];
  db.Params = {"MYSQL_OPT_CONNECT_TIMEOUT=5", "MYSQL_OPT_READ_TIMEOUT=10",
               "MYSQL_OPT_WRITE_TIMEOUT=10"};
  db.Tls = TTlsSetting{ParseTlsMode(args[4]).value_or(TTlsMode::Preferred), args.value(5),
                       QStringLiteral("[servers]")};
  db.Tls.ServerPublicKeyFile = args.value(6);
  try {
    db.Open();
    std::printf("connected\n");
  } catch (const EDatabaseError& e) {
    std::printf("failure %d: %s\n", int(e.Failure()), e.Message().toUtf8().constData());
  }
  return 0;
}
