#pragma once

#include <QString>

// One server entry of the directory (a row of vlk_wh_info.wh_conn), and the
// result of the detection: Host, Port, Uid, Pswd and DbName for AppDB.
struct TConnParams {
  QString WhName;   // site (warehouse) name
  QString SrvName;  // server name
  QString SrvAddr;  // as listed: an IPv4 address or a host name
  QString Host;     // address to connect to
  bool IsLan = false;  // on this computer's local network
  quint16 Port = 0;
  QString Uid;
  QString Pswd;  // never logged or shown
  QString DbName;
};
