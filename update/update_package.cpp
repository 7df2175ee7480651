#include "update/update_package.h"

#include "update/platform/restart_script.h"

#include "services/errors.h"
#include "services/platform/processes.h"
#include "services/run_log.h"

#include <QFile>
#include <QDir>
#include <QFileInfo>
#include <QRegularExpression>
#include <QTemporaryFile>

#include <zip.h>
#include <zlib.h>

#include <memory>

namespace {
QString ZipErrorText(int code) {
  zip_error_t err;
  zip_error_init_with_code(&err, code);
  QString text = QString::fromUtf8(zip_error_strerror(&err));
  zip_error_fini(&err);
  return text;
}

// Deflating pays only when the file shrinks. A probe of its first MiB at the
// fastest level decides, so an executable that is already packed is stored
// instead of being run through the compressor for nothing (about 1 s for
// 30 MB here); an ordinary executable still shrinks to about half.
bool WorthDeflating(const QString& path) {
  QFile f(path);
  if (!f.open(QIODevice::ReadOnly)) return true;  // the archive's source reports why
  const QByteArray sample = f.read(1 << 20);
  if (sample.size() < 4096) return true;
  uLongf size = compressBound(uLong(sample.size()));
  QByteArray out(qsizetype(size), Qt::Uninitialized);
  if (compress2(reinterpret_cast<Bytef*>(out.data()), &size,
                reinterpret_cast<const Bytef*>(sample.constData()), uLong(sample.size()),
                1) != Z_OK)
    return true;
  return size < uLongf(sample.size()) * 9 / 10;
}

// libzip takes file names as UTF-8 on every system (on Windows it turns them
// into UTF-16 itself); QFile::encodeName would give the ANSI code page there,
// which cannot hold every name.
QByteArray ZipPath(const QString& path) { return path.toUtf8(); }

struct TZipCloser {
  void operator()(zip_t* z) const {
    if (z) zip_discard(z);
  }
};
}  // namespace

QString BytesToHex(const char* buffer, qsizetype count) {
  static const char digits[] = "0123456789ABCDEF";
  QString text(count * 2, Qt::Uninitialized);
  QChar* out = text.data();
  for (qsizetype i = 0; i < count; ++i) {
    const auto b = static_cast<unsigned char>(buffer[i]);
    *out++ = QLatin1Char(digits[b >> 4]);
    *out++ = QLatin1Char(digits[b & 15]);
  }
  return text;
}

QString SiblingPath(const QString& path, const QString& suffix) {
  QFileInfo info(path);
  QString name = info.fileName();
  const qsizetype dot = name.lastIndexOf('.');
  if (dot > 0) name.truncate(dot);
  return info.path() + '/' + name + suffix;
}

QString ZipExecutable(const QString& path) {
  const QString archive = SiblingPath(path, ".zip");
  QFile::remove(archive);
  int code = 0;
  std::unique_ptr<zip_t, TZipCloser> za(
      zip_open(ZipPath(archive).constData(), ZIP_CREATE | ZIP_TRUNCATE, &code));
  if (!za)
    throw EQingheError(QStringLiteral("无法创建压缩文件 %1：%2").arg(archive, ZipErrorText(code)));
  zip_source_t* src = zip_source_file(za.get(), ZipPath(path).constData(), 0, -1);
  if (!src) throw EQingheError(QStringLiteral("无法读取 %1：%2").arg(path, zip_strerror(za.get())));
  const QByteArray entry = QFileInfo(path).fileName().toUtf8();
  const zip_int64_t index =
      zip_file_add(za.get(), entry.constData(), src, ZIP_FL_ENC_UTF_8 | ZIP_FL_OVERWRITE);
  if (index < 0) {
    zip_source_free(src);
    throw EQingheError(QStringLiteral("无法压缩 %1：%2").arg(path, zip_strerror(za.get())));
  }
  if (zip_set_file_compression(za.get(), zip_uint64_t(index),
                               WorthDeflating(path) ? ZIP_CM_DEFLATE : ZIP_CM_STORE, 0) < 0)
    throw EQingheError(QStringLiteral("无法压缩 %1：%2").arg(path, zip_strerror(za.get())));
  zip_t* raw = za.release();
  if (zip_close(raw) < 0) {
    QString text = zip_strerror(raw);
    zip_discard(raw);
    throw EQingheError(QStringLiteral("无法写入压缩文件 %1：%2").arg(archive, text));
  }
  return archive;
}

