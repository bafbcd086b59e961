/*
 * Exercises TSetupSupporter: its property defaults, the windows it builds for a main form, and the
 * 100 ms timer behind the help window and the calibration passes. Fixture tests hang FirstIdle on
 * the shared Application's idle hook or call BuildWindows directly, then wait in runUntil, since
 * idle processing and timer ticks both need a running event loop. An exception thrown in such a
 * callback ends up as a message box request, which the fixture's responder records and answers
 * with IDOK. A subclass that refuses timers covers the failure path.
 */
#include <QEventLoop>
#include <QLabel>
#include <QMenuBar>
#include <QTest>
#include <QTimer>
#include <gtest/gtest.h>

#include "Anchors.h"
#include "Application.h"
#include "Exceptions.h"
#include "RunUntil.h"
#include "SetupSupporter.h"

namespace {

// The condition is never true, so the wait runs for its whole time limit while events are handled.
// Used to give something unwanted, such as a second build or a second message box, time to happen.
void runFor(int ms)
{
    runUntil([] { return false; }, ms);
}

// A main window for the supporter, the answers to every message box, and a clean idle hook.
struct SupporterTest : ::testing::Test
{
    // Application is shared by all the tests, so what is set here has to be undone in the
    // destructor. The responder captures this and writes to boxes, which ties it to the life of
    // the fixture.
    SupporterTest()
    {
        main.SetClientSize(600, 400);
        Application()->SetMainForm(&main);
        Application()->SetResponder([this](const MessageBoxRequest& r) {
            boxes.push_back(r);
            return IDOK;
        });
    }
    // Runs after the test body, when the local supporter is already gone. Clearing the hooks keeps
    // later tests from calling through pointers to a dead supporter or fixture.
    ~SupporterTest() override
    {
        Application()->SetOnIdle({});
        Application()->SetResponder({});
        Application()->SetMainForm(nullptr);
    }
    // The hook holds a plain pointer, so the supporter must be alive whenever events are processed
    // with the hook in place.
    void hookFirstIdle(TSetupSupporter* s)
    {
        Application()->SetOnIdle([s](QObject* sender, bool& done) { s->FirstIdle(sender, done); });
    }

    TForm main;
    std::vector<MessageBoxRequest> boxes;
};

// A supporter on a system without a free timer.
class NoTimerSupporter : public TSetupSupporter
{
public:
    using TSetupSupporter::TSetupSupporter;

protected:
    // Takes the place of the real arming step. A false result is what SetCalibrating and the
    // window build turn into EOutOfResources.
    bool armTimer(int) override { return false; }
};

} // namespace

TEST(SetupSupporterProperties, NewSupporter)
{
    TSetupSupporter s;
    EXPECT_EQ(s.CompanyName(), "");
    EXPECT_EQ(s.CardNameA(), "");
    EXPECT_EQ(s.CardNameB(), "");
    EXPECT_FALSE(s.UseCardNameB());
    EXPECT_EQ(s.CallHow(), "");
    EXPECT_FALSE(s.MultiPort());
    EXPECT_EQ(s.Channels(), 8);
    EXPECT_TRUE(s.ChangeButtons());
    EXPECT_TRUE(s.bSeries());
    EXPECT_FALSE(s.OnBeginCalib());
    EXPECT_FALSE(s.OnGetCardString);
    EXPECT_FALSE(s.HelpPending());
    EXPECT_FALSE(s.Calibrating());
    EXPECT_FALSE(s.TimerActive());
    // The windows do not exist before a build, so callers have to expect null here.
    EXPECT_EQ(s.HelpForm(), nullptr);
}

TEST(SetupSupporterProperties, ADescriptionCanSwitchChangeButtonsOnButNeverOff)
{
    // The value read is combined with the current one like a logical or: true with false stays
    // true, false with false stays false, false with true becomes true. Only SetChangeButtons can
    // clear the property.
    TSetupSupporter s;
    s.ReadChangeButtons(false);
    EXPECT_TRUE(s.ChangeButtons());
    s.SetChangeButtons(false); // code can
    s.ReadChangeButtons(false);
    EXPECT_FALSE(s.ChangeButtons());
    s.ReadChangeButtons(true);
    EXPECT_TRUE(s.ChangeButtons());
}

