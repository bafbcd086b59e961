#include "HexText.h"

namespace {

// ASCII digits only: QChar's own digit tests also accept other scripts' digits.
int hexDigit(QChar c)
{
    const char16_t u = c.unicode();
    if (u >= u'0' && u <= u'9')
        return u - u'0';
    if (u >= u'A' && u <= u'F')
        return u - u'A' + 10;
    if (u >= u'a' && u <= u'f')
        return u - u'a' + 10;
    return -1;
}

} // namespace

std::optional<std::uint32_t> readHex32(const QString& text)
{
    if (text.isEmpty())
        return std::nullopt;
    std::uint32_t value = 0;
    for (const QChar c : text) {
        const int d = hexDigit(c);
        if (d < 0 || (value >> 28) != 0) // not a digit, or a fifth nibble beyond 32 bits
            return std::nullopt;
        value = (value << 4) | static_cast<std::uint32_t>(d);
    }
    return value;
}
