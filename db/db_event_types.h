#pragma once

#include <cstdint>
#include <initializer_list>

// What a connection reports to its event callback. The numbers are part of
// the contract (the event log names them by index).
enum class TDBEventType : uint8_t {
  Custom = 0,
  Prepare = 1,
  Execute = 2,  // raised before any statement text is sent to the server
  Fetch = 3,
  Commit = 4,
  RollBack = 5,
  ParamValue = 6,
  ActualSQL = 7,
};

// A set of event kinds: the kinds a connection passes to its callback.
class TDBEventTypes {
 public:
  constexpr TDBEventTypes() = default;
  constexpr TDBEventTypes(std::initializer_list<TDBEventType> kinds) {
    for (TDBEventType k : kinds) FBits |= Bit(k);
  }
  constexpr bool Contains(TDBEventType k) const { return (FBits & Bit(k)) != 0; }
  constexpr void Include(TDBEventType k) { FBits |= Bit(k); }
  constexpr void Exclude(TDBEventType k) { FBits &= uint8_t(~Bit(k)); }
  constexpr bool operator==(const TDBEventTypes&) const = default;

 private:
  static constexpr uint8_t Bit(TDBEventType k) { return uint8_t(1u << unsigned(k)); }
  uint8_t FBits = 0;
};
