#include "RichTextReader.h"

#include <QColor>
#include <QFont>
#include <QHash>
#include <QList>
#include <QString>
#include <QTextBlock>
#include <QTextBlockFormat>
#include <QTextCharFormat>
#include <QTextCursor>
#include <QTextDocument>

#include <algorithm>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace {

// Bytes 0x80..0x9F of code page 1252; the five holes map to the same code point,
// as the system's own conversion does. 0xA0..0xFF equal Latin-1.
constexpr char16_t Cp1252High[32] = {
    0x20AC, 0x0081, 0x201A, 0x0192, 0x201E, 0x2026, 0x2020, 0x2021, 0x02C6, 0x2030, 0x0160,
    0x2039, 0x0152, 0x008D, 0x017D, 0x008F, 0x0090, 0x2018, 0x2019, 0x201C, 0x201D, 0x2022,
    0x2013, 0x2014, 0x02DC, 0x2122, 0x0161, 0x203A, 0x0153, 0x009D, 0x017E, 0x0178,
};

char16_t fromCp1252(unsigned char byte)
{
    if (byte >= 0x80 && byte <= 0x9F)
        return Cp1252High[byte - 0x80];
    return byte;
}

char toCp1252(char16_t c)
{
    if (c < 0x80 || (c >= 0xA0 && c <= 0xFF))
        return static_cast<char>(c);
    for (int i = 0; i < 32; ++i)
        if (Cp1252High[i] == c)
            return static_cast<char>(0x80 + i);
    return '?';
}

int hexValue(char c)
{
    if (c >= '0' && c <= '9')
        return c - '0';
    if (c >= 'a' && c <= 'f')
        return c - 'a' + 10;
    if (c >= 'A' && c <= 'F')
        return c - 'A' + 10;
    return -1;
}

bool isLetter(char c)
{
    return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z');
}

bool isDigit(char c)
{
    return c >= '0' && c <= '9';
}

// RTF sizes fonts in half-points; 12 points unless told otherwise. The upper
// bound is the largest size the format allows, and keeps layout sane.
constexpr int DefaultHalfPoints = 24;
constexpr int MaxHalfPoints = 3276;
// How many fallback characters a \uN may be followed by; real writers use 1 or 2.
constexpr int MaxUnicodeSkip = 16;
// Control words are at most 32 letters; longer runs are read but cut here.
constexpr std::size_t MaxWordLength = 32;

enum class Destination : std::uint8_t
{
    Text,
    FontTable,
    ColourTable,
    Skip
};

enum class Alignment : std::uint8_t
{
    Left,
    Centre,
    Right,
    Justify
};

// What a character looks like; compared to decide when a run of text ends.
struct CharState
{
    int font = -1; // none chosen: the document's default font (\deff)
    int halfPoints = DefaultHalfPoints;
    bool bold = false;
    int colour = 0; // index into the colour table; \cf0 is the format's default
    bool operator==(const CharState&) const = default;
};

// Everything a group saves on '{' and restores on '}'.
struct GroupState
{
    CharState chr;
    Alignment align = Alignment::Left;
    int unicodeSkip = 1;
    Destination dest = Destination::Text;
};

// Groups whose text is never shown. Honoured only as the first word of a group
// inside the document group, where the format puts destinations.
bool isHiddenDestination(std::string_view word)
{
    static constexpr std::string_view Hidden[] = {
        "author",
        "buptim",
        "colorschememapping",
        "comment",
        "creatim",
        "datastore",
        "doccomm",
        "filetbl",
        "fldinst",
        "footer",
        "footerf",
        "footerl",
        "footerr",
        "footnote",
        "generator",
        "header",
        "headerf",
        "headerl",
        "headerr",
        "info",
        "keywords",
        "latentstyles",
        "listoverridetable",
        "listtable",
        "object",
        "operator",
        "pict",
        "pntext",
        "pntxta",
        "pntxtb",
        "printim",
        "private",
        "revtbl",
        "revtim",
        "rsidtbl",
        "stylesheet",
        "subject",
        "tc",
        "themedata",
        "title",
        "txe",
        "xe",
        "xmlnstbl",
    };
    return std::find(std::begin(Hidden), std::end(Hidden), word) != std::end(Hidden);
}

class RichTextReader
{
public:
    RichTextReader(QTextDocument& doc, const QByteArray& rtf)
        : m_cursor(&doc), m_data(rtf.constData()), m_size(rtf.size())
    {
    }

