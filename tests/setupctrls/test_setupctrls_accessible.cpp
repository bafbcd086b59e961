// What assistive tools read from the library's painted controls: roles, names, states and
// actions through Qt's accessibility interfaces, and the announcement of a jumper's change.
#include <QAccessible>
#include <QApplication>
#include <QLabel>
#include <QTest>
#include <gtest/gtest.h>

#include "AccessibleOf.h"
#include "HelpForm.h"
#include "HighlightBoard.h"
#include "PCIForm.h"
#include "TechForm.h"
#include "TwoJumper.h"

namespace {

// A panel with labelled jumpers, as the option panels of a window print them.
struct JumperPanel
{
    // Has to stay the first member: members are initialised in declaration order, and the labels
    // and jumpers below take its address as parent. As their parent it also deletes them.
    TRadioPanel panel;
    QLabel* a9 = new QLabel(QStringLiteral("A9"), &panel);
    QLabel* a8 = new QLabel(QStringLiteral("A&8"), &panel);
    TTwoJumper* j9 = new TTwoJumper(&panel);
    TTwoJumper* j8 = new TTwoJumper(&panel);
    TTwoJumper* unlabelled = new TTwoJumper(&panel);
    // A label for screen readers only (a combo box's buddy), never a caption a user reads.
    QLabel* unseen = new QLabel(QStringLiteral("Interrupt level"), &panel);

    // The positions decide the names. Each of the labels at y 16 ends above the jumpers at y 40,
    // and A9 at x 42 to 59 lies over j9 at x 43 to 60. The unlabelled jumper has only the hidden
    // label over it, at the same x of 120.
    JumperPanel()
    {
        unseen->setGeometry(120, 16, 90, 18);
        unseen->hide();
        a9->setGeometry(42, 16, 18, 18);
        a8->setGeometry(61, 16, 18, 18);
        j9->setGeometry(43, 40, 18, 34);
        j8->setGeometry(61, 40, 18, 34);
        unlabelled->setGeometry(120, 40, 18, 34);
    }
};

} // namespace

TEST(AccessibleJumper, CheckBoxNamedByTheLabelOverIt)
{
    JumperPanel p;
    // The rows cover a plain caption, one whose ampersand must be dropped, and the fallback name
    // used when no visible label sits above.
    const struct
    {
        const char* row;
        TTwoJumper* jumper;
        const char* name;
    } cases[] = {{"label above", p.j9, "A9 jumper"},
                 {"accelerator mark dropped", p.j8, "A8 jumper"},
                 {"no label above but a hidden one", p.unlabelled, "Jumper"}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.row);
        QAccessibleInterface* iface = accessible(c.jumper);
        EXPECT_EQ(iface->role(), QAccessible::CheckBox);
        EXPECT_EQ(iface->text(QAccessible::Name), c.name);
        EXPECT_TRUE(iface->state().checkable);
    }
    // A name set explicitly takes precedence over the one derived from the label, so a window can
    // correct a name that its layout would get wrong.
    p.j9->setAccessibleName(QStringLiteral("IRQ5 jumper"));
    EXPECT_EQ(accessible(p.j9)->text(QAccessible::Name), "IRQ5 jumper");
}

// The announcement of the change reaches assistive tools only through a live platform bridge
// (never active offscreen); tools/atspi-walk.py hears it on a real bus.
TEST(AccessibleJumper, CheckedWhileInstalled)
{
    JumperPanel p;
    EXPECT_FALSE(accessible(p.j9)->state().checked);
    // The state is read afresh after each change: closing from code sets checked, and the click
    // then opens the jumper and clears it.
    p.j9->SetClosed(true);
    EXPECT_TRUE(accessible(p.j9)->state().checked);
    p.j9->Click();
    EXPECT_FALSE(accessible(p.j9)->state().checked);
}

TEST(AccessibleJumper, ToggleActionIsAClickWithTheRadioPass)
{
    JumperPanel p;
    // With the radio pass on, closing one jumper of the panel opens the others. Starting with j8
    // closed makes that visible when j9 is toggled.
    p.panel.SetRadioEnabled(true);
    p.j8->SetClosed(true);
    int clicks = 0;
    bool closedSeen = false;
    // Reads both jumpers inside the handler, because checking them after doAction could not tell
    // whether the radio pass ran before or after OnClick.
    p.j9->OnClick = [&](QObject*) {
        ++clicks;
        closedSeen = p.j9->Closed() && !p.j8->Closed(); // OnClick sees the final states
    };
    QAccessibleActionInterface* actions = accessible(p.j9)->actionInterface();
    ASSERT_NE(actions, nullptr);
    EXPECT_EQ(actions->actionNames(), QStringList{QAccessibleActionInterface::toggleAction()});

    actions->doAction(QAccessibleActionInterface::toggleAction());
    EXPECT_TRUE(p.j9->Closed());
    EXPECT_FALSE(p.j8->Closed());
    EXPECT_EQ(clicks, 1);
    EXPECT_TRUE(closedSeen);

    // Assistive tools can call the action without going through mouse input, so the disabled state
    // has to be respected on this path too. The count stays at 1.
    p.j9->setEnabled(false); // a disabled jumper takes no click
    actions->doAction(QAccessibleActionInterface::toggleAction());
    EXPECT_EQ(clicks, 1);
}

