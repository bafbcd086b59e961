// The CounterDemo window on the recording port: start-up, Init, Go/Stop, the polling step and
// the dials.
#include <QComboBox>
#include <QGroupBox>
#include <QLabel>
#include <QLineEdit>
#include <QProgressBar>
#include <QPushButton>
#include <QScreen>
#include <QSlider>
#include <QTimer>

#include "CounterChips.h"
#include <QMessageBox>

#include "DemoFixture.h"
#include "PaintBox.h"

namespace {

using WindowStart = DemoWindow;

TEST_F(WindowStart, OnlyBaseAddressAndInitAreUsableUntilInit)
{
    EXPECT_TRUE(m_form.InitButton->isEnabled());
    EXPECT_FALSE(m_form.GoButton->isEnabled());
    EXPECT_FALSE(m_form.WriteButton->isEnabled());
    EXPECT_FALSE(m_form.FlagButton->isEnabled());
    for (int ch = 0; ch < 8; ++ch) {
        SCOPED_TRACE(ch);
        EXPECT_FALSE(m_form.GroupBoxes[ch]->isEnabled());
        EXPECT_EQ(m_form.MaxRpmLbls[ch]->text(), "50");
        EXPECT_EQ(m_form.MaxLabels[ch]->text(), "50");
        EXPECT_EQ(m_form.RpmBars[ch]->maximum(), 50);
    }
    EXPECT_TRUE(RecordingPort::PortLog().empty());
}

TEST_F(WindowStart, SpeedBarsAndTheirLabelsStandBesideTheDials)
{
    for (int ch = 0; ch < 8; ++ch) {
        SCOPED_TRACE(ch);
        const int barLeft = ch < 4 ? 416 : 896, labelLeft = ch < 4 ? 440 : 920;
        const int top = 160 + 128 * (ch % 4);
        EXPECT_EQ(m_form.RpmBars[ch]->geometry(), QRect(barLeft, top, 17, 105));
        EXPECT_EQ(m_form.MaxLabels[ch]->pos(), QPoint(labelLeft, top));
        EXPECT_EQ(m_form.RpmLabels[ch]->pos(), QPoint(labelLeft, top + 48));
        const auto* bottom = m_form.findChild<QLabel*>(QStringLiteral("chnl%1MinLbl").arg(ch));
        ASSERT_NE(bottom, nullptr);
        EXPECT_EQ(bottom->pos(), QPoint(labelLeft, top + 96));
    }
}

using Init = DemoWindow;

TEST_F(Init, ProgramsTheChipsInTheShownModeThenUnlocksTheWindow)
{
    InitCounterChips(0x300);
    std::vector<PortAccess> expected = RecordingPort::PortLog();
    ASSERT_EQ(expected.size(), 60u);
    RecordingPort::Reset();
    RecordingPort::AnswerAsCard({});
    expected.push_back({PortAccess::Out, 0x314, 0x01});
    for (unsigned short port : {0x301, 0x305, 0x309, 0x30D})
        expected.push_back({PortAccess::Out, port, 0xBE}); // x4, as every multiplier box shows
    for (unsigned short port : {0x301, 0x305, 0x309, 0x30D})
        expected.push_back({PortAccess::In, port, 0x00}); // is a card there: each chip's flags

    m_form.InitButton->click();

    const std::vector<PortAccess>& log = RecordingPort::PortLog();
    ASSERT_EQ(log.size(), expected.size());
    for (std::size_t i = 0; i < log.size(); ++i) {
        SCOPED_TRACE(i);
        EXPECT_EQ(log[i].kind, expected[i].kind);
        EXPECT_EQ(log[i].port, expected[i].port);
        EXPECT_EQ(log[i].value, expected[i].value);
    }
    EXPECT_EQ(m_form.BaseAddress, 0x300);
    EXPECT_FALSE(m_form.InitButton->isEnabled());
    EXPECT_TRUE(m_form.GoButton->isEnabled());
    EXPECT_TRUE(m_form.WriteButton->isEnabled());
    EXPECT_TRUE(m_form.FlagButton->isEnabled());
    for (QGroupBox* group : m_form.GroupBoxes)
        EXPECT_TRUE(group->isEnabled());
    EXPECT_TRUE(m_boxes.empty());
}

TEST_F(Init, AtABaseWhereNoCardAnswersShowsANoticeThatBlocksNothing)
{
    // The card sits at 300; at 280 the bus reads FF.
    showAndSettle();
    m_form.BaseEdit->setText("280");
    m_form.InitButton->click();
    ASSERT_NE(m_form.NoCardNotice, nullptr);
    EXPECT_TRUE(m_form.NoCardNotice->isVisible());
    EXPECT_FALSE(m_form.NoCardNotice->isModal());
    EXPECT_EQ(QApplication::activeModalWidget(), nullptr);
    EXPECT_EQ(m_form.NoCardNotice->text(),
              "No card answers at base 280 (its chips' flags read FF, as an empty bus "
              "does): check the base with 'kx-enc8 probe' and the card's jumpers with "
              "Settings.");
    EXPECT_TRUE(m_boxes.empty()) << "no blocking message box";
    // The rest of the window is as after any Init: polling stays possible.
    EXPECT_EQ(m_form.BaseAddress, 0x280);
    EXPECT_FALSE(m_form.InitButton->isEnabled());
    EXPECT_TRUE(m_form.GoButton->isEnabled());
    m_form.GoButton->click();
    EXPECT_TRUE(m_form.TheTime->isActive());
}

TEST_F(Init, AtTheCardsBaseShowsNoNoticeUnlessAChipIsMissing)
{
    m_form.InitButton->click();
    EXPECT_EQ(m_form.NoCardNotice, nullptr);

    TForm1 another;
    RecordingPort::Reset();
    RecordingPort::AnswerAsCard({.presentChips = 0x07});
    another.InitButton->click();
    ASSERT_NE(another.NoCardNotice, nullptr);
    EXPECT_TRUE(another.NoCardNotice->text().startsWith(
        "Chip 3 (channels 6 and 7) of the card at base 300 does not "
        "answer"))
        << another.NoCardNotice->text().toStdString();
}

TEST_F(Init, BadOrTooHighAddressesAreReportedAndNothingIsWritten)
{
    struct Case
    {
        const char* typed;
        const char* message;
    };
    const Case cases[] = {
        {"0x300", "'$0x300' is not a valid integer value"},
        {"", "'$' is not a valid integer value"},
        {"-300", "'$-300' is not a valid integer value"},
        {"30G", "'$30G' is not a valid integer value"},
        // The last port, base + 14, would lie past FFFF.
        {"FFEC", nullptr},
        {"1FFFF", nullptr},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.typed);
        m_boxes.clear();
        RecordingPort::Reset();
        m_form.BaseEdit->setText(c.typed);
        m_form.InitButton->click();
        EXPECT_TRUE(RecordingPort::PortLog().empty());
        ASSERT_EQ(m_boxes.size(), 1u);
        if (c.message)
            EXPECT_EQ(m_boxes[0], c.message);
        else
            EXPECT_TRUE(m_boxes[0].contains("FFEB")) << m_boxes[0].toStdString();
        EXPECT_TRUE(m_form.InitButton->isEnabled());
        EXPECT_FALSE(m_form.GoButton->isEnabled());
        EXPECT_FALSE(m_form.GroupBoxes[0]->isEnabled());
        EXPECT_EQ(m_form.BaseAddress, 0);
    }
}

