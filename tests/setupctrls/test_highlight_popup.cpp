// Popups of the highlights, driven by real pointer movements (QTest::mouseMove moves the
// cursor; the platform delivers the enter and leave events).
#include <QApplication>
#include <QCursor>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QScreen>
#include <QTest>
#include <gtest/gtest.h>

#include "Components.h"
#include "HighlightBoard.h"
#include "PopupForm.h"

namespace {

const QStringList baseLines = {"Enter the address.", "", "Then set the jumpers."};

// Window with one settings highlight and its panel, shown and prepared before each test. The
// members depend on each other in order: panel needs b, and h needs both.
struct PopupTest : testing::Test
{
    HighlightBoard b;
    TRadioPanel* panel = b.panel("BasePanel", QRect(460, 20, 201, 121), baseLines);
    TBoardHighlight* h =
        b.add("BaseHighlight", QRect(40, 40, 97, 33), htSettings, "&Base Address", panel);

    void SetUp() override
    {
        ASSERT_TRUE(b.show());
        ASSERT_TRUE(QTest::qWaitFor([&] { return h->Prepared(); }));
    }
    // The cursor outlives the test. Parked at (390, 5), outside the highlight, it lets the next
    // test's move onto a highlight count as entering it.
    void TearDown() override { QTest::mouseMove(&b.main, QPoint(390, 5)); }

    // Finds a control of the popup by object name at any depth. The popup must have been opened
    // once, since Popup() is null before that.
    template <class W> W* control(const char* name)
    {
        return h->Popup()->findChild<W*>(QLatin1String(name));
    }
    // A closed popup is only hidden and its object kept, so both the pointer and the visibility
    // have to be checked.
    bool shown() const { return h->Popup() && h->Popup()->isVisible(); }
    QAction* entry() const { return b.main.findChild<QAction*>("BaseAddress1"); }
};

} // namespace

TEST_F(PopupTest, PointingOpensAndMovingAwayClosesAndUnlights)
{
    // Without a position, mouseMove goes to the centre of the widget.
    QTest::mouseMove(h);
    ASSERT_TRUE(shown());
    EXPECT_TRUE(h->Lit());
    EXPECT_FALSE(h->Pinned());
    // The window caption is the highlight's caption without the ampersand, and the tag holds the
    // highlight's type.
    EXPECT_EQ(h->Popup()->Caption(), "Base Address");
    EXPECT_EQ(Tag(h->Popup()), int(htSettings));

    b.pointAway();
    EXPECT_FALSE(shown());
    EXPECT_FALSE(h->Lit());
    // Pointing again shows the same window.
    TPopupForm* first = h->Popup();
    QTest::mouseMove(h);
    EXPECT_TRUE(shown());
    EXPECT_EQ(h->Popup(), first);
}

TEST_F(PopupTest, MovingIntoThePopupKeepsItUntilThePointerLeavesIt)
{
    QTest::mouseMove(h);
    ASSERT_TRUE(shown());
    QTest::mouseMove(control<QPlainTextEdit>("StatusMemo"));
    ASSERT_TRUE(shown());
    // Entering the popup pins it and ticks the entry, but unlike a pin by click it also sets
    // CloseOnLeave, so leaving the popup closes it again.
    EXPECT_TRUE(h->Pinned());
    EXPECT_TRUE(h->Popup()->CloseOnLeave);
    EXPECT_TRUE(entry()->isChecked());

    // From control to control inside the popup.
    QTest::mouseMove(control<QPushButton>("DoneButton"));
    // Moving between children makes Qt send leave events although the pointer is still inside the
    // window; these must not count as leaving the popup.
    QTest::mouseMove(control<QPushButton>("PreviousButton"));
    QTest::mouseMove(panel);
    EXPECT_TRUE(shown());

    b.pointAway();
    EXPECT_FALSE(shown());
    EXPECT_FALSE(h->Lit());
    EXPECT_FALSE(entry()->isChecked());
    // Closing has to reset the flag, or a later pin by click would still close as soon as the
    // pointer left.
    EXPECT_FALSE(h->Popup()->CloseOnLeave);
}

