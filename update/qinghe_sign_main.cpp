// qinghe-sign: makes a signing key pair and signs a built executable before
// it is published; signs and checks a release's list of checksums.
//   qinghe-sign keygen SECRET-KEY-FILE          prints the public key (hex)
//   qinghe-sign sign SECRET-KEY-FILE EXECUTABLE [--version V] [--target-os T]
//   qinghe-sign verify PUBLIC-KEY-HEX EXECUTABLE [--version V] [--target-os T]
//   qinghe-sign sign-file SECRET-KEY-FILE FILE  writes FILE.sig (hex)
//   qinghe-sign verify-file PUBLIC-KEY-HEX FILE checks FILE against FILE.sig
// The version and platform default to this build's own, which a release
// stamps on qinghe and qinghe-sign alike.
#include "services/app_identity.h"
#include "services/app_version.h"
#include "services/errors.h"
#include "update/build_signature.h"

#include <QCoreApplication>
#include <QFile>
#include <QStringList>

#include <sys/stat.h>

#include <cstdio>

namespace {
const char kUsage[] =
    "usage: qinghe-sign keygen SECRET-KEY-FILE\n"
    "       qinghe-sign sign SECRET-KEY-FILE EXECUTABLE [--version V] [--target-os T]\n"
    "       qinghe-sign verify PUBLIC-KEY-HEX EXECUTABLE [--version V] [--target-os T]\n"
    "       qinghe-sign sign-file SECRET-KEY-FILE FILE\n"
    "       qinghe-sign verify-file PUBLIC-KEY-HEX FILE\n"
    "       qinghe-sign --help | --version\n"
    "Signs builds of qinghe before they are published; every copy replaces itself only with a\n"
    "build signed by its site's key for its own platform and version stamp. The version and\n"
    "platform default to this build's own. sign-file writes a signature of any file (a\n"
    "release's SHA256SUMS) to FILE.sig; verify-file checks the file against it.\n";

int Usage() {
  std::fputs(kUsage, stderr);
  return 2;
}

QString Option(QStringList& args, const QString& name, const QString& def) {
  const qsizetype i = args.indexOf(name);
  if (i < 0 || i + 1 >= args.size()) return def;
  QString v = args.at(i + 1);
  args.remove(i, 2);
  return v;
}
}  // namespace

int main(int argc, char* argv[]) {
  QCoreApplication app(argc, argv);
  QStringList args = app.arguments().mid(1);
  if (args == QStringList{"--help"} || args == QStringList{"-h"}) {
    std::fputs(kUsage, stdout);
    return 0;
  }
  if (args == QStringList{"--version"}) {
    std::printf("qinghe-sign %s (%s)\n", APP_VERSION, qPrintable(TargetOS));
    return 0;
  }
  const QString version = Option(args, "--version", QString::fromLatin1(APP_VERSION));
  const QString targetOs = Option(args, "--target-os", TargetOS);
  try {
    if (args.size() == 2 && args[0] == "keygen") {
      QByteArray secret, pub;
      TBuildSignature::NewKeyPair(secret, pub);
      QFile f(args[1]);
      if (f.exists()) throw EQingheError("refusing to overwrite " + args[1]);
      // The secret key never becomes readable by others, not even briefly.
      const mode_t old = umask(077);
      const bool ok = f.open(QIODevice::WriteOnly) && f.write(secret.toHex() + "\n") > 0;
      umask(old);
      if (!ok) throw EQingheError("cannot write " + args[1]);
      std::printf("%s\n", pub.toHex().constData());
      return 0;
    }
    if (args.size() == 3 && args[0] == "sign") {
      QFile f(args[1]);
      if (!f.open(QIODevice::ReadOnly)) throw EQingheError("cannot read " + args[1]);
      TBuildSignature::Sign(args[2], QByteArray::fromHex(f.readAll().trimmed()), targetOs, version);
      std::printf("signed %s for %s %s\n", qPrintable(args[2]), qPrintable(targetOs),
                  qPrintable(version));
      return 0;
    }
    if (args.size() == 3 && args[0] == "sign-file") {
      QFile key(args[1]);
      if (!key.open(QIODevice::ReadOnly)) throw EQingheError("cannot read " + args[1]);
      const QByteArray signature =
          TBuildSignature::SignFile(args[2], QByteArray::fromHex(key.readAll().trimmed()));
      QFile out(args[2] + ".sig");
      if (!out.open(QIODevice::WriteOnly | QIODevice::Truncate) ||
          out.write(signature.toHex() + "\n") <= 0)
        throw EQingheError("cannot write " + out.fileName());
      std::printf("signed %s in %s\n", qPrintable(args[2]), qPrintable(out.fileName()));
      return 0;
    }
    if (args.size() == 3 && args[0] == "verify-file") {
      QFile sig(args[2] + ".sig");
      const bool ok = sig.open(QIODevice::ReadOnly) &&
                      TBuildSignature::VerifyFile(args[2], QByteArray::fromHex(sig.readAll().trimmed()),
                                                  QByteArray::fromHex(args[1].toLatin1()));
      std::printf("%s\n", ok ? "good signature" : "BAD or missing signature");
      return ok ? 0 : 1;
    }
    if (args.size() == 3 && args[0] == "verify") {
      const bool ok = TBuildSignature::Verify(args[2], QByteArray::fromHex(args[1].toLatin1()),
                                              targetOs, version);
      std::printf("%s\n", ok ? "good signature" : "BAD or missing signature");
      return ok ? 0 : 1;
    }
  } catch (const std::exception& e) {
    std::fprintf(stderr, "qinghe-sign: %s\n", qPrintable(ErrorText(e)));
    return 1;
  }
  return Usage();
}