    void run()
    {
        m_cursor.beginEditBlock();
        while (m_pos < m_size) {
            const char c = m_data[m_pos++];
            switch (c) {
            case '{':
                openGroup();
                break;
            case '}':
                closeGroup();
                break;
            case '\\':
                readControl();
                break;
            case '\r':
            case '\n':
                break; // line breaks in the source are not text
            default:
                m_firstInGroup = false;
                if (consumeSkip())
                    break;
                if (c == '\t')
                    emitChar(u'\t');
                else if (static_cast<unsigned char>(c) >= 0x20 && c != 0x7F)
                    emitChar(fromCp1252(static_cast<unsigned char>(c)));
                break;
            }
        }
        finish();
        m_cursor.endEditBlock();
    }

private:
    // --- groups -------------------------------------------------------------

    void openGroup()
    {
        m_skip = 0;
        m_stack.push_back(m_state);
        m_firstInGroup = true;
    }

    void closeGroup()
    {
        m_skip = 0;
        m_firstInGroup = false;
        if (m_stack.empty())
            return; // a stray '}' closes nothing
        if (m_state.dest == Destination::FontTable)
            commitFont(); // an entry that lacks its ';'
        m_state = m_stack.back();
        m_stack.pop_back();
    }

    // Destinations other than the document itself live in nested groups.
    bool insideDocumentGroup() const { return m_stack.size() >= 2; }

    // --- control words and symbols -----------------------------------------

    void readControl()
    {
        if (m_pos >= m_size)
            return; // a lone '\' at the very end
        const char c = m_data[m_pos];
        if (isLetter(c)) {
            readWord();
            return;
        }
        ++m_pos;
        if (c == '\'') {
            readHexEscape();
            return;
        }
        if (c == '*') {
            // Keeps m_firstInGroup: the destination word follows.
            if (!consumeSkip() && insideDocumentGroup())
                m_state.dest = Destination::Skip;
            return;
        }
        m_firstInGroup = false;
        if (consumeSkip())
            return;
        switch (c) {
        case '\\':
        case '{':
        case '}':
            emitChar(static_cast<char16_t>(c));
            break;
        case '~':
            emitChar(u'\u00A0'); // non-breaking space
            break;
        case '-':
            emitChar(u'\u00AD'); // optional hyphen
            break;
        case '_':
            emitChar(u'\u2011'); // non-breaking hyphen
            break;
        case '\r':
        case '\n':
            newParagraph(); // a backslash before a line break means \par
            break;
        default:
            break; // control symbols we do not know
        }
    }

    void readHexEscape()
    {
        m_firstInGroup = false;
        int value = 0;
        int digits = 0;
        while (digits < 2 && m_pos < m_size) {
            const int d = hexValue(m_data[m_pos]);
            if (d < 0)
                break;
            value = value * 16 + d;
            ++digits;
            ++m_pos;
        }
        if (consumeSkip())
            return;
        if (digits == 2)
            emitChar(fromCp1252(static_cast<unsigned char>(value)));
        // An escape cut short shows nothing.
    }

    void readWord()
    {
        std::string word;
        while (m_pos < m_size && isLetter(m_data[m_pos])) {
            if (word.size() < MaxWordLength)
                word.push_back(m_data[m_pos]);
            ++m_pos;
        }
        std::optional<int> param;
        const bool negative =
            m_pos + 1 < m_size && m_data[m_pos] == '-' && isDigit(m_data[m_pos + 1]);
        if (negative)
            ++m_pos;
        if (m_pos < m_size && isDigit(m_data[m_pos])) {
            // Every digit belongs to the word; the value saturates instead of overflowing.
            std::int64_t value = 0;
            while (m_pos < m_size && isDigit(m_data[m_pos])) {
                value = std::min<std::int64_t>(value * 10 + (m_data[m_pos] - '0'), INT32_MAX);
                ++m_pos;
            }
            param = static_cast<int>(negative ? -value : value);
        }
        if (m_pos < m_size && m_data[m_pos] == ' ')
            ++m_pos; // the delimiting space is part of the control word

        const bool first = m_firstInGroup;
        m_firstInGroup = false;
        if (word == "bin") {
            // Raw bytes follow; they must never be read as markup.
            const qsizetype count = std::max(0, param.value_or(0));
            m_pos += std::min(count, m_size - m_pos);
            consumeSkip();
            return;
        }
        if (consumeSkip())
            return;
        handleWord(word, param, first);
    }

