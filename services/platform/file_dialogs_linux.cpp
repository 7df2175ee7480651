/*
 * Forces Qt's own dialog and puts a proxy between its file model and its views. The proxy rewrites
 * only the displayed size and date; everything else passes through unchanged.
 */
#include "services/platform/file_dialogs.h"

#include <QFileDialog>
#include <QFileSystemModel>
#include <QIdentityProxyModel>
#include <QLocale>

namespace {
// The file list's size and date columns in Chinese whatever the locale.
class TChineseFileColumns : public QIdentityProxyModel {
 public:
  using QIdentityProxyModel::QIdentityProxyModel;

  QVariant data(const QModelIndex& index, int role) const override {
    const auto* files = qobject_cast<const QFileSystemModel*>(sourceModel());
    if (role != Qt::DisplayRole || !files) return QIdentityProxyModel::data(index, role);
    // The file model knows only its own indexes, so the proxy's index is mapped back before any
    // lookup.
    const QModelIndex source = mapToSource(index);
    const QLocale chinese(QLocale::Chinese, QLocale::China);
    switch (index.column()) {
      case 1:  // size, nothing for a folder
        if (files->isDir(source)) return QIdentityProxyModel::data(index, role);
        return chinese.formattedDataSize(files->size(source));
      case 3:  // date modified
        return chinese.toString(files->lastModified(source), QLocale::ShortFormat);
      default:
        return QIdentityProxyModel::data(index, role);
    }
  }
};
}  // namespace

void PrepareSaveDialog(QFileDialog& dialog) {
  // A native dialog would ignore the proxy model.
  dialog.setOption(QFileDialog::DontUseNativeDialog);
  // The dialog is the proxy's parent and deletes it.
  dialog.setProxyModel(new TChineseFileColumns(&dialog));
}
