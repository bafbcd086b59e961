/*
 * Checks the functions that compose the supporter's wording and size its help window, without
 * building a supporter or a window. Names and flags go in, and the returned title, rich text or
 * support text is compared with a literal; the full help and support texts are matched character
 * by character, so a changed space or line break fails. The last test covers the arithmetic that
 * enlarges the help window on bigger screens.
 */
#include <QStringList>
#include <gtest/gtest.h>

#include "HelpForm.h"
#include "RichTextReader.h"
#include "SetupSupporter.h"
#include "SupportTexts.h"
#include "SupportWindows.h"
#include "TechForm.h"

namespace {

// The texts below are written with plain line breaks; the windows use CR LF.
QByteArray crlf(const char* text)
{
    // Expects input with bare line feeds: a text that already held CR LF would come out with a
    // doubled carriage return and match nothing.
    QByteArray t(text);
    t.replace("\n", "\r\n");
    return t;
}

} // namespace

TEST(SupporterTexts, TitleCaptions)
{
    // Two independent choices make four forms: bSeries adds the word Series, and cardsFound picks
    // between the program title and the notice that no card was found. The last row fixes that an
    // empty name leaves its separating space in place.
    struct Row
    {
        const char* name;
        bool bSeries;
        bool cardsFound;
        const char* title;
    } rows[] = {
        {"KX-ENC8", true, true, "KX-ENC8 Series Settings Program"},
        {"KX-ENC8", false, true, "KX-ENC8 Settings Program"},
        {"KX-ENC8", true, false, "No KX-ENC8 Series Card Found"},
        {"KX-ENC8", false, false, "No KX-ENC8 Found"},
        {"", true, true, " Series Settings Program"},
    };
    for (const Row& r : rows) {
        SCOPED_TRACE(r.title);
        EXPECT_EQ(TitleCaption(r.name, r.bSeries, r.cardsFound), QString(r.title));
    }
}

TEST(SupporterTexts, HelpTextOfTheSettingsProgram)
{
    // The colour table has no empty first entry, so \cf0 is the dark grey 64,64,64 and \cf1 to
    // \cf3 are the yellow, blue and red that the paragraphs name. Adding or moving an entry would
    // shift these numbers. Font sizes are in half points, so \fs32 is 16 point.
    const QByteArray expected = crlf(
        R"({\rtf1\ansi\ansicpg1252\deff0\deflang1033{\fonttbl{\f0\fswiss\fprq2\fcharset0 Verdana;}}{\colortbl\red64\green64\blue64;\red255\green255\blue64;\red64\green64\blue255;\red255\green64\blue64;}\viewkind4\uc1\pard\f0\fs32\cf0
{\b Tavix KX-ENC8 Series Settings Program}\par\par\fs24
This program will help you configure the option jumpers and settings associated with this product. You should have the product in-hand when first using this program.\par\par
{\cf1\fs24\b Yellow circles} provide information on configuring jumpers and switches.\par\par
{\cf2\fs24\b Blue circles} are informational only. They provide information on standard and optional features of the product family.\par\par
{\cf3\fs24\b Red circles} handle calibration and types of configuration that require actually controlling the hardware device. Run this settings program again once the card is installed. Repeat the {\cf1 setup circles} (using the same settings) to configure this program, then perform the {\cf3 calibration circles}.\par\par
Mouse over the highlight circles to see configuration or information popups for {\cf1 setup}, {\cf2 features}, and {\cf3 calibration}. Click a highlight circle to make its popup remain on-screen. You can have all or as many of these popups onscreen at the same time as you desire.\par\par
})");
    // With both closing flags false, neither the note about option groups nor the sentence on the
    // card list may appear, and the text ends right after the paragraph on the mouse.
    EXPECT_EQ(HelpText("Tavix", "KX-ENC8", true, false, false), expected);
}

