#include "CounterChips.h"

#include "tavix32.h"

// Placeholder bodies; the protocol comes next.
void InitCounterChips(std::uint16_t) {}
void WritePreset(std::uint16_t, std::uint32_t) {}
std::int32_t ReadCounter(std::uint16_t) { return 0; }
std::uint8_t ReadFlags(std::uint16_t) { return 0; }