    void handleWord(std::string_view word, std::optional<int> param, bool first)
    {
        if (m_state.dest == Destination::Skip)
            return;
        if (first) {
            if (word == "fonttbl") {
                m_state.dest = Destination::FontTable;
                m_fontName.clear();
                return;
            }
            if (word == "colortbl") {
                m_state.dest = Destination::ColourTable;
                m_colourSet = false;
                m_red = m_green = m_blue = 0;
                return;
            }
            if (insideDocumentGroup() && isHiddenDestination(word)) {
                m_state.dest = Destination::Skip;
                return;
            }
        }
        if (m_state.dest == Destination::ColourTable) {
            const int component = std::clamp(param.value_or(0), 0, 255);
            if (word == "red")
                m_red = component;
            else if (word == "green")
                m_green = component;
            else if (word == "blue")
                m_blue = component;
            else
                return;
            m_colourSet = true;
            return;
        }
        if (m_state.dest == Destination::FontTable && word == "f") {
            m_fontNumber = param.value_or(0);
            return;
        }

        CharState& chr = m_state.chr;
        if (word == "b") {
            chr.bold = param.value_or(1) != 0;
        } else if (word == "fs") {
            const int size = param.value_or(DefaultHalfPoints);
            chr.halfPoints = size > 0 ? std::min(size, MaxHalfPoints) : DefaultHalfPoints;
        } else if (word == "cf") {
            chr.colour = param.value_or(0);
        } else if (word == "f") {
            chr.font = param.value_or(0);
        } else if (word == "deff") {
            m_defaultFont = param.value_or(0);
        } else if (word == "plain") {
            chr = CharState{};
        } else if (word == "pard") {
            m_state.align = Alignment::Left;
        } else if (word == "ql") {
            m_state.align = Alignment::Left;
        } else if (word == "qc") {
            m_state.align = Alignment::Centre;
        } else if (word == "qr") {
            m_state.align = Alignment::Right;
        } else if (word == "qj") {
            m_state.align = Alignment::Justify;
        } else if (word == "par") {
            newParagraph();
        } else if (word == "line") {
            emitChar(u'\u2028'); // a line break inside the paragraph
        } else if (word == "tab") {
            emitChar(u'\t');
        } else if (word == "emdash") {
            emitChar(u'\u2014');
        } else if (word == "endash") {
            emitChar(u'\u2013');
        } else if (word == "bullet") {
            emitChar(u'\u2022');
        } else if (word == "lquote") {
            emitChar(u'\u2018');
        } else if (word == "rquote") {
            emitChar(u'\u2019');
        } else if (word == "ldblquote") {
            emitChar(u'\u201C');
        } else if (word == "rdblquote") {
            emitChar(u'\u201D');
        } else if (word == "uc") {
            m_state.unicodeSkip = std::clamp(param.value_or(1), 0, MaxUnicodeSkip);
        } else if (word == "u") {
            // A signed 16-bit value; negative numbers stand for code units above 0x7FFF.
            const int value = param.value_or(0);
            if (value >= -32768 && value <= 65535)
                emitChar(static_cast<char16_t>(value < 0 ? value + 65536 : value));
            else
                emitChar(u'\uFFFD');
            m_skip = m_state.unicodeSkip; // the fallback characters of older readers
        }
        // Every other word is not ours to know; it and its parameter are gone.
    }

    // Counts one fallback character after \uN; true when this one is skipped.
    bool consumeSkip()
    {
        if (m_skip <= 0)
            return false;
        --m_skip;
        return true;
    }

    // --- output ---------------------------------------------------------------

    void emitChar(char16_t c)
    {
        switch (m_state.dest) {
        case Destination::Text:
            emitText(c);
            break;
        case Destination::FontTable:
            if (c == u';')
                commitFont();
            else
                m_fontName.append(QChar(c));
            break;
        case Destination::ColourTable:
            if (c == u';') {
                // An entry with no component is "auto": the default text colour.
                m_colours.push_back(m_colourSet
                                        ? std::optional<QColor>(QColor(m_red, m_green, m_blue))
                                        : std::nullopt);
                m_colourSet = false;
                m_red = m_green = m_blue = 0;
            }
            break;
        case Destination::Skip:
            break;
        }
    }

    // Surrogate halves come from separate \uN words; a half without its partner
    // is shown as the replacement character rather than as broken text.
    void emitText(char16_t c)
    {
        if (m_highSurrogate) {
            const char16_t high = *m_highSurrogate;
            m_highSurrogate.reset();
            if (QChar::isLowSurrogate(c)) {
                appendText(high);
                appendText(c);
                return;
            }
            appendText(u'\uFFFD');
        }
        if (QChar::isHighSurrogate(c))
            m_highSurrogate = c;
        else if (QChar::isLowSurrogate(c))
            appendText(u'\uFFFD');
        else
            appendText(c);
    }

