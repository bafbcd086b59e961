/*
 * Runs the calibration loop of TSetupSupporter against combo boxes and buttons in a plain window.
 * A pass calls the begin handler, asks the text handler for the channels in order and writes the
 * lines into the displays; if no channel works, a box asks whether to go on. Tests call TimerTick
 * for a single pass at a known moment, or let runUntil turn the event loop until the timer has
 * done the work. Message boxes never open, because the fixture's responder records the request and
 * returns the answer the test has chosen.
 */
#include <QEventLoop>
#include <QTest>
#include <QTimer>
#include <gtest/gtest.h>

#include "Application.h"
#include "ButtonClick.h"
#include "Exceptions.h"
#include "RunUntil.h"
#include "SetupSupporter.h"

namespace {

// A host with two calibration displays whose buttons are in their stop role, and a responder
// that answers every box with `answer` and keeps what was asked.
struct CalibrationTest : ::testing::Test
{
    CalibrationTest()
    {
        for (int d = 0; d < 2; ++d) {
            lists[d] = new QComboBox(&window);
            for (int n = 0; n < 8; ++n)
                lists[d]->addItem(QString());
            buttons[d] = new QPushButton("Stop", &window);
            SetButtonClick(buttons[d], [this](QObject*) { ++stopClicks; });
            hidden[d] = new QWidget(&window);
            // A display takes the addresses of the fixture's pointers, not the widgets themselves.
            // The arrays are declared before supporter, so they outlive it.
            supporter.CalibDisplays.push_back({&lists[d], &buttons[d], &hidden[d]});
        }
        window.show();
        supporter.OnStartButtonClick = [this](QObject* sender) {
            ++startClicks;
            lastSender = sender;
        };
        supporter.SetOnBeginCalib([this](QObject* sender) {
            EXPECT_EQ(sender, &supporter);
            ++passes;
        });
        // The answer is read when a box comes up, so a test can change it in the middle of a run.
        Application()->SetResponder([this](const MessageBoxRequest& r) {
            boxes.push_back(r);
            return answer;
        });
    }
    // The responder captures this fixture, so it has to be removed before the fixture goes away.
    ~CalibrationTest() override { Application()->SetResponder({}); }

    // A handler that records the channels asked and clears ItsAllBad for `goodChannel`.
    void measure(int goodChannel)
    {
        // A channel is an unsigned byte and can never equal -1, so measure(-1) means that no
        // channel works. The texts are ten times the channel number: channel 3 answers "30 mV".
        supporter.OnGetCalibString = [this, goodChannel](QObject*, std::uint8_t channel,
                                                         bool& ItsAllBad) {
            channelsAsked.push_back(channel);
            if (channel == goodChannel)
                ItsAllBad = false;
            return QStringLiteral("%1 mV").arg(channel * 10);
        };
    }
    bool stopRole() const { return buttons[0]->text() == "Stop" && buttons[1]->text() == "Stop"; }

    QWidget window;
    QComboBox* lists[2]{};
    QPushButton* buttons[2]{};
    QWidget* hidden[2]{};
    TSetupSupporter supporter;
    std::vector<int> channelsAsked;
    std::vector<MessageBoxRequest> boxes;
    // Cancel is the default answer, so a total failure ends the run unless a test asks for a
    // retry.
    int answer = IDCANCEL;
    int passes = 0, stopClicks = 0, startClicks = 0;
    QObject* lastSender = nullptr;
};

// With Retry and Cancel on the box, MB_DEFBUTTON2 makes Cancel the default button.
const unsigned failureFlags =
    MB_ICONWARNING | MB_RETRYCANCEL | MB_DEFBUTTON2 | MB_TOPMOST | MB_SETFOREGROUND;

} // namespace

