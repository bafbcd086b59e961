/*
 * Checks what BuildWindows makes of the installed cards: the list window, its entry in the File
 * menu, the header title and a sentence in the help text. The number of cards comes from a driver
 * function pointer, which the fixture points at a fake, and the text for a card comes from the
 * OnGetCardString handler. Driver state and main form are global, so the fixture sets them before
 * a test and resets them afterwards. Handlers and card names must be set before BuildWindows is
 * called.
 */
#include <QMenu>
#include <QMenuBar>
#include <QTest>
#include <gtest/gtest.h>

#include "Application.h"
#include "LLREZERE.h"
#include "SetupSupporter.h"

namespace {

// These live outside the fixture because a plain function pointer cannot carry a reference to it.
std::int32_t cardCount = 0;
int countCalls = 0;
std::int32_t fakeGetNumCards()
{
    ++countCalls;
    return cardCount;
}

// A main window with a menu bar whose first item carries fileCaption, and a driver that
// reports `cards` cards without loading any library.
struct CardListTest : ::testing::Test
{
    void SetUp() override
    {
        LLREZERE::DriverBound = true; // binding returns at once
        LLREZERE::GetNumCards = &fakeGetNumCards;
        countCalls = 0;
        Application()->SetMainForm(&main);
    }
    void TearDown() override
    {
        // The application must let go of main before the fixture destroys it, and clearing
        // DriverBound lets later code bind the driver for itself.
        Application()->SetMainForm(nullptr);
        LLREZERE::GetNumCards = nullptr;
        LLREZERE::DriverBound = false;
    }
    QMenu* addMenus(const QString& fileCaption)
    {
        auto* bar = new QMenuBar(&main);
        main.setMenuBar(bar);
        QMenu* file = bar->addMenu(fileCaption);
        // This entry gives the tests something to measure against: the new one must come before
        // it, or the count must stay at one.
        file->addAction("E&xit");
        bar->addMenu("&Help");
        return file;
    }
    // A supporter for the card KX-ENC8 whose card texts come from `texts`.
    void build(std::int32_t cards, QStringList texts)
    {
        cardCount = cards;
        supporter.SetCardNameA("KX-ENC8");
        supporter.OnGetCardString = [this, texts](QObject* sender, std::int32_t index) {
            EXPECT_EQ(sender, &supporter);
            asked.push_back(index);
            // value() gives an empty string beyond the end of the list, so a test may report more
            // cards than it has texts for.
            return texts.value(index);
        };
        supporter.BuildWindows();
    }

    // main comes first because supporter is built on it; members are destroyed in reverse order,
    // so supporter goes before main.
    TForm main;
    TSetupSupporter supporter{&main};
    std::vector<std::int32_t> asked;
};

} // namespace

// Indexes run from 0 up to the count, and cards without text are left out of the list without a
// blank line. The title depends on the texts rather than on the count: two cards with empty texts
// still read as no card found.
TEST_F(CardListTest, ListsTheNonEmptyTextsInIndexOrder)
{
    struct Row
    {
        const char* name;
        std::int32_t cards;
        QStringList texts;
        QString list;
        QString title;
    } rows[] = {
        {"three cards, one without text",
         3,
         {"A", "", "C"},
         "A\nC",
         "KX-ENC8 Series Settings Program"},
        {"two cards, no text", 2, {"", ""}, "No Card Found", "No KX-ENC8 Series Card Found"},
        {"no card", 0, {"A"}, "No Card Found", "No KX-ENC8 Series Card Found"},
        {"a negative count", -1, {"A"}, "No Card Found", "No KX-ENC8 Series Card Found"},
    };
    for (const Row& r : rows) {
        SCOPED_TRACE(r.name);
        // A fresh form and supporter for each row keep the windows of one row out of the next.
        TForm main;
        Application()->SetMainForm(&main);
        TSetupSupporter s(&main);
        s.SetCardNameA("KX-ENC8");
        std::vector<std::int32_t> indexes;
        s.OnGetCardString = [&](QObject*, std::int32_t i) {
            indexes.push_back(i);
            return r.texts.value(i);
        };
        cardCount = r.cards;
        s.BuildWindows();
        ASSERT_NE(s.PCIForm(), nullptr);
        EXPECT_EQ(s.PCIForm()->PCIMemo->toPlainText(), r.list);
        EXPECT_EQ(s.HeaderLabel()->text(), r.title);
        std::vector<std::int32_t> expected;
        // With a count of zero or -1 this loop adds nothing, so the handler must not have been
        // called.
        for (std::int32_t i = 0; i < r.cards; ++i)
            expected.push_back(i);
        EXPECT_EQ(indexes, expected);
    }
    // The forms made in the loop are gone by now, so the application is pointed back at the
    // fixture's.
    Application()->SetMainForm(&main);
}

