// The help window's rich-text reader on arbitrary bytes, and the names written into its text.
#include <QAbstractTextDocumentLayout>
#include <QTextBlock>
#include <QTextDocument>
#include <QTextEdit>
#include <cmath>
#include <memory>

#include "FuzzChecks.h"
#include "FuzzInput.h"
#include "HelpForm.h"
#include "RichTextReader.h"
#include "SupportTexts.h"

namespace {

// A surrogate half without its partner: a broken character.
std::string brokenCharacter(const QString& text)
{
    for (qsizetype i = 0; i < text.size(); ++i) {
        const QChar c = text[i];
        if (c.isHighSurrogate() && i + 1 < text.size() && text[i + 1].isLowSurrogate()) {
            ++i;
            continue;
        }
        if (c.isSurrogate())
            return "a lone surrogate half at " + std::to_string(i) + " in " + quoted(text);
    }
    return {};
}

// Loads rtf into a document that held text of its own and could undo it: afterwards the
// document holds the rich text only, nothing is left to undo, undo is still on, no character
// is broken, and loading the same bytes into a fresh document gives the same text.
std::string loadAndCheck(QTextDocument& doc, const QByteArray& rtf)
{
    doc.setUndoRedoEnabled(true);
    doc.setPlainText(QStringLiteral("what the document held before"));
    LoadRichText(doc, rtf);
    if (doc.isUndoAvailable() || doc.isRedoAvailable())
        return "the load left something to undo or redo";
    if (!doc.isUndoRedoEnabled())
        return "the load turned undo off";
    const QString text = doc.toRawText();
    if (std::string broken = brokenCharacter(text); !broken.empty())
        return broken;
    QTextDocument fresh;
    LoadRichText(fresh, rtf);
    if (fresh.toRawText() != text)
        return "the text depends on what the document held before: " + quoted(text) + " vs " +
               quoted(fresh.toRawText());
    return {};
}

// The code page's characters 0x80..0x9F, written out here apart from the reader's own table.
constexpr char16_t Windows1252[32] = {
    0x20AC, 0x0081, 0x201A, 0x0192, 0x201E, 0x2026, 0x2020, 0x2021, 0x02C6, 0x2030, 0x0160,
    0x2039, 0x0152, 0x008D, 0x017D, 0x008F, 0x0090, 0x2018, 0x2019, 0x201C, 0x201D, 0x2022,
    0x2013, 0x2014, 0x02DC, 0x2122, 0x0161, 0x203A, 0x0153, 0x009D, 0x017E, 0x0178,
};

// A name as the help text shows it: characters of the code page as they are, others as "?".
// Control characters other than the tab are not text in rich text and are not shown.
QString asShown(const QString& name)
{
    QString out;
    for (const QChar c : name) {
        const char16_t u = c.unicode();
        if (u == u'\t' || (u >= 0x20 && u < 0x7F) || (u >= 0xA0 && u <= 0xFF))
            out += c;
        else if (u < 0x20 || u == 0x7F)
            continue;
        else if (std::find(std::begin(Windows1252), std::end(Windows1252), u) !=
                 std::end(Windows1252))
            out += c;
        else
            out += u'?';
    }
    return out;
}

} // namespace

std::string checkRichText(const std::uint8_t* data, std::size_t size)
{
    QTextDocument doc;
    return loadAndCheck(doc, QByteArray(reinterpret_cast<const char*>(data), qsizetype(size)));
}

std::string checkRichTextLayout(const std::uint8_t* data, std::size_t size)
{
    // The help window's text box at its built size (305 x 73, scroll bar always on), shown so
    // that the document is laid out at the box's width as the user sees it.
    auto box = std::make_unique<QTextEdit>();
    box->setReadOnly(true);
    box->setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOn);
    box->resize(305, 73);
    box->show();
    QTextDocument& doc = *box->document();
    if (std::string failure =
            loadAndCheck(doc, QByteArray(reinterpret_cast<const char*>(data), qsizetype(size)));
        !failure.empty())
        return failure;
    box->moveCursor(QTextCursor::End);
    // A glyph wider than the box cannot wrap, so only the height says the text was laid out.
    const QSizeF laidOut = doc.documentLayout()->documentSize();
    if (!std::isfinite(laidOut.width()) || !std::isfinite(laidOut.height()) ||
        laidOut.height() <= 0)
        return "laid out as " + std::to_string(laidOut.width()) + " x " +
               std::to_string(laidOut.height());
    return {};
}

std::string checkHelpTextNames(const std::uint8_t* data, std::size_t size)
{
    FuzzInput in(data, size);
    const std::uint8_t options = in.byte();
    const std::size_t split = in.byte();
    const QString both = in.text(true);
    const QString company = both.left(qsizetype(split));
    const QString card = both.mid(qsizetype(split));
    const bool series = options & 1, multiPort = options & 2, cardList = options & 4;

    QTextDocument doc;
    LoadRichText(doc, HelpText(company, card, series, multiPort, cardList));
    const QString shownCard = asShown(card);
    const QString title =
        asShown(company) + " " + shownCard + (series ? " Series" : "") + " Settings Program";
    if (doc.firstBlock().text() != title)
        return "title " + quoted(doc.firstBlock().text()) + ", expected " + quoted(title);
    if (cardList) {
        const QString list = "To see a list of " + shownCard +
                             " cards installed, click \"Display " + shownCard +
                             " Cards Installed\" under the File menu.";
        bool found = false;
        for (QTextBlock b = doc.firstBlock(); b.isValid() && !found; b = b.next())
            found = b.text() == list;
        if (!found)
            return "no paragraph " + quoted(list) + " in " + quoted(doc.toRawText());
    }
    return {};
}