void RemoveLeftoverUpdateFiles(const QString& executable, const QStringList& keep) {
  const QFileInfo info(executable);
  QString base = info.fileName();
  if (const qsizetype dot = base.lastIndexOf('.'); dot > 0) base.truncate(dot);
  const QString extension = info.suffix().isEmpty() ? QString() : '.' + info.suffix();
  const QString ext = QRegularExpression::escape(extension);
  // The upload archive, an earlier version's download archive, and the
  // files of copies no longer running: a running copy's download is its own,
  // and a download that a process runs is a build on trial.
  const QRegularExpression download(
      QStringLiteral("^%1\\.newer-([0-9]+)(\\.zip|%2)$").arg(QRegularExpression::escape(base), ext));
  const QRegularExpression previous(
      QStringLiteral("^%1\\.previous-([0-9]+)%2$").arg(QRegularExpression::escape(base), ext));
  QStringList leftovers = {base + ".zip", base + ".newer.zip"};
  for (const QString& name :
       info.dir().entryList({base + ".newer-*", base + ".previous-*"}, QDir::Files)) {
    QRegularExpressionMatch m = download.match(name);
    if (!m.hasMatch()) m = previous.match(name);
    if (!m.hasMatch() || ProcessRunning(m.captured(1).toLongLong())) continue;
    const QString path = info.dir().filePath(name);
    if (keep.contains(path) || ProgramFileRunning(path)) continue;
    leftovers << name;
  }
  for (const QString& name : leftovers) {
    const QString path = info.dir().filePath(name);
    if (QFile::remove(path)) LogInfo(QStringLiteral("删除上次未完成的更新文件：%1").arg(path));
  }
  RemoveLeftoverRestartScripts(executable);
}

QString FileOfThisCopy(const QString& executable, const QString& what, qint64 pid) {
  const QString extension = QFileInfo(executable).suffix();
  return SiblingPath(executable, QStringLiteral("%1-%2").arg(what).arg(pid) +
                                     (extension.isEmpty() ? QString() : '.' + extension));
}

bool UnzipFirstEntry(const QString& archive, const QString& target, qint64 maxSize) {
  int code = 0;
  std::unique_ptr<zip_t, TZipCloser> za(
      zip_open(ZipPath(archive).constData(), ZIP_RDONLY, &code));
  if (!za)
    throw EQingheError(QStringLiteral("无法打开压缩文件 %1：%2").arg(archive, ZipErrorText(code)));
  if (zip_get_num_entries(za.get(), 0) < 1) return false;
  const auto tooLarge = [&] {
    return EQingheError(
        QStringLiteral("新版本超过 %1 MB，不予更新：%2").arg(maxSize >> 20).arg(archive));
  };
  // The size the archive declares is checked first, so an honest oversized
  // entry costs nothing; the count below catches one that understates it.
  zip_stat_t st;
  zip_stat_init(&st);
  if (zip_stat_index(za.get(), 0, 0, &st) == 0 && (st.valid & ZIP_STAT_SIZE) &&
      st.size > zip_uint64_t(maxSize))
    throw tooLarge();
  zip_file_t* zf = zip_fopen_index(za.get(), 0, 0);
  if (!zf)
    throw EQingheError(QStringLiteral("无法解压 %1：%2").arg(archive, zip_strerror(za.get())));
  std::unique_ptr<zip_file_t, int (*)(zip_file_t*)> entry(zf, zip_fclose);
  QFile::remove(target);
  QFile out(target);
  if (!out.open(QIODevice::WriteOnly | QIODevice::NewOnly))
    throw EQingheError(QStringLiteral("无法写入 %1：%2").arg(target, out.errorString()));
  // A damaged archive (its checksum is checked at the entry's end) or one
  // too large must not leave half an executable behind.
  auto fail = [&](const EQingheError& error) {
    out.close();
    QFile::remove(target);
    throw error;
  };
  QByteArray buffer(1 << 16, Qt::Uninitialized);
  qint64 total = 0;
  for (;;) {
    const zip_int64_t n = zip_fread(zf, buffer.data(), buffer.size());
    if (n < 0)
      fail(EQingheError(QStringLiteral("解压失败 %1：%2").arg(archive, zip_file_strerror(zf))));
    if (n == 0) break;
    total += n;
    if (total > maxSize) fail(tooLarge());
    if (out.write(buffer.constData(), n) != n)
      fail(EQingheError(QStringLiteral("无法写入 %1：%2").arg(target, out.errorString())));
  }
  if (!out.flush())
    fail(EQingheError(QStringLiteral("无法写入 %1：%2").arg(target, out.errorString())));
  return true;
}

bool FolderAcceptsFiles(const QString& folder) {
  QTemporaryFile probe(folder + QStringLiteral("/.qinghe-probe-XXXXXX"));
  return probe.open();  // removed again when it goes out of scope
}
