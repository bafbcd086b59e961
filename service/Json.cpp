/*
 * Turns JSON text into a JsonValue tree and writes values back as JSON text. parseJson builds a
 * one-use Reader whose document() descends recursively through readValue, each level filling a
 * value its caller owns and moves into the parent. All the read methods share one cursor and one
 * error text; a false return unwinds the whole descent, so a partly filled tree is dropped. The
 * append functions keep no state and only add to the caller's string, so a line can be built piece
 * by piece.
 */
#include "Json.h"

#include <charconv>
#include <cmath>
#include <cstdio>

namespace kxenc8d {

namespace {

// Deeper than any request needs; a peer cannot make the reader recurse further.
constexpr int MaxDepth = 16;

// A recursive-descent reader for a single text. Its methods report failure by returning false, and
// after a false nothing more is read, so the cursor still shows where reading stopped.
class Reader
{
public:
    explicit Reader(std::string_view text) : m_text(text) {}

    std::optional<JsonValue> document(std::string& error)
    {
        JsonValue value;
        // Trailing spaces are skipped before the end test, so "{} " passes, while "{} x" fails
        // with "unexpected text at byte 4". In that case no method has set m_error, hence the
        // default text.
        if (!readValue(value, 0) || (skipSpace(), m_pos != m_text.size())) {
            if (m_error.empty())
                m_error = "unexpected text";
            error = m_error + " at byte " + std::to_string(m_pos + 1);
            return std::nullopt;
        }
        return value;
    }

private:
    std::string_view m_text;
    // Index of the next unread byte. It stays at or below m_text.size(), which the substr calls
    // and the size subtractions below rely on.
    std::size_t m_pos = 0;
    std::string m_error;

    // Returns false so that a caller can record the reason and leave in one statement.
    bool fail(const char* why)
    {
        m_error = why;
        return false;
    }

    void skipSpace()
    {
        while (m_pos < m_text.size() && (m_text[m_pos] == ' ' || m_text[m_pos] == '\t' ||
                                         m_text[m_pos] == '\r' || m_text[m_pos] == '\n'))
            ++m_pos;
    }

    bool literal(std::string_view word)
    {
        // substr cuts the word short at the end of the text, so "tru" simply compares unequal.
        // What follows the word is left to the caller: in "truex" the x is rejected by the next
        // separator or end check.
        if (m_text.substr(m_pos, word.size()) != word)
            return fail("unexpected text");
        m_pos += word.size();
        return true;
    }

    bool readValue(JsonValue& value, int depth)
    {
        // The outermost value has depth 0, so seventeen nested arrays are read if the innermost is
        // empty, and a value inside that one is refused. The check comes before any recursion.
        if (depth > MaxDepth)
            return fail("nested too deeply");
        skipSpace();
        if (m_pos == m_text.size())
            return fail("unexpected end");
        // The first byte is only looked at here; the chosen branch consumes it. The branches for
        // false and null rely on `value` being freshly constructed, as they leave the defaults for
        // the boolean and the kind.
        const char c = m_text[m_pos];
        switch (c) {
        case '{':
            return readObject(value, depth);
        case '[':
            return readArray(value, depth);
        case '"':
            value.kind = JsonValue::Kind::String;
            return readString(value.text);
        case 't':
            value.kind = JsonValue::Kind::Bool;
            value.boolean = true;
            return literal("true");
        case 'f':
            value.kind = JsonValue::Kind::Bool;
            return literal("false");
        case 'n':
            return literal("null");
        default:
            if (c == '-' || (c >= '0' && c <= '9'))
                return readNumber(value);
            return fail("unexpected character");
        }
    }