TEST_F(CalibrationTest, APassAsksEveryChannelAndShowsItsLineInEveryDisplay)
{
    measure(5); // only channel 5 works: the run goes on
    // A display reads its references at each use: a list replaced after registration is the one
    // shown.
    auto* replacement = new QComboBox(&window);
    for (int n = 0; n < 8; ++n)
        replacement->addItem("old");
    QComboBox* first = lists[1];
    lists[1] = replacement;

    supporter.SetCalibrating(true);
    // Runs the pass directly instead of waiting for the timer. The count of one below also shows
    // that switching calibration on does not run a pass by itself.
    supporter.TimerTick();
    EXPECT_EQ(channelsAsked, (std::vector<int>{0, 1, 2, 3, 4, 5, 6, 7}));
    EXPECT_EQ(passes, 1);
    for (QComboBox* list : {lists[0], lists[1]}) {
        ASSERT_EQ(list->count(), 8);
        for (int n = 0; n < 8; ++n)
            EXPECT_EQ(list->itemText(n), QStringLiteral("Channel %1\t%2 mV").arg(n).arg(n * 10));
    }
    // The list that was swapped out keeps its empty items, so the lines went through the pointer
    // as it stands now.
    EXPECT_EQ(first->itemText(3), "");
    EXPECT_TRUE(hidden[0]->isHidden());
    EXPECT_TRUE(hidden[1]->isHidden());
    EXPECT_TRUE(boxes.empty());
    EXPECT_TRUE(supporter.Calibrating());
    EXPECT_TRUE(stopRole());

    // Passes follow on the timer, each beginning with OnBeginCalib.
    ASSERT_TRUE(runUntil([&] { return passes >= 3; }));
    // Passes are complete: three of them ask 24 channels.
    EXPECT_EQ(channelsAsked.size(), std::size_t(passes) * 8);
    supporter.SetCalibrating(false);
}

// Retry keeps calibration, timer and button roles as they were; the question returns once another
// full pass has failed.
TEST_F(CalibrationTest, TotalFailureRetryResumesAfterTheNextTick)
{
    measure(-1); // no channel works
    answer = IDRETRY;
    supporter.SetCalibrating(true);
    ASSERT_TRUE(runUntil([&] { return boxes.size() == 1; }));
    EXPECT_EQ(boxes[0].text,
              "Total A/D failure. The card may not be installed, or it may be installed at a "
              "different base address.");
    EXPECT_EQ(boxes[0].caption, "Total A/D failure");
    EXPECT_EQ(boxes[0].flags, failureFlags);
    EXPECT_EQ(channelsAsked.size(), 8u);
    EXPECT_TRUE(supporter.Calibrating());
    EXPECT_TRUE(supporter.TimerActive());
    EXPECT_TRUE(stopRole());

    // The box comes again after the next complete pass.
    ASSERT_TRUE(runUntil([&] { return boxes.size() == 2; }));
    EXPECT_EQ(channelsAsked.size(), 16u);
    // The answer has to change here, or the box would come back after every further pass and the
    // run would not end.
    answer = IDCANCEL;
    ASSERT_TRUE(runUntil([&] { return !supporter.Calibrating(); }));
}

TEST_F(CalibrationTest, TotalFailureCancelGivesTheButtonsTheirStartRole)
{
    measure(-1);
    supporter.SetCalibrating(true);
    supporter.TimerTick();
    ASSERT_EQ(boxes.size(), 1u);
    EXPECT_FALSE(supporter.Calibrating());
    EXPECT_FALSE(supporter.TimerActive());
    // The click handler is replaced together with the text. Both clicks reach OnStartButtonClick
    // with the clicked button as sender, and the old stop handler is not called any more.
    for (QPushButton* b : buttons) {
        EXPECT_EQ(b->text(), "Start");
        b->click();
        EXPECT_EQ(lastSender, b);
    }
    EXPECT_EQ(startClicks, 2);
    EXPECT_EQ(stopClicks, 0);
}

