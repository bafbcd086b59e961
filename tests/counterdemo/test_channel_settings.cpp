// Channel settings, Reset, Get Flags and Write on the recording port.
#include <QComboBox>
#include <QLabel>
#include <QLineEdit>
#include <QProgressBar>
#include <QPushButton>
#include <QSlider>
#include <QTimer>

#include "DemoFixture.h"
#include "PaintBox.h"

namespace {

// Drives the per-channel controls of a window already initialised at base 300 hex and checks three
// things together: the recorded port accesses, the form's fields and the texts shown. Set-up
// clicks Init and then empties the recording, so a test's log starts with its own first access.
// Channel n has its data port at 300 + 2n and its command port one above, which is where the
// expected port numbers come from. Refused input must leave the log empty, and message boxes are
// collected in m_boxes instead of waiting for a user.
class Channels : public DemoWindow
{
protected:
    void SetUp() override
    {
        // Must run before initAt: it makes the port answer as a card and hooks the message boxes,
        // and the click on Init relies on both.
        DemoWindow::SetUp();
        initAt("300");
    }
    QPushButton* resetButton(int ch)
    {
        return m_form.findChild<QPushButton*>(QStringLiteral("RestBtn%1").arg(ch));
    }
    // Replaces the box's text as a user does: select all, type.
    static void typeInto(QComboBox* box, const QString& text)
    {
        // With the old text selected, the first key replaces it. Keys arrive one at a time, so the
        // form sees a multi-character text grow.
        box->lineEdit()->selectAll();
        // Clicking the keys of an empty text sends nothing and would leave the old text standing,
        // so Delete removes the selection instead.
        if (text.isEmpty())
            QTest::keyClick(box->lineEdit(), Qt::Key_Delete);
        else
            QTest::keyClicks(box->lineEdit(), text);
    }
};

TEST_F(Channels, ChoosingAMultiplierCommandsTheChipAndThePartnerFollows)
{
    // Paint counts mean something only once the window is exposed and its first paints are done;
    // the baselines are taken after that.
    showAndSettle();
    const int paints2 = m_form.PaintBoxes[2]->PaintCount(),
              paints3 = m_form.PaintBoxes[3]->PaintCount();

    m_form.MultBoxes[3]->setCurrentIndex(m_form.MultBoxes[3]->findText("2"));
    // Delivers the pending repaints; without it the paint counts below could still be the old
    // ones.
    QApplication::processEvents();

    const std::vector<PortAccess>& log = RecordingPort::PortLog();
    ASSERT_EQ(log.size(), 1u);
    // Channel 3's command port is 301 + 2 * 3 = 307 hex.
    EXPECT_TRUE(wrote(log[0], 0x307, 0xB6));
    EXPECT_EQ(m_form.Multiplier[3], 2);
    // Channels 2 and 3 sit on one chip and share its multiplier, so the single write above serves
    // both, while neighbours 1 and 4 on other chips stay at 4.
    EXPECT_EQ(m_form.Multiplier[2], 2);
    EXPECT_EQ(m_form.MultBoxes[2]->currentText(), "2");
    EXPECT_EQ(m_form.Multiplier[1], 4);
    EXPECT_EQ(m_form.Multiplier[4], 4);
    EXPECT_GT(m_form.PaintBoxes[3]->PaintCount(), paints3);
    EXPECT_GT(m_form.PaintBoxes[2]->PaintCount(), paints2);
    EXPECT_TRUE(m_boxes.empty());
}

TEST_F(Channels, TypedMultipliersOtherThan124PutTheOneInForceBack)
{
    struct Case
    {
        const char* typed;
        unsigned char command;
        const char* shown;
    };
    // The rows run in order on one box and build on each other: "3" falls back to the 1 set just
    // before, "0" and "9" to the 4 set by the third row. A command of 0 means that no write is
    // expected.
    const Case cases[] = {
        {"1", 0xAE, "1"}, {"3", 0, "1"}, {"4", 0xBE, "4"}, {"0", 0, "4"}, {"9", 0, "4"}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.typed);
        RecordingPort::Reset();
        typeInto(m_form.MultBoxes[6], c.typed);
        EXPECT_EQ(m_form.MultBoxes[6]->currentText(), c.shown);
        EXPECT_EQ(m_form.Multiplier[6], QString(c.shown).toInt());
        if (c.command) {
            ASSERT_EQ(RecordingPort::PortLog().size(), 1u);
            EXPECT_TRUE(wrote(RecordingPort::PortLog()[0], 0x30D, c.command));
        } else {
            EXPECT_TRUE(RecordingPort::PortLog().empty());
        }
    }
    EXPECT_TRUE(m_boxes.empty());
}

