// The strict hexadecimal reader of base addresses, and the integer conversion of the windows.
#include <cctype>
#include <optional>

#include "Exceptions.h"
#include "FuzzChecks.h"
#include "FuzzInput.h"
#include "HexText.h"
#include "Numbers.h"

namespace {

// The reading a user expects, written the plain way: ASCII hexadecimal digits only, at most
// eight once the leading zeros are gone.
std::optional<std::uint32_t> referenceHex32(const QString& text)
{
    if (text.isEmpty())
        return std::nullopt;
    std::string digits;
    for (const QChar c : text) {
        if (c.unicode() > 0x7F || !std::isxdigit(c.unicode()))
            return std::nullopt;
        digits += char(c.unicode());
    }
    digits.erase(0, std::min(digits.find_first_not_of('0'), digits.size()));
    if (digits.size() > 8)
        return std::nullopt;
    return digits.empty() ? 0u : std::uint32_t(std::stoul(digits, nullptr, 16));
}

std::string shown(const std::optional<std::uint32_t>& v)
{
    return v ? std::to_string(*v) : std::string("nothing");
}

} // namespace

std::string checkHex32(const std::uint8_t* data, std::size_t size)
{
    FuzzInput in(data, size);
    const QString text = in.text(in.byte() & 1);
    const auto got = readHex32(text);
    const auto want = referenceHex32(text);
    if (got != want)
        return "readHex32(" + quoted(text) + ") gave " + shown(got) + ", expected " + shown(want);
    return {};
}

std::string checkStrToInt(const std::uint8_t* data, std::size_t size)
{
    FuzzInput in(data, size);
    const QString text = in.text(in.byte() & 1);
    std::optional<std::int32_t> value;
    try {
        value = StrToInt(text);
    } catch (const EConvertError& e) {
        const QString expected = "'" + text + "' is not a valid integer value";
        if (e.Message() != expected)
            return "StrToInt(" + quoted(text) + ") raised " + quoted(e.Message()) + ", expected " +
                   quoted(expected);
    }
    // StrToIntDef gives the same value, or the fallback exactly when StrToInt raises; two
    // fallbacks tell a returned fallback from a value that happens to equal it.
    for (const std::int32_t fallback : {7, -2147483647 - 1}) {
        const std::int32_t def = StrToIntDef(text, fallback);
        if (def != value.value_or(fallback))
            return "StrToIntDef(" + quoted(text) + ", " + std::to_string(fallback) + ") gave " +
                   std::to_string(def) + ", StrToInt " +
                   (value ? std::to_string(*value) : std::string("raised"));
    }
    // What IntToStr writes, StrToInt reads back.
    if (value && StrToIntDef(IntToStr(*value), *value ^ 1) != *value)
        return "IntToStr(" + std::to_string(*value) + ") does not read back";
    return {};
}