TEST_F(PopupTest, ClickPinsUntilDone)
{
    int clicks = 0;
    // The highlight's own click handler must still run, once, besides the pinning.
    h->OnClick = [&](QObject*) { ++clicks; };
    QTest::mouseMove(h);
    QTest::mouseClick(h, Qt::LeftButton);
    EXPECT_EQ(clicks, 1);
    EXPECT_TRUE(h->Pinned());
    EXPECT_TRUE(entry()->isChecked());
    // A pin by click survives the pointer leaving; only Done, the close box or the menu entry ends
    // it.
    b.pointAway();
    ASSERT_TRUE(shown());
    EXPECT_TRUE(h->Lit());

    QTest::mouseClick(control<QPushButton>("DoneButton"), Qt::LeftButton);
    EXPECT_FALSE(shown());
    EXPECT_FALSE(h->Lit());
    EXPECT_FALSE(entry()->isChecked());

    // Shown again, the popup is no longer pinned.
    QTest::mouseMove(h);
    EXPECT_TRUE(shown());
    EXPECT_FALSE(h->Pinned());
}

TEST_F(PopupTest, ClickAfterDoneWithThePointerStillThereOpensItPinned)
{
    QTest::mouseMove(h);
    QTest::mouseClick(h, Qt::LeftButton);
    // Calling the handler directly leaves the cursor over the highlight. No new enter event
    // follows, so the next click alone has to open the popup as well as pin it.
    h->DoneClick(nullptr);
    ASSERT_FALSE(shown());
    QTest::mouseClick(h, Qt::LeftButton);
    EXPECT_TRUE(shown());
    EXPECT_TRUE(h->Pinned());
    EXPECT_TRUE(entry()->isChecked());
}

TEST_F(PopupTest, CloseBoxClosesLikeDone)
{
    QTest::mouseMove(h);
    QTest::mouseClick(h, Qt::LeftButton);
    // close() takes the path of the window's close box without going through DoneButton, and has
    // to unlight the highlight and untick the entry all the same.
    h->Popup()->close();
    EXPECT_FALSE(shown());
    EXPECT_FALSE(h->Lit());
    EXPECT_FALSE(entry()->isChecked());
}

TEST_F(PopupTest, SizesControlsAndPlacement)
{
    QTest::mouseMove(h);
    ASSERT_TRUE(shown());
    TPopupForm* p = h->Popup();
    EXPECT_EQ(p->ClientWidth(), 201);
    // Panel 121, memo 58, and 51 for the rest: 1 pixel above the memo, 6 below it, 25 for the
    // buttons and 19 for the status bar, 230 in all.
    EXPECT_EQ(p->ClientHeight(), 121 + 58 + 51);
    EXPECT_EQ(p->minimumSize(), p->size());
    EXPECT_TRUE(p->windowFlags() & Qt::WindowStaysOnTopHint);
    EXPECT_EQ(p->windowType(), Qt::Tool);
    // Where the panel lay in the window, as the picture has not moved.
    EXPECT_EQ(p->frameGeometry().topLeft(), QPoint(460, 20));

    // Opening moves the panel out of the main window into the popup's client area, where it sits
    // at the origin with its size unchanged.
    EXPECT_EQ(panel->parentWidget(), p->Client());
    EXPECT_TRUE(panel->InPopup());
    EXPECT_TRUE(panel->isVisible());
    EXPECT_EQ(panel->geometry(), QRect(0, 0, 201, 121));
    const int CW = 201, CH = 230;
    EXPECT_EQ(p->PopupStatus->objectName(), "PopupStatus");
    EXPECT_EQ(p->PopupStatus->geometry(), QRect(0, CH - 19, CW, 19));
    EXPECT_EQ(control<QPushButton>("PreviousButton")->geometry(), QRect(6, CH - 44, 58, 25));
    EXPECT_EQ(control<QPushButton>("NextButton")->geometry(),
              QRect((CW - 58) / 2, CH - 44, 58, 25));
    // 201 - 64 = 137, and 137 + 58 = 195 leaves 6 pixels on the right, mirroring the 6 to the left
    // of Previous.
    EXPECT_EQ(control<QPushButton>("DoneButton")->geometry(), QRect(CW - 64, CH - 44, 58, 25));
    EXPECT_EQ(control<QPushButton>("NextButton")->text(), "Next");
    auto* memo = control<QPlainTextEdit>("StatusMemo");
    // Panel, 1 pixel, memo, 6 pixels, buttons, status bar.
    EXPECT_EQ(memo->geometry(), QRect(6, 122, CW - 12, 58));
    EXPECT_TRUE(memo->isReadOnly());
    EXPECT_EQ(memo->toPlainText().split('\n'), baseLines);
    EXPECT_EQ(memo->lineWrapMode(), QPlainTextEdit::WidgetWidth);
    EXPECT_EQ(memo->verticalScrollBarPolicy(), Qt::ScrollBarAlwaysOn);

    // Enlarged, the controls follow their anchors; the panel stays at the top left.
    p->resize(p->width() + 40, p->height() + 30);
    QApplication::processEvents();
    EXPECT_EQ(panel->geometry(), QRect(0, 0, 201, 121));
    EXPECT_EQ(control<QPushButton>("DoneButton")->geometry(),
              QRect(CW + 40 - 64, CH + 30 - 44, 58, 25));
    EXPECT_EQ(control<QPushButton>("PreviousButton")->geometry(), QRect(6, CH + 30 - 44, 58, 25));
    EXPECT_EQ(control<QPushButton>("NextButton")->geometry(),
              QRect((CW - 58) / 2 + 20, CH + 30 - 44, 58, 25));
    EXPECT_EQ(memo->geometry(), QRect(6, 122, CW + 40 - 12, 58 + 30));
    EXPECT_EQ(p->PopupStatus->geometry(), QRect(0, CH + 30 - 19, CW + 40, 19));
    // And not made smaller than it first was.
    p->resize(100, 100);
    EXPECT_EQ(p->size(), p->minimumSize());
}

