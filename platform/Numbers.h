#pragma once

#include "PlatformExport.h"

#include <QString>
#include <cstdint>

// Converts text to a 32-bit integer the way the window handlers read numbers: optional leading
// blanks, an optional sign, then decimal digits, or "$" (also "0x") followed by hexadecimal
// digits. Hexadecimal values up to FFFFFFFF are taken as the 32-bit pattern they spell.
// Anything else raises EConvertError with the text "'<text>' is not a valid integer value".
KX_PLATFORM_EXPORT std::int32_t StrToInt(const QString& text);

// Like StrToInt, but returns fallback instead of raising.
KX_PLATFORM_EXPORT std::int32_t StrToIntDef(const QString& text, std::int32_t fallback);

// Signed decimal without leading zeros.
KX_PLATFORM_EXPORT QString IntToStr(std::int64_t value);

// Upper-case hexadecimal, at least `digits` digits wide (zero padded).
KX_PLATFORM_EXPORT QString IntToHex(std::uint32_t value, int digits);

// General floating-point text: up to 15 significant digits, no trailing zeros, the user's
// decimal separator; an exponent only for very large or very small values.
KX_PLATFORM_EXPORT QString FloatToStr(double value);

// Rounds to the nearest integer; a value exactly halfway goes to the even neighbour.
KX_PLATFORM_EXPORT std::int64_t RoundHalfEven(double value);
