/*
 * Checks the RTF reader by loading markup into a QTextDocument with LoadRichText and reading the
 * result back as paragraphs, as one raw string or as the format of a single run. The help text is
 * built piece by piece and compared paragraph by paragraph, then run by run for colour, size,
 * weight and font. Short hand-made snippets cover the font and colour tables, character decoding,
 * broken input and out-of-range font sizes. The helpers depend on how QTextDocument splits text: a
 * block is a paragraph, and a fragment is a stretch of one format inside it.
 */
#include <QColor>
#include <QTextBlock>
#include <QTextCharFormat>
#include <QTextDocument>
#include <QTextFragment>
#include <gtest/gtest.h>

#include <optional>
#include <vector>

#include "RichTextReader.h"

namespace {

// Breaks up the markup only. The reader drops a bare CR or LF, so paragraphs in the help text come
// from \par alone.
const char* const CrLf = "\r\n";

// The Settings program's help text: CompanyName "Tavix", CardName "KX-ENC8",
// a series card, no MultiPort note, no card list.
QByteArray helpText(bool multiPort)
{
    QByteArray t;
    // The colour table has no leading ';', so entry 0 is the dark grey itself and \cf0 selects it,
    // not an automatic colour. \fs counts half points: \fs32 is 16 pt.
    t += "{\\rtf1\\ansi\\ansicpg1252\\deff0\\deflang1033{\\fonttbl{\\f0\\fswiss\\fprq2\\fcharset0 "
         "Verdana;}}{\\colortbl\\red64\\green64\\blue64;\\red255\\green255\\blue64;"
         "\\red64\\green64\\blue255;\\red255\\green64\\blue64;}"
         "\\viewkind4\\uc1\\pard\\f0\\fs32\\cf0";
    t += CrLf;
    // Bold ends with this group's brace, while the \fs24 after it stands outside and sets 12 pt
    // for the text that follows.
    t += "{\\b ";
    t += "Tavix";
    t += " ";
    t += "KX-ENC8";
    t += " Series";
    t += " Settings Program}\\par\\par\\fs24";
    t += CrLf;
    t +=
        "This program will help you configure the option jumpers and settings associated with this "
        "product. You should have the product in-hand when first using this program.\\par\\par";
    t += CrLf;
    // The closing brace restores dark grey and regular weight, and the space after it is text. The
    // rest of the sentence is therefore a run of its own that begins with a space.
    t += "{\\cf1\\fs24\\b Yellow circles} provide information on configuring jumpers and "
         "switches.\\par\\par";
    t += CrLf;
    t += "{\\cf2\\fs24\\b Blue circles} are informational only. They provide information on "
         "standard and optional features of the product family.\\par\\par";
    t += CrLf;
    t += "{\\cf3\\fs24\\b Red circles} handle calibration and types of configuration that require "
         "actually controlling the hardware device. Run this settings program again once the card "
         "is installed. ";
    // The inner groups change only the colour. Their runs are not bold, unlike the circle names
    // that open the paragraphs.
    t += "Repeat the {\\cf1 setup circles} (using the same settings) to configure this program, "
         "then perform the {\\cf3 calibration circles}.\\par\\par";
    t += CrLf;
    t += "Mouse over the highlight circles to see configuration or information popups for {\\cf1 "
         "setup}, {\\cf2 features}, and {\\cf3 calibration}. Click a highlight circle to make its "
         "popup remain on-screen. ";
    t += "You can have all or as many of these popups onscreen at the same time as you "
         "desire.\\par\\par";
    t += CrLf;
    if (multiPort) {
        // Two spaces follow \emdash on purpose: the first ends the control word and is swallowed,
        // the second is the visible space after the dash.
        t += "{\\fs32\\b Note:} Make sure to set the jumpers for each option group \\emdash  the "
             "configuration options for each port are handled identically; ";
        t += "this program only shows the setup once, but you need to perform this setup for each "
             "group of options on your device.\\par\\par";
        t += CrLf;
    }
    t += "}";
    return t;
}

// Block texts exactly as stored (no conversion of special spaces), one per paragraph.
std::vector<QString> paragraphs(const QTextDocument& doc)
{
    std::vector<QString> out;
    for (QTextBlock b = doc.begin(); b != doc.end(); b = b.next())
        out.push_back(b.text());
    return out;
}

// Joins paragraphs with '\n' and leaves a \line break as U+2028, so the two stay distinguishable.
// QTextDocument::toPlainText would turn both into '\n' and a no-break space into a plain one.
QString rawText(const QTextDocument& doc)
{
    QStringList parts;
    for (const QString& p : paragraphs(doc))
        parts << p;
    return parts.join(u'\n');
}

// The format of the run holding exactly this text.
std::optional<QTextCharFormat> formatOf(const QTextDocument& doc, const QString& text)
{
    // Compares whole fragments, so a match also proves where the run starts and ends. If
    // neighbouring text has the same format, Qt merges it into one fragment and the lookup finds
    // nothing. With repeated texts the first match in document order wins.
    for (QTextBlock b = doc.begin(); b != doc.end(); b = b.next())
        for (auto it = b.begin(); !it.atEnd(); ++it)
            if (it.fragment().text() == text)
                return it.fragment().charFormat();
    return std::nullopt;
}

struct Look
{
    QColor colour;
    double points;
    bool bold;
};

// Expects Verdana, so it suits only documents made from helpText. The ASSERT leaves just this
// function when the run is absent; the calling test goes on to its next check.
void expectLook(const QTextDocument& doc, const QString& text, const Look& look)
{
    SCOPED_TRACE(text.toStdString());
    const auto f = formatOf(doc, text);
    ASSERT_TRUE(f.has_value()) << "no run with exactly this text";
    EXPECT_EQ(f->foreground().color(), look.colour);
    EXPECT_DOUBLE_EQ(f->fontPointSize(), look.points);
    EXPECT_EQ(f->fontWeight() == QFont::Bold, look.bold);
    EXPECT_EQ(f->fontFamilies().toStringList(), QStringList{"Verdana"});
}

// Same values and order as entries 0 to 3 of the colour table in helpText; change them together.
const QColor DarkGrey(64, 64, 64);
const QColor Yellow(255, 255, 64);
const QColor Blue(64, 64, 255);
const QColor Red(255, 64, 64);

TEST(RichText, HelpTextOfSettingsRendersTitleCirclesAndParagraphs)
{
    QTextDocument doc;
    // Old content proves that loading replaces the document instead of appending to it.
    doc.setPlainText("left over from before");
    LoadRichText(doc, helpText(false));

    // Twelve \par words give thirteen paragraphs. A pair between two texts leaves one empty
    // paragraph, and the pair at the end leaves two: the one between the words and the one opened
    // by the last.
    const std::vector<QString> expected = {
        "Tavix KX-ENC8 Series Settings Program",
        "",
        "This program will help you configure the option jumpers and settings associated with this "
        "product. You should have the product in-hand when first using this program.",
        "",
        "Yellow circles provide information on configuring jumpers and switches.",
        "",
        "Blue circles are informational only. They provide information on standard and optional "
        "features of the product family.",
        "",
        "Red circles handle calibration and types of configuration that require actually "
        "controlling the hardware device. Run this settings program again once the card is "
        "installed. Repeat the setup circles (using the same settings) to configure this program, "
        "then perform the calibration circles.",
        "",
        "Mouse over the highlight circles to see configuration or information popups for setup, "
        "features, and calibration. Click a highlight circle to make its popup remain on-screen. "
        "You can have all or as many of these popups onscreen at the same time as you desire.",
        "",
        "",
    };
    EXPECT_EQ(paragraphs(doc), expected);
    EXPECT_FALSE(doc.isUndoAvailable()) << "undo would take the help text away again";

    expectLook(doc, "Tavix KX-ENC8 Series Settings Program", {DarkGrey, 16, true});
    expectLook(doc, "Yellow circles", {Yellow, 12, true});
    expectLook(doc, "Blue circles", {Blue, 12, true});
    expectLook(doc, "Red circles", {Red, 12, true});
    expectLook(doc, " provide information on configuring jumpers and switches.",
               {DarkGrey, 12, false});
    expectLook(doc, "setup circles", {Yellow, 12, false});
    expectLook(doc, "calibration circles", {Red, 12, false});
    expectLook(doc, "features", {Blue, 12, false});
}

TEST(RichText, MultiPortNoteRendersEmDashAndTheSpaceAfterItsDelimiter)
{
    QTextDocument doc;
    LoadRichText(doc, helpText(true));
    const std::vector<QString> p = paragraphs(doc);
    // Guards the index below: size() is unsigned, so subtracting 3 from a smaller count would wrap
    // around.
    ASSERT_GE(p.size(), 3u);
    // The note also ends in \par\par, so two empty paragraphs follow it and its text is third from
    // the end.
    EXPECT_EQ(
        p[p.size() - 3],
        QString::fromUtf16(u"Note: Make sure to set the jumpers for each option group \u2014 the "
                           u"configuration options for each port are handled identically; this "
                           u"program only shows the setup once, but you need to perform this "
                           u"setup for each group of options on your device."));
    expectLook(doc, "Note:", {DarkGrey, 16, true});
}

TEST(RichText, TablesResolveFontsAndAutoColour)
{
    // \f1 holds a nested \panose group whose content must stay out of the name "Tahoma". The
    // colour table starts with ';', which makes entry 0 empty and moves red to entry 1, the
    // reverse of the help text's table.
    QTextDocument doc;
    // The last entry of the font table lacks its ';': the closing brace ends it.
    LoadRichText(doc, "{\\rtf1\\deff1{\\fonttbl{\\f0 Courier New;}{\\f1\\fnil{\\*\\panose "
                      "0}Tahoma;}{\\f2 Arial}}{\\colortbl;\\red255\\green0\\blue0;}{\\cf1 "
                      "red}{\\cf0 auto}{\\f0 mono}{\\f7 unknown}{\\f2 sans}}");
    const auto red = formatOf(doc, "red");
    const auto autoColour = formatOf(doc, "auto");
    const auto mono = formatOf(doc, "mono");
    const auto unknown = formatOf(doc, "unknown");
    const auto sans = formatOf(doc, "sans");
    // Must come before the checks below, which dereference the optionals.
    ASSERT_TRUE(red && autoColour && mono && unknown && sans);
    EXPECT_EQ(red->foreground().color(), QColor(255, 0, 0));
    EXPECT_EQ(autoColour->foreground().style(), Qt::NoBrush)
        << "an empty colour entry is the default colour";
    EXPECT_EQ(red->fontFamilies().toStringList(), QStringList{"Tahoma"})
        << "\\deff1 is the default font";
    EXPECT_EQ(mono->fontFamilies().toStringList(), QStringList{"Courier New"});
    // \f7 is not in the font table, so the run falls back to the \deff1 font.
    EXPECT_EQ(unknown->fontFamilies().toStringList(), QStringList{"Tahoma"});
    EXPECT_EQ(sans->fontFamilies().toStringList(), QStringList{"Arial"})
        << "an entry without its ';'";
}

struct TextCase
{
    const char* name;
    // A QByteArray carries its length, so a case can contain zero bytes.
    QByteArray rtf;
    QString text;
};

// Decoding of escapes, symbols and Unicode, and the paths through malformed
// input: each must terminate, keep what it can, and show nothing of the markup.
TEST(RichText, DecodesAndSurvivesMalformedInput)
{
    // Opens 100000 groups and closes none. A reader that called itself once per brace could
    // exhaust the stack here.
    const QByteArray deep = QByteArray(100000, '{') + "deep";
    // The literal is split after \xff because the 'b' would otherwise be read as another hex
    // digit. \bin3 skips the three bytes after its delimiting space, "{}\", so the 'c' is plain
    // text and no group or control word begins there.
    static const char Binaryish[] = "{\\rtf1 a\0\x01\x02\x7f\x1f\xff"
                                    "b\\bin3 {}\\c}";
    // Explicit length: the zero byte inside is kept and only the terminator is dropped.
    // Construction from a plain pointer would stop at the first zero.
    const QByteArray binaryish(Binaryish, sizeof Binaryish - 1);
    const TextCase cases[] = {
        {"cp1252 escapes", "{\\rtf1 \\'93quoted\\'94 caf\\'e9 \\'80 \\'A0}",
         QString::fromUtf16(u"\u201Cquoted\u201D caf\u00E9 \u20AC \u00A0")},
        {"raw high bytes are cp1252",
         "{\\rtf1 \x93"
         "x\x94}",
         QString::fromUtf16(u"\u201Cx\u201D")},
        {"control symbols", "{\\rtf1 \\\\ \\{ \\} a\\~b c\\-d e\\_f\\|}",
         QString::fromUtf16(u"\\ { } a\u00A0b c\u00ADd e\u2011f")},
        {"typographic words", "{\\rtf1 \\endash\\bullet\\lquote x\\rquote\\ldblquote y\\rdblquote}",
         QString::fromUtf16(u"\u2013\u2022\u2018x\u2019\u201Cy\u201D")},
        {"tab and line", "{\\rtf1 a\\tab b\\line c}", QString::fromUtf16(u"a\tb\u2028c")},
        {"unicode skips one fallback", "{\\rtf1 \\u8364?x}", QString::fromUtf16(u"\u20ACx")},
        {"unicode negative", "{\\rtf1 \\u-3? }", QString::fromUtf16(u"\uFFFD ")},
        {"uc2 skips two escapes", "{\\rtf1\\uc2 \\u8212\\'97\\'97x}",
         QString::fromUtf16(u"\u2014x")},
        {"uc0 skips nothing", "{\\rtf1\\uc0 \\u8212-x}", QString::fromUtf16(u"\u2014-x")},
        {"skip ends at a group", "{\\rtf1 {\\uc3\\u8212}x}", QString::fromUtf16(u"\u2014x")},
        {"surrogate pair", "{\\rtf1 \\u-10179?\\u-8704?}", QString::fromUtf16(u"\U0001F600")},
        {"lone surrogate", "{\\rtf1 \\u-10179?x}", QString::fromUtf16(u"\uFFFDx")},
        {"CR LF are not text", "{\\rtf1 a\r\nb\rc\nd}", "abcd"},
        {"backslash newline is a paragraph", "{\\rtf1 a\\\nb}", "a\nb"},
        {"unknown word with negative parameter", "{\\rtf1 \\xyzzy-15 word}", "word"},
        {"minus without digits is text", "{\\rtf1 \\b- x}", "- x"},
        {"huge parameter",
         "{\\rtf1 \\fs99999999999999999999 big\\cf99999999999 c\\f-99999999999 f}", "bigcf"},
        {"hidden and starred destinations",
         "{\\rtf1 {\\*\\unknown hidden}{\\stylesheet{\\s0 hidden;}}"
         "{\\info{\\title hidden}}{\\*\\fldinst x}{\\fldrslt shown}}",
         "shown"},
        {"destination word not first in group", "{\\rtf1 {\\b\\info bold}}", "bold"},
        {"no document group", "plain text", "plain text"},
        {"unclosed groups", "{\\rtf1{\\b bold{\\i more", "boldmore"},
        {"stray braces", "}}{\\rtf1 text}}}", "text"},
        {"truncated backslash", "{\\rtf1 text\\", "text"},
        {"truncated word", "{\\rtf1 text\\b", "text"},
        {"truncated escape one digit", "{\\rtf1 text\\'4", "text"},
        {"truncated escape no digit", "{\\rtf1 text\\'", "text"},
        {"escape with bad digits", "{\\rtf1 a\\'zzb}", "azzb"},
        {"deep nesting", deep, "deep"},
        {"binary-ish bytes and \\bin", binaryish, QString::fromUtf16(u"a\u00FFbc")},
        {"\\bin longer than the input", "{\\rtf1 a\\bin99999999 bcd", "a"},
        {"empty", "", ""},
    };
    for (const TextCase& c : cases) {
        SCOPED_TRACE(c.name);
        QTextDocument doc;
        LoadRichText(doc, c.rtf);
        // Compares the raw text, since several cases differ only in characters such as U+00A0 or
        // U+2028.
        EXPECT_EQ(rawText(doc), c.text);
    }
}

TEST(RichText, HugeFontSizeIsClampedAndBadSizeFallsBackToDefault)
{
    QTextDocument doc;
    // The \par words keep the runs in separate blocks. "neg" and "zero" end up with the same size,
    // so side by side they could merge into one fragment and formatOf would find neither.
    LoadRichText(doc, "{\\rtf1{\\fs99999999999 big}\\par{\\fs-4 neg}\\par{\\fs0 zero}}");
    const auto big = formatOf(doc, "big");
    const auto neg = formatOf(doc, "neg");
    const auto zero = formatOf(doc, "zero");
    ASSERT_TRUE(big && neg && zero);
    // The upper limit is 1638 pt, which is \fs3276. Zero and negative sizes are not clamped to a
    // minimum but take the 12 pt default.
    EXPECT_DOUBLE_EQ(big->fontPointSize(), 1638);
    EXPECT_DOUBLE_EQ(neg->fontPointSize(), 12);
    EXPECT_DOUBLE_EQ(zero->fontPointSize(), 12);
}

} // namespace