TEST_F(PopupTest, FocusGoesToThePanelSoItsEnterHandlerRuns)
{
    int entered = 0;
    panel->OnEnter = [&](QObject*) { ++entered; };
    QTest::mouseMove(h);
    ASSERT_TRUE(shown());
    // Focus follows window activation, which the platform delivers later, so the handler's count
    // is read only after the wait.
    EXPECT_TRUE(QTest::qWaitFor([&] { return h->Popup()->isActiveWindow(); }));
    EXPECT_EQ(entered, 1);
}

TEST_F(PopupTest, ActivationBrightensAndRaisesTheLinkGroupAndReachesThePanel)
{
    int activated = 0, deactivated = 0;
    panel->OnActivate = [&](QObject*) { ++activated; };
    panel->OnDeactivate = [&](QObject*) { ++deactivated; };
    // Later in the stacking order than h: on top of it until h's popup is active.
    TBoardHighlight* other = b.add("Other", QRect(100, 100, 40, 40), htOptions, "Other");
    QTest::mouseMove(h);
    QTest::mouseClick(h, Qt::LeftButton);
    EXPECT_TRUE(QTest::qWaitFor([&] { return h->PopupActive(); }));
    // Qt keeps siblings in stacking order, and raising a widget moves it to the end of its
    // parent's child list; last means on top.
    EXPECT_EQ(b.board->children().last(), h);
    // At least one, not exactly one, because the number of activation events depends on the
    // platform.
    EXPECT_GE(activated, 1);
    // QImage equality also compares the pixel format, so the grabbed picture is converted before
    // it is compared.
    EXPECT_EQ(h->grab().toImage().convertToFormat(QImage::Format_RGB32), h->BrightImage());

    b.main.activateWindow();
    EXPECT_TRUE(QTest::qWaitFor([&] { return !h->PopupActive(); }));
    EXPECT_GE(deactivated, 1);
    // The pinned popup is still open, so the highlight stays lit and only falls back from the
    // bright picture to the raised one.
    EXPECT_EQ(h->grab().toImage().convertToFormat(QImage::Format_RGB32), h->RaisedImage());
    (void)other;
}

TEST(Popup, LinkedHighlightsShareOnePopup)
{
    HighlightBoard b;
    TRadioPanel* panel = b.panel("IOPanel", QRect(460, 20, 193, 9), {"Connector."});
    TBoardHighlight* a = b.add("A", QRect(20, 20, 40, 40), htOptions, "&I/O", panel);
    TBoardHighlight* other = b.add("Other", QRect(80, 20, 40, 40), htOptions, "Other");
    TBoardHighlight* c =
        b.add("C", QRect(140, 20, 40, 40), htOptions, "&I/O", panel); // linked: accepted
    // Two highlights may name the same panel only because they are linked, sharing type and
    // caption; the shared popup depends on it.
    ASSERT_EQ(c->RadioPanel(), panel);
    ASSERT_TRUE(b.show());

    QTest::mouseMove(c);
    ASSERT_TRUE(c->Popup() && c->Popup()->isVisible());
    // The popup belongs to the highlight that was pointed at first, here c. Its partner lights up
    // with it but holds no popup, so code that needs the popup has to look through the whole link
    // group.
    EXPECT_EQ(a->Popup(), nullptr);
    EXPECT_TRUE(a->Lit());
    EXPECT_TRUE(c->Lit());
    EXPECT_FALSE(other->Lit());

    b.pointAway();
    EXPECT_FALSE(c->Popup()->isVisible());
    EXPECT_FALSE(a->Lit());
    EXPECT_FALSE(c->Lit());

    // Pointing at the other one reuses the hidden popup: none of its own.
    QTest::mouseMove(a);
    EXPECT_EQ(a->Popup(), nullptr);
    EXPECT_TRUE(c->Popup()->isVisible());
    EXPECT_TRUE(a->Lit() && c->Lit());
    QTest::mouseClick(a, Qt::LeftButton);
    // A click on either partner pins the shared popup, and the state is kept by the one that owns
    // it.
    EXPECT_TRUE(c->Pinned());
    b.pointAway();
    EXPECT_TRUE(c->Popup()->isVisible());
    // These tests do not use the fixture, so they move the cursor off the highlights themselves.
    QTest::mouseMove(&b.main, QPoint(390, 5));
}

