#pragma once

#include "services/tls_setting.h"

#include <QString>
#include <QStringList>

// Settings of a site that must never be compiled into the program: where the
// directory server is and how to log in, which listed servers are known and
// their local addresses, the application server's password, and the public
// key that published builds are checked against.
//
// Read from the file named by QINGHE_SITE_CONFIG, else "site.ini" beside the
// executable (not beside a copy in the system's folder of programs, such as
// /usr/bin), else the machine-wide one (/etc/qinghe/site.ini on Linux,
// %ProgramData%\qinghe\site.ini on Windows), with TIniReader: every value
// literally. Passwords are never logged or shown.
//
// The machine-wide file is the administrators' alone (AdministratorOnlyProblem)
// and decides for every account which key builds must be signed with and how
// each connection is encrypted: when the settings come from another file (one
// an operator may have written) and the machine-wide file is there and
// accepted, the [update] public_key and the tls= and ca= of each section that
// the machine-wide file gives are taken from it.
//
// The file holds the passwords and the key every copy trusts for its
// updates: one that other accounts can change is refused; one they can read,
// or that its group may change, is used, with a warning. It is UTF-8 text of
// at most MaxFileBytes; anything else in its place (a FIFO, a device, a
// folder, a larger file) is refused without waiting or reading on.
struct TSiteSettings {
  static constexpr qint64 MaxFileBytes = 64 * 1024;

  bool Found = false;  // a usable settings file was read
  QString FileName;    // the file looked at, when there is one
  // Why a file that is there cannot be used (unreadable, not understood, open
  // to changes by others), with its path; empty otherwise. An operator text.
  QString Problem;
  // What to put right in a file that is used (readable by others, changeable
  // by its group), each with its path.
  QStringList Warnings;
  // The places looked at, in order, when the settings were loaded from them.
  QStringList Searched;
  // What the machine-wide file decided over this file ("update/public_key",
  // "directory/tls", ...).
  QStringList TakenFromMachineWide;
  // The keys of the key and the encryption the file gives itself.
  QStringList Given;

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
  // Seconds the server detection at start may take altogether (the
  // directory's connect and queries, the host names resolved); it runs in
  // the background, so this only says when a desk gives up and tries again.
  int DetectTimeout = 15;

  QString UpdatePublicKey;  // Ed25519 public key, hexadecimal

  // TLS of each connection: "tls" (preferred, required or off) and "ca" (a
  // PEM file; a relative path lies beside the site file) under [directory]
  // for the directory server, [servers] for the application server and
  // [erp] for the ERP server. An unknown mode makes the file unusable.
  TTlsSetting DirectoryTls{TTlsMode::Preferred, {}, QStringLiteral("[directory]")};
  TTlsSetting ServerTls{TTlsMode::Preferred, {}, QStringLiteral("[servers]")};
  TTlsSetting ErpTls{TTlsMode::Preferred, {}, QStringLiteral("[erp]")};

  static TSiteSettings Load();  // from the places above
  // From the first of `places` that exists, with `machineWide` as the
  // administrators' file.
  static TSiteSettings LoadFrom(const QStringList& places, const QString& machineWide);
  // One file; the machine-wide one is refused unless it is the
  // administrators' alone.
  static TSiteSettings LoadFile(const QString& fileName, bool machineWide);
  static TSiteSettings LoadFile(const QString& fileName);
  // The places above: the file QINGHE_SITE_CONFIG names alone, or else the
  // file beside the executable (where one is looked for) and the system's.
  static QStringList Places();
  static QStringList PlacesBeside(const QString& programFolder);
  static QString DefaultFileName();  // the first of the places that exists, or empty

  // The operator text for settings that were found nowhere, naming every
  // place searched.
  QString NotFoundText() const;
};

// The machine-wide file (SystemSiteSettingsFile) decides for every account
// of the computer which servers are trusted and which key updates must be
// signed with, so only an administrator may have set it: why it, or the
// folder that holds it, is not theirs alone (a non-administrator owns it or
// may change it), naming the file; empty when it is. LoadFile refuses the
// machine-wide file with this text.
QString AdministratorOnlyProblem(const QString& fileName);

// The process-wide settings, loaded on first use; the load writes the
// file's Problem or Warnings to the run log.
const TSiteSettings& SiteSettings();
// Forgets the loaded settings: the next use loads them again (tests point
// the program at another file).
void ReloadSiteSettings();

// "host:port" split; a missing or bad port gives defaultPort.
void SplitHostPort(const QString& text, QString& host, quint16& port, quint16 defaultPort);
