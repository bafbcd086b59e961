#pragma once
// Turning fuzz bytes into the values the checks need.

#include <QString>
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <string>

// Reads bytes from the front of an input; past its end every read gives zeros.
class FuzzInput
{
public:
    FuzzInput(const std::uint8_t* data, std::size_t size) : m_data(data), m_size(size) {}

    bool empty() const { return m_pos >= m_size; }
    std::uint8_t byte() { return m_pos < m_size ? m_data[m_pos++] : 0; }
    std::uint64_t u64()
    {
        std::uint64_t v = 0;
        for (int i = 0; i < 8; ++i)
            v = (v << 8) | byte();
        return v;
    }
    // The rest of the input as text: Latin-1 bytes, or (with wide) UTF-16 code units of any
    // value, lone surrogates included.
    QString text(bool wide)
    {
        const auto* rest = m_data + m_pos;
        const std::size_t n = m_size - m_pos;
        m_pos = m_size;
        if (!wide)
            return QString::fromLatin1(reinterpret_cast<const char*>(rest), qsizetype(n));
        QString s;
        for (std::size_t i = 0; i + 1 < n; i += 2)
            s.append(QChar(char16_t(rest[i] | (rest[i + 1] << 8))));
        return s;
    }

private:
    const std::uint8_t* m_data;
    std::size_t m_size;
    std::size_t m_pos = 0;
};

// A text as C-escaped UTF-16 for a failure report.
inline std::string quoted(const QString& s)
{
    std::string out = "\"";
    for (const QChar c : s) {
        const char16_t u = c.unicode();
        if (u >= 0x20 && u < 0x7F && u != '"' && u != '\\') {
            out += char(u);
        } else {
            char buf[16];
            std::snprintf(buf, sizeof buf, "\\u%04X", unsigned(u));
            out += buf;
        }
    }
    return out + "\"";
}