    void appendText(char16_t c)
    {
        if (!m_pending.isEmpty() && !(m_pendingState == m_state.chr))
            flush();
        if (m_pending.isEmpty())
            m_pendingState = m_state.chr;
        m_pending.append(QChar(c));
    }

    void dropHalfSurrogate()
    {
        if (m_highSurrogate) {
            m_highSurrogate.reset();
            appendText(u'\uFFFD');
        }
    }

    void flush()
    {
        if (m_pending.isEmpty())
            return;
        m_cursor.insertText(m_pending, charFormat(m_pendingState));
        m_pending.clear();
    }

    void newParagraph()
    {
        if (m_state.dest != Destination::Text)
            return;
        dropHalfSurrogate();
        flush();
        const QTextCharFormat format = charFormat(m_state.chr);
        endParagraph(format);
        m_cursor.insertBlock(QTextBlockFormat(), format);
    }

    // Gives the paragraph being ended its alignment; an empty paragraph takes the
    // size of the text in effect, so blank lines are as tall as their neighbours.
    void endParagraph(const QTextCharFormat& format)
    {
        QTextBlockFormat block;
        switch (m_state.align) {
        case Alignment::Left:
            block.setAlignment(Qt::AlignLeft);
            break;
        case Alignment::Centre:
            block.setAlignment(Qt::AlignHCenter);
            break;
        case Alignment::Right:
            block.setAlignment(Qt::AlignRight);
            break;
        case Alignment::Justify:
            block.setAlignment(Qt::AlignJustify);
            break;
        }
        m_cursor.setBlockFormat(block);
        if (m_cursor.block().length() <= 1)
            m_cursor.setBlockCharFormat(format);
    }

    void finish()
    {
        dropHalfSurrogate();
        flush();
        endParagraph(charFormat(m_state.chr));
    }

    void commitFont()
    {
        const QString name = m_fontName.trimmed();
        m_fontName.clear();
        if (!name.isEmpty())
            m_fonts.insert(m_fontNumber, name);
    }

    QTextCharFormat charFormat(const CharState& chr) const
    {
        QTextCharFormat format;
        // A font number the table lacks reads as the default font.
        auto font = m_fonts.constFind(chr.font);
        if (font == m_fonts.constEnd())
            font = m_fonts.constFind(m_defaultFont);
        if (font != m_fonts.constEnd())
            format.setFontFamilies(QStringList{*font});
        format.setFontPointSize(chr.halfPoints / 2.0);
        format.setFontWeight(chr.bold ? QFont::Bold : QFont::Normal);
        if (chr.colour >= 0 && static_cast<std::size_t>(chr.colour) < m_colours.size() &&
            m_colours[chr.colour])
            format.setForeground(*m_colours[chr.colour]);
        return format;
    }

    QTextCursor m_cursor;
    const char* m_data;
    qsizetype m_size;
    qsizetype m_pos = 0;

    GroupState m_state;
    std::vector<GroupState> m_stack;
    bool m_firstInGroup = false;
    int m_skip = 0; // fallback characters still to skip after \uN

    QHash<int, QString> m_fonts;
    int m_defaultFont = 0;
    int m_fontNumber = 0;
    QString m_fontName;

    std::vector<std::optional<QColor>> m_colours;
    bool m_colourSet = false;
    int m_red = 0;
    int m_green = 0;
    int m_blue = 0;

    QString m_pending;
    CharState m_pendingState;
    std::optional<char16_t> m_highSurrogate;
};

} // namespace

void LoadRichText(QTextDocument& doc, const QByteArray& rtf)
{
    // Loading is not an edit: nothing to undo afterwards, and a box showing the
    // document lays it out once instead of after every run of text.
    const bool undo = doc.isUndoRedoEnabled();
    doc.setUndoRedoEnabled(false);
    doc.clear();
    RichTextReader(doc, rtf).run();
    doc.setUndoRedoEnabled(undo);
}

QByteArray RichTextName(const QString& name)
{
    QByteArray out;
    out.reserve(name.size());
    for (QChar ch : name) {
        const char16_t c = ch.unicode();
        if (c == u'\\' || c == u'{' || c == u'}')
            out += '\\';
        out += toCp1252(c);
    }
    return out;
}
