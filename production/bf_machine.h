#pragma once

#include <QString>

// One covering machine of the registry (a row of machines whose
// machine_class is "包覆机").
struct TBFMachine {
  QString MachineNum;       // "BF" and the ERP number, e.g. BF101
  QString MachinePosition;  // the workshop
  QString MachineModel;
  int MachineSpindles = 0;  // spindle positions: 256, 288 or 312
  bool SpindlesNull = false;  // machine_spindles was NULL (MachineSpindles then 0)
};
