#pragma once

// Tests only: frees the process-wide production caches (technology cards,
// machine registry, both ERP code lists) so that the next use builds each
// again from the database. The program itself keeps them for the whole run.
// No other thread may use them meanwhile.
void ResetProductionCachesForTest();