TEST_F(Init, KeepsTheLow16BitsOfTheAddress)
{
    m_form.BaseEdit->setText("10300");
    m_form.InitButton->click();
    ASSERT_FALSE(RecordingPort::PortLog().empty());
    EXPECT_TRUE(wrote(RecordingPort::PortLog().front(), 0x301, 0xC6));
    EXPECT_EQ(m_form.BaseAddress, 0x300);
}

TEST_F(Init, TheHighestAddressThatFitsIsAccepted)
{
    m_form.BaseEdit->setText("ffeb");
    m_form.InitButton->click();
    EXPECT_TRUE(m_boxes.empty());
    EXPECT_EQ(m_form.BaseAddress, 0xFFEB);
    EXPECT_TRUE(wrote(RecordingPort::PortLog()[60], 0xFFFF, 0x01));
}

using GoStop = DemoWindow;

TEST_F(GoStop, OneButtonStartsAndStopsThePolling)
{
    initAt("300");
    m_form.GoButton->click();
    EXPECT_TRUE(m_form.TheTime->isActive());
    EXPECT_EQ(m_form.TheTime->interval(), 100);
    EXPECT_EQ(m_form.GoButton->text(), "Stop");
    m_form.GoButton->click();
    EXPECT_FALSE(m_form.TheTime->isActive());
    EXPECT_EQ(m_form.GoButton->text(), "Go");
    m_form.GoButton->click();
    EXPECT_TRUE(m_form.TheTime->isActive());
    EXPECT_EQ(m_form.GoButton->text(), "Stop");
}

