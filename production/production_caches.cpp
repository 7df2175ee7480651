/*
 * Empties the card, machine and code-list caches in one call for tests.
 */
#include "production/production_caches.h"

#include "production/bf_machines.h"
#include "production/erp_cfg.h"
#include "production/tech_cards.h"

void ResetProductionCachesForTest() {
  ResetTechCardsForTest();
  ResetBFMachinesForTest();
  ResetErpConfigsForTest();
}