    bool readObject(JsonValue& value, int depth)
    {
        value.kind = JsonValue::Kind::Object;
        ++m_pos;
        skipSpace();
        if (m_pos < m_text.size() && m_text[m_pos] == '}') {
            ++m_pos;
            return true;
        }
        // The closing brace was accepted above only for an empty object. After a comma the loop
        // insists on another name, so {"a":1,} fails with "expected a member name".
        for (;;) {
            skipSpace();
            if (m_pos == m_text.size() || m_text[m_pos] != '"')
                return fail("expected a member name");
            std::string key;
            if (!readString(key))
                return false;
            skipSpace();
            if (m_pos == m_text.size() || m_text[m_pos] != ':')
                return fail("expected ':'");
            ++m_pos;
            JsonValue member;
            if (!readValue(member, depth + 1))
                return false;
            // Repeated names are all kept, in reading order; find() then returns the first.
            value.members.push_back({std::move(key), std::move(member)});
            skipSpace();
            if (m_pos == m_text.size())
                return fail("unexpected end");
            if (m_text[m_pos] == '}') {
                ++m_pos;
                return true;
            }
            if (m_text[m_pos] != ',')
                return fail("expected ',' or '}'");
            ++m_pos;
        }
    }

    bool readArray(JsonValue& value, int depth)
    {
        value.kind = JsonValue::Kind::Array;
        ++m_pos;
        skipSpace();
        if (m_pos < m_text.size() && m_text[m_pos] == ']') {
            ++m_pos;
            return true;
        }
        // As with objects, a comma must be followed by a value: in "[1,]" readValue meets the
        // bracket and fails with "unexpected character".
        for (;;) {
            JsonValue item;
            if (!readValue(item, depth + 1))
                return false;
            value.items.push_back(std::move(item));
            skipSpace();
            if (m_pos == m_text.size())
                return fail("unexpected end");
            if (m_text[m_pos] == ']') {
                ++m_pos;
                return true;
            }
            if (m_text[m_pos] != ',')
                return fail("expected ',' or ']'");
            ++m_pos;
        }
    }

    // Encodes one code point in one to four bytes, for example U+20AC as E2 82 AC. It checks
    // nothing itself: readString has already refused lone surrogates, and a joined pair cannot
    // exceed 0x10FFFF.
    static void appendUtf8(std::string& out, std::uint32_t cp)
    {
        if (cp < 0x80) {
            out += static_cast<char>(cp);
        } else if (cp < 0x800) {
            out += static_cast<char>(0xC0 | (cp >> 6));
            out += static_cast<char>(0x80 | (cp & 0x3F));
        } else if (cp < 0x10000) {
            out += static_cast<char>(0xE0 | (cp >> 12));
            out += static_cast<char>(0x80 | ((cp >> 6) & 0x3F));
            out += static_cast<char>(0x80 | (cp & 0x3F));
        } else {
            out += static_cast<char>(0xF0 | (cp >> 18));
            out += static_cast<char>(0x80 | ((cp >> 12) & 0x3F));
            out += static_cast<char>(0x80 | ((cp >> 6) & 0x3F));
            out += static_cast<char>(0x80 | (cp & 0x3F));
        }
    }

    bool hex4(std::uint32_t& cp)
    {
        // Four digits must remain before the loop, which indexes without further checks. The
        // subtraction cannot wrap because the cursor is never past the end.
        if (m_text.size() - m_pos < 4)
            return fail("short \\u escape");
        cp = 0;
        for (int i = 0; i < 4; ++i) {
            const char h = m_text[m_pos++];
            cp <<= 4;
            if (h >= '0' && h <= '9')
                cp |= h - '0';
            else if (h >= 'a' && h <= 'f')
                cp |= h - 'a' + 10;
            else if (h >= 'A' && h <= 'F')
                cp |= h - 'A' + 10;
            else
                return fail("bad \\u escape");
        }
        return true;
    }