using Polling = DemoWindow;

TEST_F(Polling, ReadsTheEightChannelsInOrderEachReadOneTransaction)
{
    initAt("300");
    poll();
    const std::vector<PortAccess>& log = RecordingPort::Log();
    // A latch and three reads per channel, each read whole: another program waits at most one
    // read for the card, never a whole poll.
    ASSERT_EQ(log.size(), 48u);
    for (int ch = 0; ch < 8; ++ch) {
        SCOPED_TRACE(ch);
        const PortAccess* a = &log[6 * ch];
        EXPECT_EQ(a[0], TransactionBegin());
        EXPECT_TRUE(wrote(a[1], 0x301 + 2 * ch, 0x91));
        for (int i = 2; i < 5; ++i) {
            EXPECT_EQ(a[i].kind, PortAccess::In);
            EXPECT_EQ(a[i].port, 0x300 + 2 * ch);
        }
        EXPECT_EQ(a[5], TransactionEnd());
    }
}

TEST_F(Polling, ShowsCountsSpeedsAndBars)
{
    initAt("300");
    scriptCounts({0, 0, 8388607, 0, 0, 0, 0, 0});
    poll();
    scriptCounts({50, 1, -8388608, -25, 0, 333, 327, 12000});
    poll();

    struct Row
    {
        const char* what;
        const char* count;
        const char* speed;
        int bar;
    };
    const Row rows[8] = {
        {"50 counts", "50", "7.5", 8},
        {"1 count", "1", "0.15", 0},
        // 7FFFFF on to -800000 is one count up the 24-bit counter, not a jump back over it.
        {"one count up through the top of the 24 bits", "-8388608", "0.15", 0},
        {"backwards", "-25", "3.75", 4},
        {"at rest", "0", "0", 0},
        {"rounded up to the top", "333", "49.95", 50},
        {"just below the top", "327", "49.05", 49},
        {"far above the top", "12000", "1800", 50},
    };
    for (int ch = 0; ch < 8; ++ch) {
        SCOPED_TRACE(rows[ch].what);
        EXPECT_EQ(m_form.ChEdits[ch]->text(), rows[ch].count);
        EXPECT_EQ(m_form.RpmLabels[ch]->text(), rows[ch].speed);
        EXPECT_EQ(m_form.RpmBars[ch]->value(), rows[ch].bar);
    }
}

TEST_F(Polling, SpeedAcrossAWrittenPresetTakesTheShortWayRoundIt)
{
    // Channel 3 counts 0 to F9F after a Write of F9F (4000 counts round); channel 4, never
    // written, keeps the 24-bit circle. x4 and 1000 lines: 4000 counts a turn, 100 ms a poll.
    initAt("300");
    m_form.WriteChEdit->setText("3");
    m_form.WriteDataEdit->setText("F9F");
    m_form.WriteButton->click();
    ASSERT_TRUE(m_boxes.empty());
    scriptCounts({0, 0, 0, 0xF9A, 0xF9A, 0, 0, 0});
    poll();
    scriptCounts({0, 0, 0, 5, 5, 0, 0, 0});
    poll();
    EXPECT_EQ(m_form.RpmLabels[3]->text(), "1.65") << "11 counts up across F9F to 0, not 3989 down";
    EXPECT_EQ(m_form.RpmLabels[4]->text(), "598.35") << "3989 counts down on the full circle";
}

