// Connecting at start and what follows the connection: detection, the
// background connect, the three notifications, the update step and the
// first look-ups.
#include "app/main_window.h"

#include "app/controls.h"
#include "db/data_module.h"
#include "db/nwk_detector.h"
#include "labels/positions.h"
#include "production/bf_machines.h"
#include "production/erp_cfg.h"
#include "production/tech_cards.h"
#include "services/app_version.h"
#include "services/command_line.h"
#include "services/run_log.h"
#include "services/text_convert.h"
#include "services/text_lines.h"
#include "update/self_update.h"

#include <QCoreApplication>
#include <QLabel>

namespace {
// The after-connect step, on the connecting thread with its own connections:
// the first loading of the registry and the cards happens off the operator's
// path.
void PreloadProductionData() {
  BFMachines();
  TechCards();
}

// Replaces a pick list's choices, keeping what the box shows when the new
// list still offers it (an editable box keeps its typed text in any case).
void ReplaceChoices(TComboBox* box, const QString& valuesText) {
  const QString shown = box->currentText();
  box->clear();
  box->addItems(SplitTextLines(valuesText));
  if (box->isEditable())
    box->setEditText(shown);
  else
    box->setCurrentIndex(shown.isEmpty() ? -1 : box->findText(shown));
}
}  // namespace

void TfmMain::StartConnection() {
  fmDM->EnsureClientLibrary();
  FConnectAttemptDone = false;
  FAppDbConnected = false;
  TConnParams params;
  if (!fmNwkDetector->DetectServer(params, true))
    throw EQingheError(QStringLiteral("检测网络失败"));
  TSqlConnection& db = fmDM->AppDB;
  db.HostName = params.Host;
  db.Port = params.Port;
  db.UserName = params.Uid;
  db.Password = params.Pswd;
  db.DatabaseName = params.DbName;
  FConnecting = true;
  // Outages once connected: the status line says what happened, and when
  // the databases are back.
  connect(fmDM, &TfmDM::ConnectionStatus, StatusBar1, &QLabel::setText, Qt::UniqueConnection);
  fmDM->StartConnecting(&PreloadProductionData, this);
}

QString TfmMain::AppDbAddress() const {
  return QStringLiteral("%1:%2").arg(fmDM->AppDB.HostName).arg(fmDM->AppDB.Port);
}

void TfmMain::DbConnecting() {
  StatusBar1->setText(QStringLiteral("正在连接数据库: %1").arg(AppDbAddress()));
}

void TfmMain::DbConnected() {
  if (!isVisible()) {  // closed while connecting: the result only ends the program
    FConnectAttemptDone = true;
    QCoreApplication::quit();
    return;
  }
  FConnectAttemptDone = true;
  FAppDbConnected = true;
  StatusBar1->setText(QStringLiteral("连接数据库成功: %1").arg(AppDbAddress()));

  // A published build that cannot be had (damaged, too large, a full disk)
  // must not cost the operator the look-up and the pick lists below at every
  // start: the failure is shown once and logged, and the step goes on.
  try {
    TSelfUpdate update(*fmDM);
    if (HasOption(QStringLiteral("admin")) &&
        VersionSortsAfter(QString::fromLatin1(APP_VERSION), fmDM->GetPublishedVersion())) {
      update.PublishBuild();
    } else if (!HasOption(QStringLiteral("skip-upgrade")) && update.CheckForUpdate(true)) {
      close();
      return;
    }
    if (!update.Notice().isEmpty())
      StatusBar1->setText(StatusBar1->text() + QStringLiteral("；") + update.Notice());
  } catch (const std::exception& e) {
    LogError(QStringLiteral("更新失败：%1").arg(ErrorText(e)));
    Ui().ShowError(ErrorText(e));
  }

  // The pick lists first: the class box can only show a class it offers, so
  // the look-up of an early machine number needs its choices in place.
  ReplaceChoices(cbxNylonClass, RawMaterialTypes().ValuesText());
  ReplaceChoices(cbxNylonGloss, RawMaterialTraits().ValuesText());
  FillFromBFMachine(TrimText(leBFMachineNum->text()));
  FillRewindWorkrooms();
}

void TfmMain::DbConnectFailed() {
  FConnectAttemptDone = true;
  if (!isVisible()) {
    QCoreApplication::quit();
    return;
  }
  StatusBar1->setText(QStringLiteral("连接数据库失败: %1").arg(AppDbAddress()));
}