TEST(Popup, WithoutCreatePopupItLightsAndStaysLit)
{
    HighlightBoard b;
    TBoardHighlight* h = b.add("H", QRect(20, 20, 40, 40), htSettings, "Lonely");
    h->SetCreatePopup(false);
    ASSERT_TRUE(b.show());
    QTest::mouseMove(h);
    b.pointAway();
    // The light goes out when a popup closes. Without a popup nothing closes, so moving away
    // leaves the highlight lit.
    EXPECT_TRUE(h->Lit());
    EXPECT_EQ(h->Popup(), nullptr);
    EXPECT_EQ(h->grab().toImage().convertToFormat(QImage::Format_RGB32), h->RaisedImage());
}

TEST(Popup, WithoutCreatePopupALinkedHighlightShowsThePopupAndItsClosingUnlightsBoth)
{
    HighlightBoard b;
    TBoardHighlight* quiet = b.add("Quiet", QRect(20, 20, 40, 40), htOptions, "&I/O");
    TBoardHighlight* shows = b.add("Shows", QRect(80, 20, 40, 40), htOptions, "&I/O");
    quiet->SetCreatePopup(false);
    ASSERT_TRUE(b.show());
    QTest::mouseMove(quiet);
    EXPECT_EQ(quiet->Popup(), nullptr);
    // The switch concerns only the highlight it is set on: pointing at quiet still opens the
    // popup, created by its linked partner.
    ASSERT_TRUE(shows->Popup() && shows->Popup()->isVisible());
    EXPECT_TRUE(quiet->Lit() && shows->Lit());
    QTest::mouseClick(quiet, Qt::LeftButton);
    EXPECT_TRUE(shows->Pinned());
    shows->DoneClick(nullptr);
    EXPECT_FALSE(shows->Popup()->isVisible());
    // The closing popup belongs to shows, yet the light has to go out on the whole link group.
    EXPECT_FALSE(quiet->Lit() || shows->Lit());
    QTest::mouseMove(&b.main, QPoint(390, 5));
}

TEST(Popup, WithoutPanelItOpensUnderThePictureAtTheMinimumSize)
{
    HighlightBoard b;
    TBoardHighlight* h = b.add("H", QRect(20, 20, 40, 40), htSettings, "Plain");
    ASSERT_TRUE(b.show());
    h->PointerEntered();
    ASSERT_TRUE(h->Popup());
    TPopupForm* p = h->Popup();
    // With no panel to set the size, the popup falls back to its minimum outer size of 194 x 141.
    EXPECT_EQ(QSize(p->Width(), p->Height()), QSize(194, 141));
    // The picture's left, 38 pixels below its bottom, in the window's client coordinates.
    EXPECT_EQ(p->frameGeometry().topLeft(), QPoint(10, 10 + 200 + 38));
    auto* memo = p->findChild<QPlainTextEdit*>("StatusMemo");
    EXPECT_TRUE(memo->toPlainText().isEmpty());
    // Width() and Height() include the window frame, whose thickness depends on the platform, so
    // the controls are checked against the client size as it is measured.
    const int CW = p->ClientWidth(), CH = p->ClientHeight();
    EXPECT_EQ(p->findChild<QPushButton*>("DoneButton")->geometry(),
              QRect(CW - 64, CH - 44, 58, 25));
    // Counted from the bottom: 44 to the top of the buttons, a gap of 6, then the memo's own 58,
    // so the memo starts at CH - 108.
    EXPECT_EQ(memo->geometry(), QRect(6, CH - 44 - 6 - 58, CW - 12, 58));
    EXPECT_TRUE(QTest::qWaitFor([&] { return p->isActiveWindow(); }));
    // With no panel to receive the focus, it goes to DoneButton.
    EXPECT_EQ(QApplication::focusWidget(), p->findChild<QPushButton*>("DoneButton"));
    p->close();
}

