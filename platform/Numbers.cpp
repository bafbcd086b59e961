/*
 * Converts between numbers and text and rounds doubles. StrToInt and StrToIntDef share one parser,
 * convert, which reports failure by its result, so that one can raise and the other fall back.
 * Parsing ignores the user's locale, while FloatToStr writes the user's decimal separator.
 */
#include "Numbers.h"

#include <QLocale>
#include <cmath>

#include "Exceptions.h"

namespace {

[[noreturn]] void notAnInteger(const QString& text)
{
    throw EConvertError(QStringLiteral("'%1' is not a valid integer value").arg(text));
}

int hexDigit(QChar c)
{
    const char16_t u = c.unicode();
    if (u >= '0' && u <= '9')
        return u - '0';
    if (u >= 'a' && u <= 'f')
        return u - 'a' + 10;
    if (u >= 'A' && u <= 'F')
        return u - 'A' + 10;
    return -1;
}

// Writes out only on success. Blanks are skipped at the front alone; one after the digits makes
// the text invalid.
bool convert(const QString& text, std::int32_t& out)
{
    qsizetype i = 0;
    const qsizetype n = text.size();
    while (i < n && text[i] == u' ')
        ++i;
    bool negative = false;
    if (i < n && (text[i] == u'-' || text[i] == u'+')) {
        negative = text[i] == u'-';
        ++i;
    }
    // The hexadecimal mark follows the sign, so "-$10" is -16.
    bool hex = false;
    if (i < n && text[i] == u'$') {
        hex = true;
        ++i;
    } else if (i + 1 < n && text[i] == u'0' && (text[i + 1] == u'x' || text[i + 1] == u'X')) {
        hex = true;
        i += 2;
    }
    // A sign or mark without digits, such as "-" or "0x", is no number.
    if (i >= n)
        return false;
    std::uint64_t value = 0;
    for (; i < n; ++i) {
        const int d = hexDigit(text[i]);
        if (d < 0 || (!hex && d > 9))
            return false;
        value = value * (hex ? 16 : 10) + d;
        // Tested after each digit, so the 64-bit value cannot overflow however long the text is.
        if (value > 0xFFFFFFFFull)
            return false;
    }
    if (hex) {
        // $FFFFFFFF gives -1, and -$FFFFFFFF gives 1. The negation is unsigned because the lowest
        // 32-bit integer has no positive counterpart.
        const auto pattern = static_cast<std::int32_t>(static_cast<std::uint32_t>(value));
        out = negative ? static_cast<std::int32_t>(0u - static_cast<std::uint32_t>(pattern))
                       : pattern;
        return true;
    }
    // The negative side reaches one further: -2147483648 is accepted, 2147483648 is not. The
    // 64-bit negation below can hold that magnitude.
    if (negative ? value > 0x80000000ull : value > 0x7FFFFFFFull)
        return false;
    out = negative ? static_cast<std::int32_t>(-static_cast<std::int64_t>(value))
                   : static_cast<std::int32_t>(value);
    return true;
}

} // namespace

std::int32_t StrToInt(const QString& text)
{
    std::int32_t v = 0;
    if (!convert(text, v))
        notAnInteger(text);
    return v;
}

std::int32_t StrToIntDef(const QString& text, std::int32_t fallback)
{
    std::int32_t v = 0;
    return convert(text, v) ? v : fallback;
}

QString IntToStr(std::int64_t value)
{
    return QString::number(value);
}

QString IntToHex(std::uint32_t value, int digits)
{
    return QStringLiteral("%1").arg(value, digits, 16, QLatin1Char('0')).toUpper();
}

QString FloatToStr(double value)
{
    if (std::isnan(value))
        return QStringLiteral("NAN");
    if (std::isinf(value))
        return value > 0 ? QStringLiteral("INF") : QStringLiteral("-INF");
    // Fifteen digits hide binary rounding noise: 0.1 + 0.2 gives 0.3.
    QString s = QString::number(value, 'g', 15);
    // Exponent in the usual short form: 1E20, 1.5E-7.
    const qsizetype e = s.indexOf(u'e');
    // Turns "1e-07" into "1E-7" and "1e+20" into "1E20".
    if (e >= 0) {
        QString mant = s.left(e);
        QString exp = s.mid(e + 1);
        const bool neg = exp.startsWith(u'-');
        if (exp.startsWith(u'-') || exp.startsWith(u'+'))
            exp.remove(0, 1);
        while (exp.size() > 1 && exp.startsWith(u'0'))
            exp.remove(0, 1);
        s = mant + QStringLiteral("E") + (neg ? QStringLiteral("-") : QString()) + exp;
    }
    // The user's decimal separator, looked up once: the polling loop formats numbers ten
    // times a second.
    static const QString sep = QLocale().decimalPoint();
    // QString::number writes a point in any locale, so the separator is exchanged last.
    if (sep != QStringLiteral("."))
        s.replace(u'.', sep);
    return s;
}

// 2.5 gives 2 and 3.5 gives 4. The value must be finite and fit 64 bits, as the cast is undefined
// otherwise.
std::int64_t RoundHalfEven(double value)
{
    // The default floating-point rounding mode is to nearest, ties to even.
    return static_cast<std::int64_t>(std::nearbyint(value));
}
