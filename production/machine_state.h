#pragma once

#include <QString>

#include <cstdint>
#include <optional>

class TTechCard;

// What the ERP says a covering machine runs now: its ct_machine row, with
// the updated_at of the card that row names read in the same statement, so
// that a card cached earlier is checked against the ERP as it is now without
// a round trip of its own.
struct TMachineState {
  int32_t Technology = 0;  // the card's id; 0 for NULL
  std::optional<int> UpNian, DownNian;  // twist codes; none for NULL
  // The card's updated_at as text; none when no ct_technology row has the
  // id (deleted, or never there).
  std::optional<QString> CardUpdatedAt;
};

// The first ct_machine row for `number` (as typed, without "BF"), on its own
// ERP query; none when the ERP has no row for it. User-interface thread.
std::optional<TMachineState> ReadMachineState(const QString& number);

// The machine's card as the ERP has it now: the cached one when it is the
// version the state names, else loaded again; nullptr when it is gone.
TTechCard* CurrentCardOf(const TMachineState& state);