    // A UTF-8 sequence starting at m_pos, checked (no overlong forms, no surrogates).
    bool utf8Sequence(std::string& out)
    {
        const auto lead = static_cast<unsigned char>(m_text[m_pos]);
        int extra;
        std::uint32_t cp;
        // 80 to BF are continuation bytes and cannot lead. C0 and C1 could only begin overlong
        // forms, and F5 upwards would exceed 0x10FFFF.
        if (lead >= 0xC2 && lead <= 0xDF) {
            extra = 1;
            cp = lead & 0x1F;
        } else if (lead >= 0xE0 && lead <= 0xEF) {
            extra = 2;
            cp = lead & 0x0F;
        } else if (lead >= 0xF0 && lead <= 0xF4) {
            extra = 3;
            cp = lead & 0x07;
        } else {
            return fail("invalid UTF-8");
        }
        // The lead byte counts too, so a sequence with two continuation bytes needs three bytes
        // left.
        if (m_text.size() - m_pos <= static_cast<std::size_t>(extra))
            return fail("invalid UTF-8");
        for (int i = 1; i <= extra; ++i) {
            const auto b = static_cast<unsigned char>(m_text[m_pos + i]);
            if ((b & 0xC0) != 0x80)
                return fail("invalid UTF-8");
            cp = (cp << 6) | (b & 0x3F);
        }
        // The lead byte alone does not settle these cases: E0 80 80 decodes to 0, ED A0 80 to the
        // surrogate 0xD800 and F4 90 80 80 to 0x110000. All three are refused here.
        if ((extra == 2 && (cp < 0x800 || (cp >= 0xD800 && cp <= 0xDFFF))) ||
            (extra == 3 && (cp < 0x10000 || cp > 0x10FFFF)))
            return fail("invalid UTF-8");
        out.append(m_text.substr(m_pos, extra + 1));
        m_pos += extra + 1;
        return true;
    }

    // Expects the cursor on the opening quote and leaves it after the closing one. Text is
    // appended to `out`, so callers pass an empty string.
    bool readString(std::string& out)
    {
        ++m_pos; // the opening quote
        for (;;) {
            if (m_pos == m_text.size())
                return fail("unterminated string");
            const auto c = static_cast<unsigned char>(m_text[m_pos]);
            if (c == '"') {
                ++m_pos;
                return true;
            }
            if (c < 0x20)
                return fail("control character in a string");
            if (c >= 0x80) {
                if (!utf8Sequence(out))
                    return false;
                continue;
            }
            // Only ASCII gets this far, so one step passes the whole character. After a backslash
            // the cursor is now on the escape letter.
            ++m_pos;
            if (c != '\\') {
                out += static_cast<char>(c);
                continue;
            }
            if (m_pos == m_text.size())
                return fail("unterminated string");
            const char e = m_text[m_pos++];
            switch (e) {
            case '"':
                out += '"';
                break;
            case '\\':
                out += '\\';
                break;
            case '/':
                out += '/';
                break;
            case 'b':
                out += '\b';
                break;
            case 'f':
                out += '\f';
                break;
            case 'n':
                out += '\n';
                break;
            case 'r':
                out += '\r';
                break;
            case 't':
                out += '\t';
                break;
            case 'u': {
                std::uint32_t cp;
                if (!hex4(cp))
                    return false;
                if (cp >= 0xD800 && cp <= 0xDBFF) {
                    std::uint32_t low;
                    if (m_text.substr(m_pos, 2) != "\\u")
                        return fail("lone surrogate");
                    m_pos += 2;
                    if (!hex4(low))
                        return false;
                    if (low < 0xDC00 || low > 0xDFFF)
                        return fail("lone surrogate");
                    cp = 0x10000 + ((cp - 0xD800) << 10) + (low - 0xDC00);
                } else if (cp >= 0xDC00 && cp <= 0xDFFF) {
                    return fail("lone surrogate");
                }
                appendUtf8(out, cp);
                break;
            }
            default:
                return fail("bad escape");
            }
        }
    }