TEST_F(CardListTest, WindowAndMenuEntry)
{
    QMenu* file = addMenus("&File");
    build(1, {"KX-ENC8 at 300h"});

    TPCIForm* window = supporter.PCIForm();
    ASSERT_NE(window, nullptr);
    EXPECT_EQ(window->objectName(), "PCIForm");
    EXPECT_EQ(window->parent(), &main);
    EXPECT_EQ(window->Caption(), "KX-ENC8 Cards installed");
    EXPECT_TRUE(window->windowFlags() & Qt::WindowStaysOnTopHint);
    EXPECT_TRUE(window->isVisible()); // from the build on
    EXPECT_EQ(window->PCIMemo->geometry(), QRect(8, 8, 305, 89));
    EXPECT_TRUE(window->PCIMemo->isReadOnly());
    EXPECT_EQ(window->PCIMemo->font().family(), "Tahoma");
    EXPECT_EQ(window->PCIMemo->font().pointSize(), 10);
    EXPECT_TRUE(window->PCIMemo->font().bold());
    // Centred on the new 320-pixel window, not on the fitted one.
    EXPECT_EQ(window->CloseButton->geometry(), QRect(123, 105, 73, 25));
    // The window is fitted to its contents: 8 + 305 for the memo's right edge and 105 + 25 for the
    // button's lower edge.
    EXPECT_EQ(QSize(window->ClientWidth(), window->ClientHeight()), QSize(313, 130));
    EXPECT_EQ(countCalls, 1);

    // The entry sits above the menu's own entries and shows the window again.
    ASSERT_EQ(file->actions().size(), 2);
    QAction* entry = file->actions().first();
    EXPECT_EQ(entry->objectName(), "DisplayPCI");
    EXPECT_EQ(entry->text(), "Display KX-ENC8 Cards Installed");
    EXPECT_EQ(entry->parent(), file);
    // Closing hides the window without destroying it, so the menu entry can show the same one
    // again.
    window->CloseButton->click();
    EXPECT_FALSE(window->isVisible());
    entry->trigger();
    EXPECT_TRUE(window->isVisible());
    // The key goes to the read-only memo, not to the window, and must still close it.
    QTest::keyClick(window->PCIMemo, Qt::Key_Escape);
    EXPECT_FALSE(window->isVisible());

    // The help text tells where to find it.
    EXPECT_TRUE(supporter.HelpForm()->HelpRich->toPlainText().contains(
        "To see a list of KX-ENC8 cards installed, click \"Display KX-ENC8 Cards Installed\" under "
        "the File menu."));
}

TEST_F(CardListTest, OnlyAnItemCaptionedExactlyAmpersandFileGetsTheEntry)
{
    // The caption is compared as written, including case and the place of the ampersand. "Fi&le"
    // looks almost the same on screen and still gets no entry, though the list window is built.
    for (const char* caption : {"File", "&file", "Fi&le"}) {
        SCOPED_TRACE(caption);
        TForm main;
        Application()->SetMainForm(&main);
        auto* bar = new QMenuBar(&main);
        main.setMenuBar(bar);
        QMenu* file = bar->addMenu(caption);
        file->addAction("E&xit");
        TSetupSupporter s(&main);
        s.OnGetCardString = [](QObject*, std::int32_t) { return QString("card"); };
        s.BuildWindows();
        EXPECT_EQ(file->actions().size(), 1);
        EXPECT_EQ(main.findChild<QAction*>("DisplayPCI"), nullptr);
        ASSERT_NE(s.PCIForm(), nullptr);
        EXPECT_TRUE(s.PCIForm()->isVisible());
    }
    Application()->SetMainForm(&main);
    // No menu bar at all: the window all the same.
    build(1, {"card"});
    EXPECT_EQ(main.findChild<QAction*>("DisplayPCI"), nullptr);
    EXPECT_TRUE(supporter.PCIForm()->isVisible());
}

TEST_F(CardListTest, CardNameBNamesTheEntryTheWindowAndTheHelpSentence)
{
    QMenu* file = addMenus("&File");
    // build() also sets card name A, so the texts below show that name B replaces it wherever a
    // card is named.
    supporter.SetCardNameB("KX-ENC4");
    supporter.SetUseCardNameB(true);
    build(1, {"card"});
    EXPECT_EQ(file->actions().first()->text(), "Display KX-ENC4 Cards Installed");
    EXPECT_EQ(supporter.PCIForm()->Caption(), "KX-ENC4 Cards installed");
    EXPECT_TRUE(supporter.HelpForm()->HelpRich->toPlainText().contains(
        "To see a list of KX-ENC4 cards installed"));
    EXPECT_EQ(supporter.HeaderLabel()->text(), "KX-ENC4 Series Settings Program");
}

TEST_F(CardListTest, WithoutOnGetCardStringThereIsNoListAndNoDriver)
{
    QMenu* file = addMenus("&File");
    supporter.SetCardNameA("KX-ENC8");
    supporter.BuildWindows();
    EXPECT_EQ(supporter.PCIForm(), nullptr);
    EXPECT_EQ(main.findChild<TPCIForm*>(), nullptr);
    EXPECT_EQ(file->actions().size(), 1);
    // Without the handler the driver is not even asked for its count. The header keeps its normal
    // title, since nothing was looked for and found missing.
    EXPECT_EQ(countCalls, 0);
    EXPECT_FALSE(supporter.HelpForm()->HelpRich->toPlainText().contains("To see a list"));
    EXPECT_EQ(supporter.HeaderLabel()->text(), "KX-ENC8 Series Settings Program");
}

TEST_F(CardListTest, AMissingGetNumCardsCountsAsNoCard)
{
    // Takes away the fake that SetUp installed. The null pointer has to be checked before the
    // call, and the result is the same as a count of zero, although three texts are ready.
    LLREZERE::GetNumCards = nullptr;
    build(3, {"A", "B", "C"});
    EXPECT_TRUE(asked.empty());
    EXPECT_EQ(supporter.PCIForm()->PCIMemo->toPlainText(), "No Card Found");
    EXPECT_EQ(supporter.HeaderLabel()->text(), "No KX-ENC8 Series Card Found");
}
