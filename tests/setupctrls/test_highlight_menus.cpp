/*
 * Checks the menu entries that board highlights create for themselves and how those entries drive
 * the popups. A highlight's first paint puts its entry into the group for its type, creating the
 * group if the menu has none with that caption; highlights of equal type and caption share one
 * entry. Choosing an entry opens and pins the popup, choosing it while ticked closes it, and Next
 * and Previous walk through the group's entries. The first tests paint by hand to fix the order,
 * while the tests that open popups show the window and wait until the highlights are prepared.
 */
#include <QMenu>
#include <QPushButton>
#include <QTest>
#include <gtest/gtest.h>

#include "HighlightBoard.h"

namespace {

// The first paint at run time enters the highlight in the menu; grabbing paints it, so the
// tests choose the order.
void paint(TBoardHighlight* h)
{
    h->grab();
}

// Gives each entry as "objectName=text" in menu order, so a single comparison covers names,
// captions, order and number.
QStringList entryNames(QMenu* group)
{
    QStringList names;
    for (QAction* a : group->actions())
        names << a->objectName() + "=" + a->text();
    return names;
}

// Captions are compared with their ampersand. The result is null when no top-level entry matches,
// and the callers dereference it directly, so the group must already exist.
QMenu* group(const HighlightBoard& b, const QString& caption)
{
    for (QAction* a : b.topLevel())
        if (a->text() == caption)
            return a->menu();
    return nullptr;
}

} // namespace

TEST(HighlightMenus, GroupsKeepTheirOrderWhateverThePaintOrder)
{
    for (bool withHelp : {false, true}) {
        SCOPED_TRACE(withHelp ? "with &Help" : "without &Help");
        HighlightBoard b(withHelp);
        TBoardHighlight* options = b.add("O", QRect(0, 0, 20, 20), htOptions, "&I/O");
        TBoardHighlight* calibration = b.add("C", QRect(0, 0, 20, 20), htCalibration, "&Gain");
        TBoardHighlight* settings = b.add("S", QRect(0, 0, 20, 20), htSettings, "&IRQ Level");
        // Painted in the reverse of the wanted menu order, so a group that was simply appended on
        // creation would end up in the wrong place. With &Help present, the new groups must also
        // go in front of it.
        paint(options);
        paint(calibration);
        paint(settings);
        QStringList want{"&File", "&Settings", "&Calibration", "&Options"};
        if (withHelp)
            want << "&Help";
        EXPECT_EQ(b.topLevelCaptions(), want);
        EXPECT_EQ(group(b, "&Settings")->objectName(), "Settings1");
        EXPECT_EQ(group(b, "&Calibration")->objectName(), "Calibration1");
        EXPECT_EQ(group(b, "&Options")->objectName(), "Options1");
        // The object name is the caption without ampersand and blank, followed by the first free
        // number: "&IRQ Level" becomes IRQLevel1.
        EXPECT_EQ(entryNames(group(b, "&Settings")), QStringList{"IRQLevel1=&IRQ Level"});
        EXPECT_EQ(settings->BoardMenu(), b.menu);
    }
}

TEST(HighlightMenus, EntriesPerLinkGroupAndNamesSkipTakenOnes)
{
    HighlightBoard b;
    // Components of the window that already carry the first free names.
    QObject settingsTaken(&b.main);
    // Both name holders are declared after b, so they are destroyed first and leave the window's
    // child list. In the other order the window would try to delete objects that live on the
    // stack.
    settingsTaken.setObjectName("Settings1");
    QObject entryTaken(&b.main);
    entryTaken.setObjectName("IO1");
    TBoardHighlight* first = b.add("A", QRect(0, 0, 20, 20), htOptions, "&I/O");
    TBoardHighlight* linked = b.add("B", QRect(0, 0, 20, 20), htOptions, "&I/O");
    TBoardHighlight* otherType = b.add("C", QRect(0, 0, 20, 20), htSettings, "&I/O");
    TBoardHighlight* untitled = b.add("D", QRect(0, 0, 20, 20), htSettings, "");
    TBoardHighlight* digits = b.add("E", QRect(0, 0, 20, 20), htSettings, "42");
    for (TBoardHighlight* h : {first, linked, otherType, untitled, digits})
        paint(h);
    // IO1 is taken in the window, so the first highlight gets IO2 and the linked one adds nothing.
    // The same caption under another type is a separate entry and gets IO3, because names are
    // unique across groups. An empty caption makes no entry, and "42", which has no letters to
    // build a name from, falls back to Item1.
    EXPECT_EQ(entryNames(group(b, "&Options")), QStringList{"IO2=&I/O"});
    EXPECT_EQ(group(b, "&Settings")->objectName(), "Settings2");
    EXPECT_EQ(entryNames(group(b, "&Settings")), (QStringList{"IO3=&I/O", "Item1=42"}));
}