TEST_F(CalibrationTest, WithoutChangeButtonsCancelOnlyStops)
{
    measure(-1);
    // With this off, Cancel still ends calibration, but text and click handler stay in their stop
    // role.
    supporter.SetChangeButtons(false);
    supporter.SetCalibrating(true);
    supporter.TimerTick();
    ASSERT_EQ(boxes.size(), 1u);
    EXPECT_FALSE(supporter.Calibrating());
    EXPECT_TRUE(stopRole());
    buttons[0]->click();
    EXPECT_EQ(stopClicks, 1);
    EXPECT_EQ(startClicks, 0);
}

TEST_F(CalibrationTest, NoChannelsIsATotalFailure)
{
    // A handler is assigned so that the box about a missing one cannot come up. With zero channels
    // it is never called, nothing reports success, and the result is a total failure.
    measure(0);
    supporter.SetChannels(0);
    supporter.SetCalibrating(true);
    supporter.TimerTick();
    EXPECT_TRUE(channelsAsked.empty());
    ASSERT_EQ(boxes.size(), 1u);
    EXPECT_EQ(boxes[0].caption, "Total A/D failure");
}

TEST_F(CalibrationTest, AnUnassignedTextHandlerStopsTheRunWithOneBox)
{
    supporter.SetCalibrating(true);
    ASSERT_TRUE(runUntil([&] { return !boxes.empty(); }));
    // With the timer stopped no later pass can show a second box.
    ASSERT_TRUE(runUntil([&] { return !supporter.TimerActive(); }));
    ASSERT_EQ(boxes.size(), 1u);
    EXPECT_EQ(boxes[0].text, "Error: calibration begun, but OnGetCalibString isn't assigned.");
    EXPECT_EQ(boxes[0].caption, "OnGetCalibString Not Assigned");
    EXPECT_EQ(boxes[0].flags, unsigned(MB_ICONWARNING | MB_OK | MB_TOPMOST | MB_SETFOREGROUND));
    // The begin handler had already run when the missing text handler was noticed.
    EXPECT_EQ(passes, 1);
    EXPECT_FALSE(supporter.Calibrating());
    EXPECT_FALSE(hidden[0]->isHidden()); // the pass ended before hiding
    EXPECT_EQ(buttons[0]->text(), "Start");
}

TEST_F(CalibrationTest, AThrowingHandlerIsReportedOnce)
{
    supporter.OnGetCalibString = [](QObject*, std::uint8_t channel, bool&) -> QString {
        // Channels 0 and 1 answer normally before the exception. It must not escape into the event
        // loop: its message becomes the text of the one box, no total failure is reported on top,
        // and the run stops.
        if (channel == 2)
            throw Exception("Converter 2 timed out");
        return {};
    };
    supporter.SetCalibrating(true);
    ASSERT_TRUE(runUntil([&] { return !boxes.empty(); }));
    // With the timer stopped no later pass can show a second box.
    ASSERT_TRUE(runUntil([&] { return !supporter.TimerActive(); }));
    ASSERT_EQ(boxes.size(), 1u);
    EXPECT_EQ(boxes[0].text, "Converter 2 timed out");
    EXPECT_EQ(passes, 1);
    EXPECT_FALSE(supporter.Calibrating());
}

TEST_F(CalibrationTest, ShowChannelLineFillsAListNotYetThatLong)
{
    auto* shortList = new QComboBox(&window);
    supporter.CalibDisplays = {{&shortList, nullptr, nullptr}};
    // Channel 2 needs three items, so the empty list is filled with blanks for 0 and 1 first.
    supporter.ShowChannelLine(2, "ok");
    ASSERT_EQ(shortList->count(), 3);
    EXPECT_EQ(shortList->itemText(2), "Channel 2\tok");
    EXPECT_EQ(shortList->itemText(0), "");

    // A display without components still lets a pass call the handlers.
    supporter.CalibDisplays = {{nullptr, nullptr, nullptr}};
    measure(1);
    // A tick runs a pass even though calibration was not switched on. Channel 1 works here, which
    // keeps the failure box away.
    supporter.TimerTick();
    EXPECT_EQ(channelsAsked.size(), 8u);
    // Null buttons must be skipped here too.
    supporter.ResetCalibButtons();
}