TEST_F(Channels, MultiplierTextThatIsNoNumberIsReportedAndKept)
{
    typeInto(m_form.MultBoxes[1], "x");
    ASSERT_EQ(m_boxes.size(), 1u);
    EXPECT_EQ(m_boxes[0], "'x' is not a valid integer value");
    EXPECT_EQ(m_form.MultBoxes[1]->currentText(), "x");
    // The failed conversion leaves the multiplier at 4 although the box shows "x", so box and
    // field differ until a valid choice is made.
    EXPECT_EQ(m_form.Multiplier[1], 4);
    EXPECT_TRUE(RecordingPort::PortLog().empty());

    // Picking from the list afterwards works again, even the item the list already stood on.
    m_form.MultBoxes[1]->setCurrentIndex(m_form.MultBoxes[1]->findText("4"));
    EXPECT_EQ(m_form.MultBoxes[1]->currentText(), "4");
    ASSERT_EQ(RecordingPort::PortLog().size(), 1u);
    EXPECT_TRUE(wrote(RecordingPort::PortLog()[0], 0x303, 0xBE));
}

TEST_F(Channels, ResetClearsTheCounterAndLaterTheBarOfTheLatestChannel)
{
    m_form.RpmBars[5]->setValue(30);
    m_form.RpmBars[6]->setValue(20);

    resetButton(5)->click();
    ASSERT_EQ(RecordingPort::PortLog().size(), 1u);
    EXPECT_TRUE(wrote(RecordingPort::PortLog()[0], 0x30B, 0x02));
    EXPECT_TRUE(m_form.resetTimer->isActive());
    EXPECT_EQ(m_form.resetTimer->interval(), 150);

    // A second reset before the timer has fired: one timer serves the channels and remembers only
    // the latest, so bar 5 keeps its 30 below.
    resetButton(6)->click();
    EXPECT_TRUE(wrote(RecordingPort::PortLog()[1], 0x30D, 0x02));

    // Calls the timer's handler directly, so the test need not wait out the 150 ms.
    m_form.resetTimerTimer(m_form.resetTimer);
    EXPECT_FALSE(m_form.resetTimer->isActive());
    EXPECT_EQ(m_form.RpmBars[6]->value(), 0);
    EXPECT_EQ(m_form.RpmBars[5]->value(), 30);
    EXPECT_EQ(m_form.CurCount[6], 0);
    // Still the two writes of the clicks: the timer step changes the window only and sends nothing
    // to the card.
    EXPECT_EQ(RecordingPort::PortLog().size(), 2u);
}

TEST_F(Channels, TrackBarSetsTheFullScale)
{
    m_form.Tracks[2]->setValue(200);
    EXPECT_EQ(m_form.MaxLabels[2]->text(), "200");
    EXPECT_EQ(m_form.MaxRpmLbls[2]->text(), "200");
    EXPECT_EQ(m_form.RpmBars[2]->maximum(), 200);
    EXPECT_EQ(m_form.RpmBars[1]->maximum(), 50);

    // A top below the bar leaves the bar standing at its new top, not emptied.
    m_form.RpmBars[2]->setValue(150);
    // QProgressBar resets itself when its value falls outside a new range, so the form has to
    // bring 150 down to 100 itself.
    m_form.Tracks[2]->setValue(100);
    EXPECT_EQ(m_form.RpmBars[2]->value(), 100);
    EXPECT_TRUE(RecordingPort::PortLog().empty());
}

TEST_F(Channels, SetTakesPositiveResolutionsOnly)
{
    struct Case
    {
        const char* typed;
        std::int32_t resolution;
    };
    // "abc" follows an accepted 500 yet expects 1000: a refused text does not keep the previous
    // resolution but puts 1000 in its place. The last row is the largest 32-bit signed value.
    const Case cases[] = {{"500", 500}, {"abc", 1000},  {"", 1000},
                          {"0", 1000},  {"-360", 1000}, {"2147483647", 2147483647}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.typed);
        m_form.ResEdits[4]->setText(c.typed);
        m_form.SetBtns[4]->click();
        EXPECT_EQ(m_form.Resolution[4], c.resolution);
        // The typed text stays as it was even when 1000 is used instead.
        EXPECT_EQ(m_form.ResEdits[4]->text(), c.typed);
    }
    EXPECT_TRUE(m_boxes.empty());
    EXPECT_TRUE(RecordingPort::PortLog().empty());
}