TEST(SupporterTexts, HelpTextWithTheNoteAndTheCardListSentence)
{
    // In RTF one space after a control word ends that word and is not printed. Of the two spaces
    // after \b, the first is that delimiter and the second is the one left by the empty company
    // name; after \emdash, likewise, one of the two is printed.
    const QByteArray expected = crlf(
        R"({\rtf1\ansi\ansicpg1252\deff0\deflang1033{\fonttbl{\f0\fswiss\fprq2\fcharset0 Verdana;}}{\colortbl\red64\green64\blue64;\red255\green255\blue64;\red64\green64\blue255;\red255\green64\blue64;}\viewkind4\uc1\pard\f0\fs32\cf0
{\b  KX-B Settings Program}\par\par\fs24
This program will help you configure the option jumpers and settings associated with this product. You should have the product in-hand when first using this program.\par\par
{\cf1\fs24\b Yellow circles} provide information on configuring jumpers and switches.\par\par
{\cf2\fs24\b Blue circles} are informational only. They provide information on standard and optional features of the product family.\par\par
{\cf3\fs24\b Red circles} handle calibration and types of configuration that require actually controlling the hardware device. Run this settings program again once the card is installed. Repeat the {\cf1 setup circles} (using the same settings) to configure this program, then perform the {\cf3 calibration circles}.\par\par
Mouse over the highlight circles to see configuration or information popups for {\cf1 setup}, {\cf2 features}, and {\cf3 calibration}. Click a highlight circle to make its popup remain on-screen. You can have all or as many of these popups onscreen at the same time as you desire.\par\par
{\fs32\b Note:} Make sure to set the jumpers for each option group \emdash  the configuration options for each port are handled identically; this program only shows the setup once, but you need to perform this setup for each group of options on your device.\par\par
To see a list of KX-B cards installed, click "Display KX-B Cards Installed" under the File menu.\par\par
})");
    // An empty company name leaves the title starting with a space; no " Series" here.
    EXPECT_EQ(HelpText("", "KX-B", false, true, true), expected);
}

TEST(SupporterTexts, NamesStayTextInTheRichText)
{
    // Braces and backslashes are RTF syntax, so in a name they need a backslash in front, or a
    // name such as A{B} would open a group of its own.
    EXPECT_EQ(RichTextName("Tavix"), QByteArray("Tavix"));
    EXPECT_EQ(RichTextName("A{B}\\C"), QByteArray("A\\{B\\}\\\\C"));
    // Characters become bytes of code page 1252, the one declared in the help text's header: the
    // accented e is E9 and the euro sign 80. A character that the page lacks turns into a question
    // mark.
    EXPECT_EQ(RichTextName(QString::fromUtf8("Caf\u00e9 \u20ac \u4e2d")),
              QByteArray("Caf\xe9 \x80 ?"));
}

TEST(SupporterTexts, SupportText)
{
    // The call text brings its own preposition, as in "at 555-0100", because it is placed straight
    // after "call us". Line breaks inside the result are CR LF.
    const QString text = SupportText("Tavix", "at 555-0100");
    EXPECT_EQ(text,
              QStringLiteral(
                  "There are several ways to get technical support. First and fastest is to skim "
                  "the relevant sections of the manual. However, some questions require personal "
                  "assistance, and Tavix stands ready to provide that help. You can call us at "
                  "555-0100 for any of your product questions.\r\n\r\nIn order to provide the best "
                  "and fastest support possible, we ask that you be at your computer when you "
                  "call, and have the Tavix product manual and Toolstash CD at hand."));
    // Empty values are inserted as they are, which leaves two spaces in a row; the sentence is not
    // reworded around the gap.
    const QString anonymous = SupportText("", "");
    EXPECT_TRUE(anonymous.contains("assistance, and  stands ready"));
    EXPECT_TRUE(anonymous.contains("You can call us  for any"));
    EXPECT_TRUE(anonymous.endsWith("and have the  product manual and Toolstash CD at hand."));
}

TEST(SupporterTexts, HelpWindowScaleFollowsTheSmallerScreenRatio)
{
    // The width ratio is taken against 800: 1024 / 800 gives 1.28 and 1280 / 800 gives 1.6. The
    // scale does not fall below 1, so a screen 640 wide, with a ratio of 0.8, keeps the built
    // size.
    struct Row
    {
        QSize screen;
        double scale;
        QSize client; // of a 305 x 138 built client area
    } rows[] = {
        {QSize(800, 600), 1.0, QSize(305, 138)},   {QSize(640, 480), 1.0, QSize(305, 138)},
        {QSize(1024, 768), 1.28, QSize(390, 177)}, // 390.4 and 176.64
        {QSize(1280, 1024), 1.6, QSize(488, 221)}, // 488 and 220.8
        {QSize(1600, 450), 1.0, QSize(305, 138)},  // the height ratio is the smaller one
        {QSize(1000, 600), 1.25, QSize(381, 172)}, // 381.25 and 172.5: half to even
    };
    for (const auto& r : rows) {
        SCOPED_TRACE(
            QStringLiteral("%1 x %2").arg(r.screen.width()).arg(r.screen.height()).toStdString());
        // The scale itself is not rounded. Rounding happens once for each dimension of the client
        // size, as in 305 x 1.28 = 390.4, which becomes 390.
        EXPECT_DOUBLE_EQ(HelpScale(r.screen), r.scale);
        EXPECT_EQ(ScaledHelpClientSize(QSize(305, 138), r.screen), r.client);
    }
    // Exact halves go to the even neighbour: 25 x 1.5 and 27 x 1.5.
    EXPECT_EQ(ScaledHelpClientSize(QSize(25, 27), QSize(1200, 900)),
              QSize(38, 40)); // 37.5 -> 38, 40.5 -> 40
}
