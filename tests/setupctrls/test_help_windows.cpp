/*
 * Exercises the two text windows, THelpForm and TTechForm, and the TSetupSupporter handler that
 * hides a window when its button is the sender. Each form is built hidden and measured against
 * exact pixel geometry, then shown where scaling, keys or visibility matter. Start in the help
 * window hides it and sends WM_STARTTOUR to the first board picture of the application's main
 * window, so those tests register a main form first and count the event with a filter. The
 * technical support window leaves closing to a callback, which one test records and another
 * replaces with the supporter's own handler.
 */
#include <QKeyEvent>
#include <QScrollBar>
#include <QTest>
#include <QTextBlock>
#include <gtest/gtest.h>

#include "Anchors.h"
#include "Application.h"
#include "BoardImage.h"
#include "Exceptions.h"
#include "HelpForm.h"
#include "SetupSupporter.h"
#include "SupportTexts.h"
#include "TechForm.h"

namespace {

QByteArray settingsHelp()
{
    return HelpText("Tavix", "KX-ENC8", true, false, false);
}

// Counts the tour requests a widget receives.
struct TourCounter : QObject
{
    int count = 0;
    bool eventFilter(QObject*, QEvent* e) override
    {
        if (e->type() == static_cast<QEvent::Type>(WM_STARTTOUR))
            ++count;
        // Returning false passes the event on to the widget, so counting does not change what the
        // widget does with it.
        return false;
    }
};

// Makes `form` the application's main window for the test's lifetime.
struct MainWindowScope
{
    // Declare the scope after the form it registers. Locals are destroyed in reverse order, so the
    // application then lets go of the form before the form itself is gone. The destructor sets
    // null and does not restore an earlier main form.
    explicit MainWindowScope(QWidget* form) { Application()->SetMainForm(form); }
    ~MainWindowScope() { Application()->SetMainForm(nullptr); }
};

} // namespace

TEST(HelpForm, BuiltHiddenWithItsControls)
{
    QWidget owner;
    THelpForm help(&owner, settingsHelp(), QSize(800, 600));
    EXPECT_EQ(help.objectName(), "HelpForm");
    EXPECT_EQ(help.Caption(), "Instructions for Settings utility");
    EXPECT_TRUE(help.windowFlags() & Qt::WindowStaysOnTopHint);
    EXPECT_EQ(help.Position(), poMainFormCenter);
    EXPECT_FALSE(help.isVisible());

    // Client area: as wide as the text box, fitted around the button, 8 below it.
    EXPECT_EQ(QSize(help.ClientWidth(), help.ClientHeight()), QSize(305, 138));
    // The box ends at 24 + 73 = 97, 8 above the button. The button ends at 105 + 25 = 130, and the
    // 8 below it make the client height of 138. Its left edge is (305 - 173) / 2 = 66.
    EXPECT_EQ(help.HelpRich->geometry(), QRect(0, 24, 305, 73));
    EXPECT_EQ(help.StartButton->geometry(), QRect(66, 105, 173, 25));
    EXPECT_EQ(help.HelpLabel->x(), 0);
    EXPECT_EQ(help.HelpLabel->width(), 305);
    EXPECT_EQ(help.HelpLabel->text(), "How to use this program");
    EXPECT_EQ(help.HelpLabel->font().pointSize(), 12);
    EXPECT_TRUE(help.HelpLabel->font().bold());
    EXPECT_EQ(help.HelpLabel->font().family(), "Verdana");
    EXPECT_EQ(help.StartButton->text(), "Start");
    EXPECT_TRUE(help.StartButton->isDefault());
    EXPECT_TRUE(help.HelpRich->isReadOnly());
    EXPECT_EQ(help.HelpRich->verticalScrollBarPolicy(), Qt::ScrollBarAlwaysOn);
    EXPECT_EQ(help.HelpRich->palette().color(QPalette::Base), QColor(0xDD, 0xDD, 0xDD));
    EXPECT_EQ(Anchors(help.HelpRich), TAnchors(akLeft | akTop | akRight | akBottom));
    // Anchored to neither left nor right, the button stays centred when the width changes; the
    // scaled test below relies on this.
    EXPECT_EQ(Anchors(help.StartButton), TAnchors(akBottom));
    // The rich text is read, not shown as markup.
    EXPECT_TRUE(help.HelpRich->toPlainText().startsWith("Tavix KX-ENC8 Series Settings Program"));
    EXPECT_FALSE(help.HelpRich->toPlainText().contains("\\rtf1"));
}

TEST(HelpForm, ScaledOnALargeScreenWithTheControlsFollowing)
{
    QWidget owner;
    THelpForm help(&owner, settingsHelp(), QSize(1024, 768));
    // Both sides grow with the screen relative to 800 x 600: 305 * 1024 / 800 = 390.4 gives 390,
    // and 138 * 768 / 600 = 176.64 gives 177. The text box takes all 39 extra pixels of height, 73
    // + 39 = 112.
    EXPECT_EQ(QSize(help.ClientWidth(), help.ClientHeight()), QSize(390, 177));

    help.show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&help));
    EXPECT_EQ(QSize(help.ClientWidth(), help.ClientHeight()), QSize(390, 177));
    // The text box stretches, the button keeps its distance to the bottom and stays centred.
    EXPECT_EQ(help.HelpRich->geometry(), QRect(0, 24, 390, 112));
    // QRect::bottom() is top + height - 1, hence the + 1 to get the edge just below the button.
    EXPECT_EQ(help.StartButton->geometry().bottom() + 1, 177 - 8);
    // 390 - 173 = 217 is odd, so the exact centre is 108.5 and either neighbouring pixel is
    // accepted.
    EXPECT_NEAR(help.StartButton->x(), (390 - 173) / 2, 1);
    EXPECT_EQ(help.HelpLabel->width(), 390);
    // The text opens at its title, not scrolled to its end.
    EXPECT_EQ(help.HelpRich->verticalScrollBar()->value(), 0);
}