TEST(Popup, NarrowPanelWidensThePopupAndTheControlsFollow)
{
    HighlightBoard b;
    TRadioPanel* panel = b.panel("Narrow", QRect(460, 20, 100, 9), {"Short."});
    TBoardHighlight* h = b.add("H", QRect(20, 20, 40, 40), htOptions, "Narrow", panel);
    ASSERT_TRUE(b.show());
    h->PointerEntered();
    ASSERT_TRUE(h->Popup());
    TPopupForm* p = h->Popup();
    // A panel 100 wide would give a popup below the minimum, so the width is raised to 194. The
    // panel keeps its own size, while the buttons and the memo are laid out for the wider window.
    EXPECT_EQ(p->Width(), 194);
    EXPECT_EQ(p->minimumSize(), p->size());
    const int CW = p->ClientWidth(), CH = p->ClientHeight();
    EXPECT_EQ(panel->geometry(), QRect(0, 0, 100, 9));
    EXPECT_EQ(p->findChild<QPushButton*>("DoneButton")->geometry(),
              QRect(CW - 64, CH - 44, 58, 25));
    EXPECT_EQ(p->findChild<QPlainTextEdit*>("StatusMemo")->geometry(),
              QRect(6, CH - 108, CW - 12, 58));
    p->close();
}

TEST(Popup, KeptOnTheScreen)
{
    const QRect screen = QGuiApplication::primaryScreen()->geometry();
    // Width and height serve as the right and bottom edges, which assumes that the primary screen
    // starts at (0, 0).
    const int right = screen.width(), bottom = screen.height();
    // The expected place from the popup's outer size: -1 stands for "flush with the right
    // (bottom) edge of the screen".
    struct Case
    {
        const char* name;
        QRect panel;
        QPoint want;
    } cases[] = {
        {"off the right and bottom", QRect(right - 50, bottom - 20, 201, 121), QPoint(-1, -1)},
        {"off the left and top", QRect(-300, -100, 201, 121), QPoint(0, 0)},
        // Wider than the screen: the right-hand rule gives a negative left edge.
        {"wider than the screen", QRect(10, 10, right + 40, 20), QPoint(-1, 10)},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // A new board for each case, so no popup from an earlier case is reused at its old place.
        HighlightBoard b;
        TRadioPanel* panel = b.panel("P", c.panel);
        TBoardHighlight* h = b.add("H", QRect(20, 20, 40, 40), htSettings, "Far", panel);
        ASSERT_TRUE(b.show());
        h->PointerEntered();
        ASSERT_TRUE(h->Popup());
        TPopupForm* p = h->Popup();
        // In the last case the popup is at least 40 pixels wider than the screen, so right -
        // Width() is -40 or less. Expecting that value shows that the right-hand rule wins over
        // keeping the left edge at 0.
        const QPoint want(c.want.x() < 0 ? right - p->Width() : c.want.x(),
                          c.want.y() < 0 ? bottom - p->Height() : c.want.y());
        EXPECT_EQ(p->frameGeometry().topLeft(), want);
        if (c.want.x() < 0) {
            // The client area is at least 201 wide, so a larger outer width proves that the frame
            // is part of the sum; placing by client size would push the frame past the edge.
            EXPECT_GT(p->Width(), 201);
        }
        p->close();
    }
}

// The popup belongs to the link group: other windows with the same caption and tag (the main
// window's, the popup of a like highlight on another board picture) do not take it away.
TEST(Popup, EachLinkGroupHasItsOwnPopupWhateverOtherWindowsAreCaptioned)
{
    HighlightBoard b;
    HighlightBoard elsewhere;
    // Captioned like the main window, whose tag is 0 like htOptions.
    TBoardHighlight* h = b.add("H", QRect(20, 20, 40, 40), htOptions, "&Board");
    // The twin has the same type and caption but lies on another board picture, which makes it a
    // link group of its own.
    TBoardHighlight* twin = elsewhere.add("H", QRect(20, 20, 40, 40), htOptions, "&Board");
    ASSERT_TRUE(b.show());
    h->PointerEntered();
    ASSERT_TRUE(h->Popup());
    EXPECT_TRUE(h->Popup()->isVisible());
    // Opening the twin's popup must neither take over nor hide the first one; both are visible at
    // the end.
    twin->PointerEntered();
    ASSERT_TRUE(twin->Popup());
    EXPECT_NE(twin->Popup(), h->Popup());
    EXPECT_TRUE(twin->Popup()->isVisible() && h->Popup()->isVisible());
    twin->Popup()->close();
    h->Popup()->close();
}
