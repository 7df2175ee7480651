#pragma once

#include "production/bf_machine.h"

#include <QString>
#include <QStringList>

#include <memory>
#include <vector>

class TSqlTransaction;

// The registry of covering machines: the rows of machines (ordered by
// machine_num as the database sorts it), then the machines the ERP's
// ct_machine lists and machines lacked, which Load inserts there. Owns its
// records; their addresses stay valid while the registry lives.
//
// Built by whichever thread first asks for BFMachines (normally the
// connecting thread), then only read on the user-interface thread.
class TBFMachines {
 public:
  TBFMachines() = default;
  TBFMachines(const TBFMachines&) = delete;
  TBFMachines& operator=(const TBFMachines&) = delete;

  // The value of machine_class that marks covering machines.
  static const QString MachineClass;

  // Rebuilds the list from both databases on the calling thread's
  // connections, inserting the machines machines lacks. Safe when many
  // desks load at once: the inserts happen under the server's named lock
  // (named_lock.h) on machines read again, so each machine is inserted once.
  // Errors pass to the caller (rows already inserted stay).
  void Load();

  // The first machine whose number equals num exactly, or nullptr.
  TBFMachine* FindByNum(const QString& num) const;

  // Inserts the machine into machines and appends it: committed at once, or
  // in the given transaction of the calling thread's application
  // connection. A spindle text that is not a whole number raises
  // EConvertError after the insert.
  TBFMachine& AddFromErp(const QString& number, const QString& type,
                         TSqlTransaction* transaction = nullptr);

  int Count() const { return int(FItems.size()); }
  TBFMachine& At(int index) const { return *FItems.at(size_t(index)); }

  // How a machine from the ERP is described. Workshop: by the third
  // character of the "BF" number, 1 to 7; empty for anything else. Model: 伟峰
  // for a type beginning with "WF", else 曼尼加图. Spindle text: characters
  // 3 to 5 of the type (fewer when it is shorter).
  static QString WorkshopOf(const QString& number);
  static QString ModelOf(const QString& type);
  static QString SpindleTextOf(const QString& type);
  // The j_attr text of an inserted machine: {"spindle_count":"<text>"}.
  static QString SpindleAttrOf(const QString& spindleText);

 private:
  // The list := the covering machines of machines, in the given
  // transaction or a query's own.
  void ReadMachines(TSqlTransaction* transaction);

  std::vector<std::unique_ptr<TBFMachine>> FItems;
};

// The process-wide registry, created and loaded on first use by whichever
// thread comes first; the other waits for it. A failed load leaves nothing
// and the next call tries again.
TBFMachines& BFMachines();
// Tests only: frees the registry so the next call loads it again.
void ResetBFMachinesForTest();

// The workshops of the covering machines, each once, in the order of their
// first machine by display order (disp_ord, then number), read on the
// calling thread's application connection. The target is emptied first,
// also when no row comes back.
void ListMachinePositions(QStringList& target);