TEST(HelpForm, StartHidesTheWindowAndAsksTheFirstBoardPictureForTheTour)
{
    TForm main;
    // Creation order is child order: the plain widget comes before both pictures, so the search
    // has to pass over it by type and then stop at the first match.
    auto* other = new QWidget(main.Client());
    auto* first = new TBoardImage(main.Client());
    auto* second = new TBoardImage(main.Client());
    TourCounter firstTours, secondTours, otherTours;
    first->installEventFilter(&firstTours);
    second->installEventFilter(&secondTours);
    other->installEventFilter(&otherTours);
    MainWindowScope scope(&main);

    THelpForm help(&main, settingsHelp(), QSize(800, 600));
    help.show();
    help.StartButton->click();
    EXPECT_FALSE(help.isVisible());
    EXPECT_EQ(firstTours.count, 1); // delivered before click() returned: synchronous
    EXPECT_EQ(secondTours.count, 0);
    EXPECT_EQ(otherTours.count, 0);
}

TEST(HelpForm, StartWithoutABoardPictureOnlyHides)
{
    TForm main;
    new QWidget(main.Client());
    MainWindowScope scope(&main);
    THelpForm help(&main, settingsHelp(), QSize(800, 600));
    help.show();
    help.StartButton->click();
    EXPECT_FALSE(help.isVisible());
}

TEST(HelpForm, EnterAndEscapePressStart)
{
    for (Qt::Key key : {Qt::Key_Return, Qt::Key_Escape}) {
        SCOPED_TRACE(key);
        // Each key gets a fresh window, because the first key press already hides the one it is
        // sent to.
        QWidget owner;
        THelpForm help(&owner, settingsHelp(), QSize(800, 600));
        help.show();
        // The key goes to the read-only text box, which passes it on to the window.
        QTest::keyClick(help.HelpRich, key);
        EXPECT_FALSE(help.isVisible());
    }
}

TEST(TechForm, BuiltHiddenFittedWithTheTextInLines)
{
    QWidget owner;
    QObject* closedBy = nullptr;
    // The callback only records its sender and hides nothing, so the last check can tell which
    // control the window reports.
    TTechForm tech(&owner, SupportText("Tavix", "at 555-0100"), [&](QObject* s) { closedBy = s; });
    EXPECT_EQ(tech.objectName(), "TechForm");
    EXPECT_EQ(tech.Caption(), "Technical Support");
    EXPECT_TRUE(tech.windowFlags() & Qt::WindowStaysOnTopHint);
    EXPECT_EQ(tech.Position(), poDefault);
    EXPECT_FALSE(tech.isVisible());
    // The client area ends exactly at the controls: 8 + 305 = 313 wide and 105 + 25 = 130 high,
    // with no margin to the right or below.
    EXPECT_EQ(QSize(tech.ClientWidth(), tech.ClientHeight()), QSize(313, 130));
    EXPECT_EQ(tech.TechMemo->geometry(), QRect(8, 8, 305, 89));
    EXPECT_EQ(tech.CloseButton->geometry(), QRect(120, 105, 73, 25));
    EXPECT_EQ(tech.CloseButton->text(), "Close");
    EXPECT_TRUE(tech.TechMemo->isReadOnly());
    EXPECT_EQ(Anchors(tech.TechMemo), TAnchors(akLeft | akTop | akRight | akBottom));
    EXPECT_EQ(Anchors(tech.CloseButton), TAnchors(akBottom));

    // Two paragraphs with an empty line between them.
    const QTextDocument* doc = tech.TechMemo->document();
    ASSERT_EQ(doc->blockCount(), 3);
    EXPECT_TRUE(doc->findBlockByNumber(0).text().endsWith("for any of your product questions."));
    EXPECT_EQ(doc->findBlockByNumber(1).text(), "");
    EXPECT_TRUE(doc->findBlockByNumber(2).text().startsWith("In order to provide"));

    tech.show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&tech));
    EXPECT_EQ(QSize(tech.ClientWidth(), tech.ClientHeight()), QSize(313, 130)); // not scaled
    // Escape typed into the read-only memo has to arrive as a click of CloseButton, which the
    // callback then receives as its sender.
    QTest::keyClick(tech.TechMemo, Qt::Key_Escape);
    EXPECT_EQ(closedBy, tech.CloseButton);
}

TEST(SetupSupporter, CloseButtonClickHidesTheWindowOfItsSender)
{
    TSetupSupporter supporter;
    QWidget owner;
    // With an empty close callback, only the direct call to CloseButtonClick can hide the window.
    TTechForm tech(&owner, "text", {});
    tech.show();
    supporter.CloseButtonClick(tech.CloseButton);
    EXPECT_FALSE(tech.isVisible());

    // A sender that is no control is an invalid cast, and nothing is hidden.
    tech.show();
    QObject notAControl;
    EXPECT_THROW(supporter.CloseButtonClick(&notAControl), EInvalidCast);
    // A null sender throws as well, so the handler cannot quietly do nothing when it is called
    // without one.
    EXPECT_THROW(supporter.CloseButtonClick(nullptr), EInvalidCast);
    EXPECT_TRUE(tech.isVisible());
}