// The longest texts the speed formula gives: fifteen significant digits behind "0.000", an
// exponent, and the longest step (half the 24-bit circle) over the smallest divisor. Both
// halves: the left half's labels reach over the next column, the right half's past the window's
// edge.
TEST_F(Polling, SpeedLabelsShowTheirWholeText)
{
    struct Case
    {
        const char* what;
        int ch;
        std::int32_t resolution, multiplier, count;
        const char* speed;
    };
    const Case cases[] = {
        {"fifteen digits behind 0.000", 0, 3999999, 1, 1, "0.000150000037500009"},
        {"a large resolution, times 1", 4, 65535, 1, 5, "0.0457770656900893"},
        {"an exponent", 7, 2147483647, 4, 1, "6.9849193128687E-8"},
        {"half the circle over one count per turn", 3, 1, 1, -8388608, "5033164800"},
    };
    initAt("300");
    showAndSettle();
    std::array<std::int32_t, 8> first{}, second{};
    for (const Case& c : cases) {
        m_form.Resolution[c.ch] = c.resolution;
        m_form.Multiplier[c.ch] = c.multiplier;
        second[c.ch] = c.count;
    }
    scriptCounts(first);
    poll();
    scriptCounts(second);
    poll();
    QApplication::processEvents();

    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        SpeedLabel* label = m_form.RpmLabels[c.ch];
        ASSERT_EQ(label->text(), c.speed);
        EXPECT_EQ(label->x(), c.ch < 4 ? 440 : 920);
        const int textRight = label->x() + label->fontMetrics().horizontalAdvance(label->text());
        EXPECT_LE(textRight, label->geometry().right() + 1);
        EXPECT_LE(textRight, m_form.ClientWidth());
        // Nothing lies over the end of the text.
        EXPECT_EQ(m_form.Client()->childAt(textRight - 1, label->y() + label->height() / 2), label);
    }

    // A shorter text later leaves the label as wide as it grew.
    const int wide = m_form.RpmLabels[4]->width();
    scriptCounts(second);
    poll();
    EXPECT_EQ(m_form.RpmLabels[4]->text(), "0");
    EXPECT_EQ(m_form.RpmLabels[4]->width(), wide);
}

// The speed labels change ten times a second: a text that fits must not ask the window for a
// new layout.
TEST_F(Polling, ASpeedTextThatFitsAsksForNoNewLayout)
{
    struct LayoutRequests : QObject
    {
        int count = 0;
        bool eventFilter(QObject*, QEvent* e) override
        {
            count += e->type() == QEvent::LayoutRequest;
            return false;
        }
    } requests;
    initAt("300");
    showAndSettle();
    scriptCounts({1001, 1001, 1001, 1001, 1001, 1001, 1001, 1001});
    poll(); // 150.15 everywhere: the labels grow to that
    QApplication::processEvents();
    m_form.Client()->installEventFilter(&requests);
    scriptCounts({1002, 1003, 1004, 1005, 1006, 1007, 1008, 1009});
    poll();
    QApplication::processEvents();
    EXPECT_EQ(m_form.RpmLabels[0]->text(), "0.15");
    EXPECT_EQ(m_form.RpmLabels[7]->text(), "1.2");
    EXPECT_EQ(requests.count, 0);
}

TEST_F(Polling, RepaintsOnlyTheDialsWhoseCountChanged)
{
    initAt("300");
    showAndSettle();
    std::array<int, 8> before{};
    for (int ch = 0; ch < 8; ++ch)
        before[ch] = m_form.PaintBoxes[ch]->PaintCount();

    scriptCounts({0, 7, 0, -3, 0, 0, 0, 1});
    poll();
    QApplication::processEvents();

    for (int ch = 0; ch < 8; ++ch) {
        SCOPED_TRACE(ch);
        const bool changed = ch == 1 || ch == 3 || ch == 7;
        if (changed)
            EXPECT_GT(m_form.PaintBoxes[ch]->PaintCount(), before[ch]);
        else
            EXPECT_EQ(m_form.PaintBoxes[ch]->PaintCount(), before[ch]);
    }
}

TEST_F(Polling, AResolutionOfZeroCannotStopThePolls)
{
    initAt("300");
    m_form.ResEdits[0]->setText("0");
    m_form.SetBtns[0]->click();
    scriptCounts({40, 0, 0, 0, 0, 0, 0, 0});
    poll();
    EXPECT_TRUE(m_boxes.empty());
    EXPECT_EQ(m_form.RpmLabels[0]->text(), "6"); // measured against the 1000 that stands in
}

class Dial : public DemoWindow
{
protected:
    QImage paintDial(int ch)
    {
        return m_form.PaintBoxes[ch]->grab().toImage().convertToFormat(QImage::Format_RGB32);
    }
    static QRgb rgb(TColor c) { return toQColor(c).rgb(); }
};

