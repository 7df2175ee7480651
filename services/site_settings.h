#pragma once

#include <QString>

// Settings of a site that must never be compiled into the program: where the
// directory server is and how to log in, which listed servers are known and
// their local addresses, the application server's password, and the public
// key that published builds are checked against.
//
// Read from the file named by QINGHE_SITE_CONFIG, else "site.ini" beside the
// executable, else /etc/qinghe/site.ini. Passwords are never logged or shown.
struct TSiteSettings {
  bool Found = false;  // a settings file was read
  QString FileName;

  QString DirectoryHost;
  quint16 DirectoryPort = 33066;
  QString DirectoryUser = QStringLiteral("vlkadm");
  QString DirectoryPassword;

  QString Known1Listed, Known1Local;  // local address, optionally "host:port"
  QString Known2Listed, Known2Local;
  QString ServerPassword;

  int ConnectTimeout = 300;  // seconds, for every MySQL connection
  // Seconds a connection waits for the server to take or answer a statement
  // (read and write timeouts), and the longest the keep-alive may hold the
  // window, reconnecting included.
  int Timeout = 10;

  QString UpdatePublicKey;  // Ed25519 public key, hexadecimal

  static TSiteSettings Load();  // from the places above
  static TSiteSettings LoadFile(const QString& fileName);
  static QString DefaultFileName();  // the first of the places that exists, or empty
};

// The process-wide settings, loaded on first use.
const TSiteSettings& SiteSettings();
// Tests point the program at another file; also clears the cached settings.
void ReloadSiteSettings();

// "host:port" split; a missing or bad port gives defaultPort.
void SplitHostPort(const QString& text, QString& host, quint16& port, quint16 defaultPort);