TEST_F(SupporterTest, FirstIdleBuildsOnceAndTheHelpWindowShowsByItself)
{
    TSetupSupporter s(&main);
    s.SetCompanyName("Tavix");
    s.SetCardNameA("KX-ENC8");
    s.SetCallHow("at 555-0100");
    main.show();
    hookFirstIdle(&s);

    // The label serves as the sign that the idle build has happened; HelpForm and TechForm are
    // used below without a null check on the strength of it.
    ASSERT_TRUE(runUntil([&] { return s.HeaderLabel() != nullptr; }));
    EXPECT_FALSE(Application()->OnIdle()); // unhooked itself
    EXPECT_TRUE(s.HelpPending());
    EXPECT_TRUE(s.TimerActive());
    EXPECT_EQ(s.PCIForm(), nullptr);

    // Shown by the first tick, with no user action; then the timer stops.
    ASSERT_TRUE(runUntil([&] { return s.HelpForm()->isVisible(); }));
    EXPECT_FALSE(s.HelpPending());
    EXPECT_FALSE(s.TimerActive());

    // More idle moments build nothing more.
    runFor(150);
    // A repeated build would add a second form or label under the same parents, so counting
    // children reveals it even if the supporter's own pointers looked right.
    EXPECT_EQ(main.findChildren<THelpForm*>().size(), 1);
    EXPECT_EQ(main.findChildren<TTechForm*>().size(), 1);
    EXPECT_EQ(
        main.Client()->findChildren<QLabel*>("HeaderLabel", Qt::FindDirectChildrenOnly).size(), 1);

    // The windows belong to the main window and the support text carries the names.
    EXPECT_EQ(s.HelpForm()->parent(), &main);
    EXPECT_EQ(s.TechForm()->parent(), &main);
    EXPECT_FALSE(s.TechForm()->isVisible());
    EXPECT_TRUE(
        s.TechForm()->TechMemo->toPlainText().contains("You can call us at 555-0100 for any"));
}

TEST_F(SupporterTest, TitleLabelSpansTheTopOfTheMainWindow)
{
    TSetupSupporter s(&main);
    s.SetCardNameA("KX-ENC8");
    s.BuildWindows();
    QLabel* label = s.HeaderLabel();
    ASSERT_NE(label, nullptr);
    EXPECT_EQ(label->objectName(), "HeaderLabel");
    EXPECT_EQ(label->parentWidget(), main.Client());
    EXPECT_EQ(label->text(), "KX-ENC8 Series Settings Program");
    EXPECT_EQ(label->font().family(), "Tahoma");
    EXPECT_EQ(label->font().pointSize(), 18);
    EXPECT_TRUE(label->font().bold());
    EXPECT_EQ(label->palette().color(QPalette::WindowText), QColor(Qt::black));
    EXPECT_TRUE(label->alignment() & Qt::AlignHCenter);
    EXPECT_EQ(label->geometry().topLeft(), QPoint(0, 0));
    // 600 is the client width set by the fixture. The right anchor then carries the label along
    // when the client area grows to 800 below.
    EXPECT_EQ(label->width(), 600);
    EXPECT_EQ(Anchors(label), TAnchors(akLeft | akTop | akRight));

    main.show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&main));
    main.SetClientSize(800, 500);
    EXPECT_EQ(label->width(), 800);
}

TEST_F(SupporterTest, TitleUsesTheChosenCardNameAndSeries)
{
    TSetupSupporter s(&main);
    s.SetCardNameA("KX-ENC8");
    s.SetCardNameB("KX-ENC4");
    s.SetUseCardNameB(true);
    s.SetbSeries(false);
    s.BuildWindows();
    EXPECT_EQ(s.CardName(), "KX-ENC4");
    EXPECT_EQ(s.HeaderLabel()->text(), "KX-ENC4 Settings Program");
    // The text starts with a space because no company name was set: the separator between company
    // and card name remains.
    EXPECT_TRUE(s.HelpForm()->HelpRich->toPlainText().startsWith(" KX-ENC4 Settings Program"));
}