TEST_F(Channels, GetFlagsShowsTheFlagRegisterInTwoHexDigits)
{
    struct Case
    {
        const char* ch;
        unsigned short port;
        unsigned char flags;
        const char* shown;
    };
    // Ports are 301 + 2 * channel, so channel 7 gives 30F. The 05 row proves that the leading zero
    // is kept.
    const Case cases[] = {{"0", 0x301, 0x3C, "Flags:3C"},
                          {"3", 0x307, 0x05, "Flags:05"},
                          {"7", 0x30F, 0xA0, "Flags:A0"}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.ch);
        RecordingPort::Reset();
        RecordingPort::ScriptRead(c.port, {c.flags});
        m_form.WriteChEdit->setText(c.ch);
        m_form.FlagButton->click();
        EXPECT_EQ(m_form.FlagLabel->text(), c.shown);
        // One read and nothing else: fetching the flags needs no command write first.
        ASSERT_EQ(RecordingPort::PortLog().size(), 1u);
        EXPECT_EQ(RecordingPort::PortLog()[0].kind, PortAccess::In);
    }
    EXPECT_TRUE(m_boxes.empty());
}

TEST_F(Channels, GetFlagsAndWriteRefuseChannelsOutsideTheCard)
{
    struct Case
    {
        const char* ch;
        const char* conversionError;
    };
    // A null conversionError marks text that converts but lies outside 0 to 7. FFFFFFFF is -1 as a
    // signed 32-bit number, so a check against the upper limit alone would not catch it. The $ in
    // the other messages shows that the field is read as hexadecimal.
    const Case cases[] = {{"8", nullptr},
                          {"FFFFFFFF", nullptr},
                          {"x", "'$x' is not a valid integer value"},
                          {"", "'$' is not a valid integer value"}};
    // A known text put in beforehand, so that a refused click which still touched the label would
    // show.
    m_form.FlagLabel->setText("Flags:3C");
    for (QPushButton* button : {m_form.FlagButton, m_form.WriteButton}) {
        for (const Case& c : cases) {
            SCOPED_TRACE(button->text().toStdString() + " channel '" + c.ch + "'");
            m_boxes.clear();
            m_form.WriteChEdit->setText(c.ch);
            button->click();
            ASSERT_EQ(m_boxes.size(), 1u);
            if (c.conversionError)
                EXPECT_EQ(m_boxes[0], c.conversionError);
            else
                EXPECT_TRUE(m_boxes[0].contains("0 to 7")) << m_boxes[0].toStdString();
        }
    }
    EXPECT_EQ(m_form.FlagLabel->text(), "Flags:3C");
    EXPECT_TRUE(RecordingPort::PortLog().empty());
}

TEST_F(Channels, WriteLoadsAll24BitsOfTheData)
{
    m_form.WriteChEdit->setText("3");
    m_form.WriteDataEdit->setText("123456");
    m_form.WriteButton->click();
    const std::vector<PortAccess>& log = RecordingPort::PortLog();
    ASSERT_EQ(log.size(), 4u);
    // The command to port 307 comes first, then the three data bytes to port 306, low byte first:
    // 123456 goes out as 56, 34, 12.
    EXPECT_TRUE(wrote(log[0], 0x307, 0x81));
    EXPECT_TRUE(wrote(log[1], 0x306, 0x56));
    EXPECT_TRUE(wrote(log[2], 0x306, 0x34));
    EXPECT_TRUE(wrote(log[3], 0x306, 0x12));

    // 1000000 is one above the largest 24-bit value, FFFFFF. It must be refused before the first
    // port write, or the counter's load would be left half done.
    for (const char* tooBig : {"1000000", "FFFFFFFF"}) {
        SCOPED_TRACE(tooBig);
        RecordingPort::Reset();
        m_boxes.clear();
        m_form.WriteDataEdit->setText(tooBig);
        m_form.WriteButton->click();
        EXPECT_TRUE(RecordingPort::PortLog().empty());
        ASSERT_EQ(m_boxes.size(), 1u);
        EXPECT_TRUE(m_boxes[0].contains("FFFFFF")) << m_boxes[0].toStdString();
    }
}

} // namespace