TEST(HighlightMenus, AnExistingSettingsMenuReceivesTheEntries)
{
    HighlightBoard b;
    QMenu* own = new QMenu("&Settings", &b.main);
    own->setObjectName("MySettings");
    own->addAction("Preferences");
    // insertMenu places the menu before the given action, here &Help. Its object name differs from
    // the usual Settings1, so only the caption can identify it as the group to use.
    b.menu->insertMenu(b.topLevel().last(), own);
    paint(b.add("S", QRect(0, 0, 20, 20), htSettings, "&Base Address"));
    EXPECT_EQ(b.topLevelCaptions(), (QStringList{"&File", "&Settings", "&Help"}));
    EXPECT_EQ(own->actions().size(), 2);
    EXPECT_EQ(own->actions().last()->objectName(), "BaseAddress1");
}

TEST(HighlightMenus, NoMenuOnThePictureMeansNoEntries)
{
    HighlightBoard b;
    b.board->SetMenu(nullptr);
    TBoardHighlight* h = b.add("S", QRect(0, 0, 20, 20), htSettings, "&Base Address");
    paint(h);
    EXPECT_EQ(b.topLevelCaptions(), (QStringList{"&File", "&Help"}));
    // Ticking and stepping must also work for a highlight that has no entry, and neither may open
    // a popup.
    h->SetMenuTick(true);
    h->PreviousClick(nullptr);
    EXPECT_EQ(h->Popup(), nullptr);
}

namespace {

// Three settings highlights with panels, placed so that their popups lie beside the window.
struct MenuTour : testing::Test
{
    // b has to stay declared before h: members are initialised in declaration order, and the
    // initialisers of h call b.add and b.panel.
    HighlightBoard b;
    TBoardHighlight* h[3] = {
        b.add("IRQ", QRect(20, 20, 40, 20), htSettings, "&IRQ Level",
              b.panel("P0", QRect(460, 20, 150, 60))),
        b.add("Base", QRect(80, 20, 40, 20), htSettings, "&Base Address",
              b.panel("P1", QRect(460, 20, 150, 60))),
        b.add("Mode", QRect(140, 20, 40, 20), htSettings, "&Mode",
              b.panel("P2", QRect(460, 20, 150, 60))),
    };
    void SetUp() override
    {
        ASSERT_TRUE(b.show());
        // Only the highlight added last is watched; entry() relies on all three having their menu
        // entries by then.
        ASSERT_TRUE(QTest::qWaitFor([&] { return h[2]->Prepared(); }));
    }
    // Index i means the same in the menu and in h, because the entries stand in the order in which
    // the highlights were added.
    QAction* entry(int i) const { return group(b, "&Settings")->actions().at(i); }
    bool open(int i) const { return h[i]->Popup() && h[i]->Popup()->isVisible(); }
    QPushButton* button(int i, const char* name) const
    {
        // Popup() is null until the popup has first been opened, so tests assert open(i) before
        // they ask for a button.
        return h[i]->Popup()->findChild<QPushButton*>(QLatin1String(name));
    }
};

} // namespace