TEST_F(SupporterTest, ADesignedSupporterBuildsNothing)
{
    TSetupSupporter s(&main);
    s.SetDesigning(true);
    s.BuildWindows();
    EXPECT_EQ(s.HeaderLabel(), nullptr);
    EXPECT_EQ(s.HelpForm(), nullptr);
    EXPECT_EQ(s.TechForm(), nullptr);
    EXPECT_FALSE(s.HelpPending());
    EXPECT_FALSE(s.TimerActive());
    EXPECT_TRUE(main.findChildren<TForm*>().isEmpty());
}

TEST_F(SupporterTest, NoTimerIsReportedAndTheHelpWindowStaysHidden)
{
    NoTimerSupporter s(&main);
    s.SetCardNameA("KX-ENC8");
    EXPECT_NO_THROW(s.SetOnBeginCalib([](QObject*) {})); // nothing to arm
    try {
        s.SetCalibrating(true);
        ADD_FAILURE() << "no error";
    } catch (const EOutOfResources& e) {
        EXPECT_EQ(e.Message(), "Not enough timers available");
    }
    // Puts the flag back to false before the build, so the one box counted below can come only
    // from the build's own request for a timer.
    s.SetCalibrating(false);

    // Raised at the end of the build, it reaches the standard error report through the idle
    // processing; the build is not tried again.
    hookFirstIdle(&s);
    ASSERT_TRUE(runUntil([&] { return !boxes.empty(); }));
    runFor(300);
    ASSERT_EQ(boxes.size(), 1u);
    EXPECT_EQ(boxes[0].text, "Not enough timers available");
    EXPECT_FALSE(Application()->OnIdle());
    // The timer is requested last, so the title and the windows already exist when the error is
    // raised; what is lost is the automatic showing of the help window.
    EXPECT_EQ(s.HeaderLabel()->text(), "KX-ENC8 Series Settings Program");
    EXPECT_FALSE(s.HelpForm()->isVisible());
}

TEST_F(SupporterTest, AnErrorInATickIsReportedOnceAndStopsTheRun)
{
    TSetupSupporter s(&main);
    int passes = 0;
    s.SetOnBeginCalib([&](QObject*) {
        ++passes;
        throw Exception("The converter does not answer");
    });
    s.SetCalibrating(true);
    ASSERT_TRUE(runUntil([&] { return !boxes.empty(); }));
    // About four timer periods. If the run survived the exception, passes would climb above 1 and
    // more boxes would arrive.
    runFor(400);
    ASSERT_EQ(boxes.size(), 1u);
    EXPECT_EQ(boxes[0].text, "The converter does not answer");
    EXPECT_EQ(passes, 1);
    EXPECT_FALSE(s.Calibrating());
    EXPECT_FALSE(s.TimerActive());
}

TEST(SetupSupporterTimer, AssigningOnBeginCalibRestartsARunningTimerOnly)
{
    TSetupSupporter s;
    s.SetOnBeginCalib([](QObject*) {});
    EXPECT_FALSE(s.TimerActive()); // both flags clear: nothing starts

    // Set before calibration starts because the wait below can span several ticks, and this
    // handler reports no bad reading in any of them.
    s.OnGetCalibString = [](QObject*, std::uint8_t, bool& bad) {
        bad = false;
        return QString();
    };
    s.SetCalibrating(true);
    EXPECT_TRUE(s.TimerActive());
    // Well into a period (the timer repeats, so such a moment comes round every 100 ms).
    ASSERT_TRUE(QTest::qWaitFor([&] {
        // At most 40 ms left means that a result above 60 can only come from a new period. The
        // lower bound of 10 leaves time to reassign the handler before the old period runs out by
        // itself.
        const int left = s.TimerRemainingTime();
        return left >= 10 && left <= 40;
    }));
    s.SetOnBeginCalib([](QObject*) {});
    EXPECT_GT(s.TimerRemainingTime(), 60); // a fresh 100 ms period
    s.SetCalibrating(false);
    EXPECT_FALSE(s.TimerActive());
}