    bool readNumber(JsonValue& value)
    {
        const std::size_t start = m_pos;
        bool integral = true;
        if (m_text[m_pos] == '-')
            ++m_pos;
        if (m_pos == m_text.size() || m_text[m_pos] < '0' || m_text[m_pos] > '9')
            return fail("bad number");
        // A leading zero ends the integer part. In "012" only the 0 is taken, and the 1 then fails
        // as text the caller does not expect.
        if (m_text[m_pos] == '0')
            ++m_pos;
        else
            while (m_pos < m_text.size() && m_text[m_pos] >= '0' && m_text[m_pos] <= '9')
                ++m_pos;
        if (m_pos < m_text.size() && m_text[m_pos] == '.') {
            integral = false;
            ++m_pos;
            if (m_pos == m_text.size() || m_text[m_pos] < '0' || m_text[m_pos] > '9')
                return fail("bad number");
            while (m_pos < m_text.size() && m_text[m_pos] >= '0' && m_text[m_pos] <= '9')
                ++m_pos;
        }
        if (m_pos < m_text.size() && (m_text[m_pos] == 'e' || m_text[m_pos] == 'E')) {
            integral = false;
            ++m_pos;
            if (m_pos < m_text.size() && (m_text[m_pos] == '+' || m_text[m_pos] == '-'))
                ++m_pos;
            if (m_pos == m_text.size() || m_text[m_pos] < '0' || m_text[m_pos] > '9')
                return fail("bad number");
            while (m_pos < m_text.size() && m_text[m_pos] >= '0' && m_text[m_pos] <= '9')
                ++m_pos;
        }
        const std::string_view digits = m_text.substr(start, m_pos - start);
        value.kind = JsonValue::Kind::Number;
        const std::string copy(digits); // strtod needs a terminated string
        value.number = std::strtod(copy.c_str(), nullptr);
        // An integer beyond 64 bits, such as 9223372036854775808, makes from_chars report a range
        // error: `integral` stays false, `integer` stays 0 and only the double carries the value.
        // 1.0 and 1e3 are not integral either.
        if (integral) {
            const auto [end, ec] =
                std::from_chars(digits.data(), digits.data() + digits.size(), value.integer);
            value.integral = ec == std::errc() && end == digits.data() + digits.size();
        }
        return true;
    }
};

} // namespace

// A linear search. The pointer leads into this object's own members, so it lasts only as long as
// the object lives unchanged.
const JsonValue* JsonValue::find(std::string_view key) const
{
    if (kind != Kind::Object)
        return nullptr;
    for (const auto& [name, value] : members)
        if (name == key)
            return &value;
    return nullptr;
}

// The result owns copies of its strings, so `text` need only last for the call. `error` is left
// untouched on success.
std::optional<JsonValue> parseJson(std::string_view text, std::string& error)
{
    return Reader(text).document(error);
}

void appendJsonString(std::string& out, std::string_view text)
{
    static const char hex[] = "0123456789abcdef";
    out += '"';
    for (const char ch : text) {
        // Plain char may be signed; without the cast, bytes from 0x80 up would compare as negative
        // and give a wrong index into `hex`.
        const auto c = static_cast<unsigned char>(ch);
        if (c == '"' || c == '\\') {
            out += '\\';
            out += ch;
        } else if (c < 0x20 || c >= 0x7F) {
            out += "\\u00";
            out += hex[c >> 4];
            out += hex[c & 15];
        } else {
            out += ch;
        }
    }
    out += '"';
}

void appendJsonNumber(std::string& out, double value, int decimals)
{
    // JSON has no notation for infinity or NaN.
    if (!std::isfinite(value)) {
        out += "null";
        return;
    }
    char buffer[64];
    const int n = std::snprintf(buffer, sizeof buffer, "%.*f", decimals, value);
    std::string_view text(buffer, n > 0 ? static_cast<std::size_t>(n) : 0);
    // Zeros are trimmed only after a point, or 100 printed with no decimals would shrink to 1.
    // With two decimals 12.50 becomes 12.5 and 3.00 becomes 3.
    if (text.find('.') != std::string_view::npos) {
        while (text.back() == '0')
            text.remove_suffix(1);
        if (text.back() == '.')
            text.remove_suffix(1);
    }
    // A small negative such as -0.001 prints as "-0.00" with two decimals and is trimmed to "-0".
    if (text == "-0")
        text = "0";
    out += text;
}

void appendJsonInteger(std::string& out, std::int64_t value)
{
    // The longest 64-bit value takes 20 characters, sign included, so to_chars cannot run out of
    // room.
    char buffer[24];
    const auto [end, ec] = std::to_chars(buffer, buffer + sizeof buffer, value);
    out.append(buffer, end);
}

std::string errorLine(std::string_view message)
{
    std::string line = "{\"class\":\"error\",\"message\":";
    appendJsonString(line, message);
    line += "}\n";
    return line;
}

} // namespace kxenc8d