TEST(AccessibleBoard, PictureHighlightAndPanel)
{
    HighlightBoard b;
    // The two strings are the panel's lines of text. They come back joined by a line break as the
    // description of both the highlight and the panel.
    TRadioPanel* panel =
        b.panel("BasePanel", QRect(460, 20, 201, 121), {"Enter the address.", "Then the jumpers."});
    TBoardHighlight* h =
        b.add("BaseHighlight", QRect(40, 40, 97, 33), htSettings, "&Base Address", panel);

    QAccessibleInterface* picture = accessible(b.board);
    EXPECT_EQ(picture->role(), QAccessible::Graphic);
    EXPECT_EQ(picture->text(QAccessible::Name), "Photograph of the card");
    // A highlight has to be reachable as a child of the picture, or a screen reader walking down
    // from the board would not find it. Index 0 fits a board with a single highlight.
    EXPECT_EQ(picture->indexOfChild(accessible(h)), 0); // the rings are found inside it

    QAccessibleInterface* highlight = accessible(h);
    EXPECT_EQ(highlight->role(), QAccessible::Button);
    EXPECT_EQ(highlight->text(QAccessible::Name), "Base Address");
    EXPECT_EQ(highlight->text(QAccessible::Description), "Enter the address.\nThen the jumpers.");
    // This highlight was given a panel to show, so it announces that pressing it brings up a
    // popup.
    EXPECT_TRUE(highlight->state().hasPopup);
    EXPECT_EQ(highlight->actionInterface()->actionNames(),
              QStringList{QAccessibleActionInterface::pressAction()});

    QAccessibleInterface* grouping = accessible(panel);
    EXPECT_EQ(grouping->role(), QAccessible::Grouping);
    EXPECT_EQ(grouping->text(QAccessible::Description), "Enter the address.\nThen the jumpers.");
}

TEST(AccessibleBoard, PressOpensAndPinsThePopupWhichEscCloses)
{
    HighlightBoard b;
    TRadioPanel* panel = b.panel("BasePanel", QRect(460, 20, 201, 121), {"Enter the address."});
    TBoardHighlight* h =
        b.add("BaseHighlight", QRect(40, 40, 97, 33), htSettings, "&Base Address", panel);
    ASSERT_TRUE(b.show());
    // The highlight becomes prepared some time after the board is shown, so the press waits for
    // that.
    ASSERT_TRUE(QTest::qWaitFor([&] { return h->Prepared(); }));
    int clicks = 0;
    h->OnClick = [&](QObject*) { ++clicks; };

    // One press has to do everything a mouse click does: open the popup, pin it so that it stays,
    // and fire OnClick exactly once.
    accessible(h)->actionInterface()->doAction(QAccessibleActionInterface::pressAction());
    TPopupForm* popup = h->Popup();
    ASSERT_NE(popup, nullptr);
    EXPECT_TRUE(popup->isVisible());
    EXPECT_TRUE(h->Pinned());
    EXPECT_EQ(clicks, 1);
    // The name is checked after the press because it comes from the popup, whose title is the
    // highlight's caption without the ampersand.
    EXPECT_EQ(accessible(panel)->text(QAccessible::Name), "Base Address"); // named by its popup
    EXPECT_EQ(accessible(popup->findChild<QWidget*>("StatusMemo"))->text(QAccessible::Name),
              "Base Address description");

    // The popup takes the focus, so the keyboard works in it at once.
    ASSERT_TRUE(QTest::qWaitFor([&] {
        return QApplication::focusWidget() && QApplication::focusWidget()->window() == popup;
    }));
    // Sent to the widget that has the focus, not to the popup itself, so the test also proves that
    // Esc gets from an inner control to the window. Closing puts out the highlight as well,
    // although it was pinned.
    QTest::keyClick(QApplication::focusWidget(), Qt::Key_Escape);
    EXPECT_FALSE(popup->isVisible());
    EXPECT_FALSE(h->Lit());
}

TEST(AccessibleTexts, HelpAndSupportTextsAreNamedByWhatTheyHold)
{
    // Declared first and so destroyed last. A Qt parent that went before its children would delete
    // them, which must not happen to windows living on the stack.
    TForm owner;
    THelpForm help(&owner, QByteArray("{\\rtf1 Help.}"), QSize(800, 600));
    TTechForm tech(&owner, QStringLiteral("Call us."), {});
    // This window's text is named after the card it is given, while the names of the other two are
    // fixed.
    TPCIForm cards(&owner, QStringLiteral("KX-ENC8"), {});
    EXPECT_EQ(accessible(help.HelpRich)->text(QAccessible::Name), "How to use this program");
    EXPECT_EQ(accessible(tech.TechMemo)->text(QAccessible::Name), "Technical Support");
    EXPECT_EQ(accessible(cards.PCIMemo)->text(QAccessible::Name), "KX-ENC8 Cards installed");
}