TEST_F(MenuTour, ChoosingEntriesOpensPinsAndCloses)
{
    entry(1)->trigger();
    ASSERT_TRUE(open(1));
    EXPECT_TRUE(h[1]->Pinned());
    EXPECT_TRUE(entry(1)->isChecked());
    // The ticked entry closes it again.
    entry(1)->trigger();
    EXPECT_FALSE(open(1));
    EXPECT_FALSE(h[1]->Lit());
    EXPECT_FALSE(entry(1)->isChecked());

    // An open, unpinned popup is pinned where it is, not opened anew.
    h[0]->PointerEntered();
    ASSERT_TRUE(open(0));
    EXPECT_FALSE(h[0]->Pinned());
    TPopupForm* popup = h[0]->Popup();
    entry(0)->trigger();
    EXPECT_TRUE(open(0));
    EXPECT_EQ(h[0]->Popup(), popup);
    EXPECT_TRUE(h[0]->Pinned());
    EXPECT_TRUE(entry(0)->isChecked());
}

TEST_F(MenuTour, NextAndPreviousWrapAround)
{
    entry(2)->trigger();
    // Next on entry 2, the last of three, leads to entry 0, and Previous on entry 0 leads back to
    // 2. Each step closes and unticks the popup it leaves and opens the next one pinned.
    QTest::mouseClick(button(2, "NextButton"), Qt::LeftButton);
    EXPECT_FALSE(open(2));
    EXPECT_FALSE(entry(2)->isChecked());
    ASSERT_TRUE(open(0));
    EXPECT_TRUE(h[0]->Pinned());
    EXPECT_TRUE(entry(0)->isChecked());

    QTest::mouseClick(button(0, "PreviousButton"), Qt::LeftButton);
    EXPECT_FALSE(open(0));
    ASSERT_TRUE(open(2));
    QTest::mouseClick(button(2, "PreviousButton"), Qt::LeftButton);
    EXPECT_TRUE(open(1));
    EXPECT_TRUE(h[1]->Pinned());
}

TEST(HighlightMenus, SingleEntryNextReopensPinned)
{
    HighlightBoard b;
    TBoardHighlight* h = b.add("H", QRect(20, 20, 40, 20), htOptions, "&Only",
                               b.panel("P", QRect(460, 20, 150, 60)));
    ASSERT_TRUE(b.show());
    ASSERT_TRUE(QTest::qWaitFor([&] { return h->Prepared(); }));
    h->PointerEntered();
    ASSERT_TRUE(h->Popup());
    EXPECT_FALSE(h->Pinned());
    // The only entry is its own successor: Next closes the popup and opens it again, and it goes
    // from unpinned to pinned.
    h->Popup()->findChild<QPushButton*>("NextButton")->click();
    EXPECT_TRUE(h->Popup()->isVisible());
    EXPECT_TRUE(h->Pinned());
    EXPECT_TRUE(b.main.findChild<QAction*>("Only1")->isChecked());
}

TEST(HighlightMenus, TheEntryOutlivesTheHighlightThatMadeIt)
{
    HighlightBoard b;
    TRadioPanel* panel = b.panel("P", QRect(460, 20, 150, 60));
    auto* maker = b.add("A", QRect(20, 20, 40, 20), htSettings, "&Mode", panel);
    TBoardHighlight* linked = b.add("B", QRect(80, 20, 40, 20), htSettings, "&Mode", panel);
    ASSERT_TRUE(b.show());
    ASSERT_TRUE(QTest::qWaitFor([&] { return linked->Prepared(); }));
    QAction* entry = b.main.findChild<QAction*>("Mode1");
    ASSERT_NE(entry, nullptr);
    // The entry was made when the group was first painted and must not be deleted along with one
    // of its highlights.
    delete maker;
    // The link group's remaining highlight takes the entry over: choosing it opens, pins and
    // ticks as before, and Next steps from it.
    entry->trigger();
    ASSERT_TRUE(linked->Popup() && linked->Popup()->isVisible());
    EXPECT_TRUE(linked->Pinned());
    EXPECT_TRUE(entry->isChecked());
    linked->NextClick(nullptr);
    EXPECT_TRUE(linked->Pinned());
    // Comparing the action itself shows that the entry was kept, not replaced by a new one of the
    // same name.
    EXPECT_EQ(group(b, "&Settings")->actions(), QList<QAction*>{entry});
}
