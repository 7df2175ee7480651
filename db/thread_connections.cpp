/*
 * Gives a worker thread its own copies of a data module's two connections, found through a
 * thread-local pointer.
 */
#include "db/thread_connections.h"

#include "db/data_module.h"

namespace {
thread_local TThreadConnections* GCurrent = nullptr;
}

TThreadConnections::TThreadConnections(TfmDM& dm) : FDM(dm) {
  AppDB.AssignSettings(dm.AppDB);
  ErpDB.AssignSettings(dm.ErpDB);
  ErpDB.BeforeConnect = nullptr;
  AppDBTran.Name = dm.AppDBTran.Name;
  ErpDBTran.Name = dm.ErpDBTran.Name;
  AppDBTran.SetConnection(&AppDB);
  ErpDBTran.SetConnection(&ErpDB);
  AppDB.SetTransaction(&AppDBTran);
  ErpDB.SetTransaction(&ErpDBTran);
}

TThreadConnections::~TThreadConnections() {
  // If another instance was installed here later, its pointer stays.
  if (FInstalled && GCurrent == this) GCurrent = nullptr;
  // ErpDB first: the reverse of the opening order.
  ErpDB.CloseAndLogErrors();
  AppDB.CloseAndLogErrors();
}

void TThreadConnections::OpenAndInstall() {
  AppDB.Open();
  ErpDB.Open();
  // Set only after both opens succeed; a throw leaves the previous pointer in place.
  GCurrent = this;
  FInstalled = true;
}

TThreadConnections* TThreadConnections::Current(const TfmDM& dm) {
  // An instance built for another data module yields nullptr.
  return GCurrent && &GCurrent->FDM == &dm ? GCurrent : nullptr;
}
