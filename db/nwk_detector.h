#pragma once

#include "db/conn_params.h"
#include "db/database_error.h"
#include "db/sql_connection.h"
#include "db/sql_transaction.h"
#include "db/transaction_query.h"

#include <QLabel>
#include <QString>
#include <QWidget>

#include <memory>
#include <optional>
#include <vector>

struct TSiteSettings;

// Finds which site's database server this computer can use: the directory
// server tells the public address it sees this computer at and lists the
// sites' servers; a server at that same public address is on the local
// network, and the known-server settings give its local address.
//
// While it works a small half-transparent window says so. User-interface
// thread only; the work blocks it.
class TfmNwkDetector : public QWidget {
  Q_OBJECT
 public:
  explicit TfmNwkDetector(QWidget* parent = nullptr);
  ~TfmNwkDetector() override;

  QLabel* Label1;
  // The directory connection, from the [directory] site settings; opened by
  // the first statement and closed again once the list has been read.
  TSqlConnection MySQL56Connection1;
  TSqlTransaction SQLTransaction1;
  std::unique_ptr<TTransactionQuery> SQLQuery1;

  bool ListLoaded = false;  // OwnHost and ConnList have been read
  QString OwnHost;          // this computer's address as the directory sees it
  std::vector<TConnParams> ConnList;  // wh_conn in ord order

  // True when a server was chosen: out then holds Host, Port, Uid, Pswd and
  // DbName for AppDB (the record of the first local-network entry with the
  // known server's local address, port 3306 unless the setting names one,
  // user root, database vlk_work). False when no listed server is on the
  // local network. Raises "无法确定服务器地址" when the first local-network
  // entry is no known server, and passes directory errors on; and the
  // failure of the name servers (ResolveHost) when no entry is on the local
  // network but one by name could not be looked up. With
  // showWindow the window is shown and painted first and hidden at the end,
  // whatever happened.
  bool DetectServer(TConnParams& out, bool showWindow);
  // The same without the window, on any one thread at a time (the
  // connecting thread at start): the directory connection is that thread's
  // while it runs.
  bool FindServer(TConnParams& out);

  // Reads OwnHost and ConnList unless ListLoaded; a failure leaves
  // ListLoaded false (the next call reads again).
  void EnsureConnList();
  void QueryOwnHost();
  void LoadConnList();

  // The first IPv4 address the name has now (resolve_host.h, the way every
  // connect resolves its host); empty when the name does not exist or is
  // itself a numeric address. Raises a database error, which may heal, when
  // the name servers fail or do not answer before the calling thread's
  // deadline, and Cancelled when its waits are cancelled first.
  static QString ResolveHost(const QString& name);

  // The directory connection checks the server's certificate (tls=required
  // with its CA). Without it anyone on the way can play the directory and
  // read the sites' passwords it lists: the run log says so once (when the
  // connection is first open), the main window's status line after the
  // connection.
  bool DirectoryVerified() const;

  // The address part of a process-list host "address:port"; empty without
  // a colon.
  static QString OwnHostOf(const QString& processListHost);

  // The MySQL regular expression (as written inside the statement's string
  // literal) that HEX(srv_addr) matches when srv_addr is an IPv4 address in
  // dotted form: four numbers 0 to 255 without leading zeros, then nothing
  // but NUL characters. MySQL 5.6 to 8.0 and MariaDB read it alike.
  static QString DottedIPv4Regexp();
  // What the statement applies it to: "HEX(srv_addr)".
  static QString DottedIPv4Subject();
  static QString ConnListSql();

  // The choice among the loaded entries (see DetectServer).
  static bool ChooseServer(const std::vector<TConnParams>& list, const TSiteSettings& site,
                           TConnParams& out);

 private:
  void ApplyDirectorySettings();
  void NoteUnverifiedDirectory();
  bool FUnverifiedNoted = false;
  // The first failure of the name servers for an entry of the list read
  // last.
  std::optional<EDatabaseError> FUnresolved;
};

// The process-wide detector window, created at start after the data module.
extern TfmNwkDetector* fmNwkDetector;
