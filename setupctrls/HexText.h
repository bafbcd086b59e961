#pragma once

#include "SetupCtrlsExport.h"

#include <QString>
#include <cstdint>
#include <optional>

// Reads a base address as the user types it: one or more hexadecimal digits of either case and
// nothing else (no sign, prefix or blank), whose value fits in 32 bits once leading zeros are
// dropped. Eight digits with the top bit set give the 32-bit pattern they spell.
// Returns nothing for any other text, the empty text included.
SETUPCTRLS_EXPORT std::optional<std::uint32_t> readHex32(const QString& text);