TEST_F(Dial, NeedlePointsAtTheCount)
{
    initAt("300");
    struct Case
    {
        std::int32_t count;
        QPoint tip;
        QPoint nextToTip;
    };
    const Case cases[] = {
        {0, {55, 100}, {55, 99}},    {1000, {10, 55}, {11, 55}},  {2000, {55, 10}, {55, 11}},
        {3000, {100, 55}, {99, 55}}, {4000, {55, 100}, {55, 99}}, {-1000, {100, 55}, {99, 55}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.count);
        m_form.CurCount[0] = c.count;
        const QImage img = paintDial(0);
        ASSERT_EQ(img.size(), QSize(105, 105));
        EXPECT_EQ(img.pixel(c.nextToTip), rgb(clBlue));
        EXPECT_EQ(img.pixel(55, 55), rgb(clBlue)); // the needle starts at the centre
        // Halfway along the needle.
        EXPECT_EQ(img.pixel((55 + c.tip.x()) / 2, (55 + c.tip.y()) / 2), rgb(clBlue));
        EXPECT_NE(img.pixel(c.tip), rgb(clBlue)); // a line stops short of its end point
    }
}

TEST_F(Dial, FaceIsRedExactlyWhenTheBarIsAtItsTop)
{
    initAt("300");
    struct Case
    {
        std::int32_t count;
        TColor face;
    };
    // Each poll moves by the difference to the row before: 49.05 rpm, 49.95 (rounded to the
    // top), 150 (above it), at rest, far above the top, then one count up through the top of the
    // 24 bits (0.15).
    const Case cases[] = {{327, clWhite},  {660, clRed},     {1660, clRed},
                          {1660, clWhite}, {8388607, clRed}, {-8388608, clWhite}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.count);
        std::array<std::int32_t, 8> counts{};
        counts[2] = c.count;
        scriptCounts(counts);
        poll();
        const QImage img = paintDial(2);
        EXPECT_EQ(img.pixel(75, 35), rgb(c.face));
        EXPECT_EQ(img.pixel(10, 55), rgb(clBlack)); // outline
        EXPECT_EQ(img.pixel(55, 80), rgb(clBlack)); // zero mark
        EXPECT_EQ(img.pixel(2, 2), rgb(clBtnFace)); // outside the face
    }
}

TEST_F(Dial, ScreenMatchesAFullPaintAfterNeedleOnlyRepaints)
{
    // A poll puts only the box around the old and the new needle on the screen. After a run of
    // polls the screen must show exactly the dial a full paint draws: no trace of an old
    // needle, and the whole face recoloured when the bar reaches its top before the repaint.
    initAt("300");
    showAndSettle();
    const auto onScreen = [this](int ch) {
        const QPoint at = m_form.PaintBoxes[ch]->mapTo(&m_form, QPoint(0, 0));
        const QPixmap shot = m_form.screen()->grabWindow(m_form.winId(), at.x(), at.y(), 105, 105);
        return shot.toImage().convertToFormat(QImage::Format_RGB32);
    };
    const std::int32_t runs[] = {10, 300, 320, 1100, 1130, 2500, 2400, 3990, 4100, -700, -690};
    for (std::int32_t count : runs) {
        SCOPED_TRACE(count);
        scriptCounts({count, 0, 0, 0, 0, 0, 0, 0});
        poll();
        QApplication::processEvents();
        QApplication::processEvents();
        ASSERT_EQ(onScreen(0), paintDial(0));
    }
    // The bar's top comes down to the bar between the poll and the repaint: the face turns red.
    scriptCounts({-680, 0, 0, 0, 0, 0, 0, 0});
    poll();
    ASSERT_LT(m_form.RpmBars[0]->value(), m_form.RpmBars[0]->maximum());
    ASSERT_GT(m_form.RpmBars[0]->value(), 0);
    m_form.Tracks[0]->setValue(m_form.RpmBars[0]->value());
    // The needles' repaint, then the whole dial's: the face away from the needles turns red on
    // the screen only with the second. (A grab of the dial would paint it, so the wait looks at
    // the screen alone.)
    EXPECT_TRUE(QTest::qWaitFor([&] { return onScreen(0).pixel(30, 40) == rgb(clRed); }));
    const QImage full = paintDial(0);
    EXPECT_EQ(full.pixel(75, 35), rgb(clRed));
    EXPECT_EQ(onScreen(0), full);
}

} // namespace
