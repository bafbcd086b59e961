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

class Channels : public DemoWindow
{
protected:
    void SetUp() override
    {
        DemoWindow::SetUp();
        initAt("300");
    }
    QPushButton* resetButton(int ch)
    {
        return form.findChild<QPushButton*>(QStringLiteral("RestBtn%1").arg(ch));
    }
    // Replaces the box's text as a user does: select all, type.
    static void typeInto(QComboBox* box, const QString& text)
    {
        box->lineEdit()->selectAll();
        if (text.isEmpty())
            QTest::keyClick(box->lineEdit(), Qt::Key_Delete);
        else
            QTest::keyClicks(box->lineEdit(), text);
    }
};

TEST_F(Channels, ChoosingAMultiplierCommandsTheChipAndThePartnerFollows)
{
    showAndSettle();
    const int paints2 = form.PaintBoxes[2]->PaintCount(),
              paints3 = form.PaintBoxes[3]->PaintCount();

    form.MultBoxes[3]->setCurrentIndex(form.MultBoxes[3]->findText("2"));
    QApplication::processEvents();

    const std::vector<PortAccess>& log = RecordingPort::PortLog();
    ASSERT_EQ(log.size(), 1u);
    EXPECT_TRUE(wrote(log[0], 0x307, 0xB6));
    EXPECT_EQ(form.Multiplier[3], 2);
    EXPECT_EQ(form.Multiplier[2], 2);
    EXPECT_EQ(form.MultBoxes[2]->currentText(), "2");
    EXPECT_EQ(form.Multiplier[1], 4);
    EXPECT_EQ(form.Multiplier[4], 4);
    EXPECT_GT(form.PaintBoxes[3]->PaintCount(), paints3);
    EXPECT_GT(form.PaintBoxes[2]->PaintCount(), paints2);
    EXPECT_TRUE(boxes.empty());
}

TEST_F(Channels, TypedMultipliersOtherThan124PutTheOneInForceBack)
{
    struct Case
    {
        const char* typed;
        unsigned char command;
        const char* shown;
    };
    const Case cases[] = {
        {"1", 0xAE, "1"}, {"3", 0, "1"}, {"4", 0xBE, "4"}, {"0", 0, "4"}, {"9", 0, "4"}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.typed);
        RecordingPort::Reset();
        typeInto(form.MultBoxes[6], c.typed);
        EXPECT_EQ(form.MultBoxes[6]->currentText(), c.shown);
        EXPECT_EQ(form.Multiplier[6], QString(c.shown).toInt());
        if (c.command) {
            ASSERT_EQ(RecordingPort::PortLog().size(), 1u);
            EXPECT_TRUE(wrote(RecordingPort::PortLog()[0], 0x30D, c.command));
        } else {
            EXPECT_TRUE(RecordingPort::PortLog().empty());
        }
    }
    EXPECT_TRUE(boxes.empty());
}

TEST_F(Channels, MultiplierTextThatIsNoNumberIsReportedAndKept)
{
    typeInto(form.MultBoxes[1], "x");
    ASSERT_EQ(boxes.size(), 1u);
    EXPECT_EQ(boxes[0], "'x' is not a valid integer value");
    EXPECT_EQ(form.MultBoxes[1]->currentText(), "x");
    EXPECT_EQ(form.Multiplier[1], 4);
    EXPECT_TRUE(RecordingPort::PortLog().empty());

    // Picking from the list afterwards works again, even the item the list already stood on.
    form.MultBoxes[1]->setCurrentIndex(form.MultBoxes[1]->findText("4"));
    EXPECT_EQ(form.MultBoxes[1]->currentText(), "4");
    ASSERT_EQ(RecordingPort::PortLog().size(), 1u);
    EXPECT_TRUE(wrote(RecordingPort::PortLog()[0], 0x303, 0xBE));
}

TEST_F(Channels, ResetClearsTheCounterAndLaterTheBarOfTheLatestChannel)
{
    form.RpmBars[5]->setValue(30);
    form.RpmBars[6]->setValue(20);

    resetButton(5)->click();
    ASSERT_EQ(RecordingPort::PortLog().size(), 1u);
    EXPECT_TRUE(wrote(RecordingPort::PortLog()[0], 0x30B, 0x02));
    EXPECT_TRUE(form.resetTimer->isActive());
    EXPECT_EQ(form.resetTimer->interval(), 150);

    resetButton(6)->click();
    EXPECT_TRUE(wrote(RecordingPort::PortLog()[1], 0x30D, 0x02));

    form.resetTimerTimer(form.resetTimer);
    EXPECT_FALSE(form.resetTimer->isActive());
    EXPECT_EQ(form.RpmBars[6]->value(), 0);
    EXPECT_EQ(form.RpmBars[5]->value(), 30);
    EXPECT_EQ(form.CurCount[6], 0);
    EXPECT_EQ(RecordingPort::PortLog().size(), 2u);
}

TEST_F(Channels, TrackBarSetsTheFullScale)
{
    form.Tracks[2]->setValue(200);
    EXPECT_EQ(form.MaxLabels[2]->text(), "200");
    EXPECT_EQ(form.MaxRpmLbls[2]->text(), "200");
    EXPECT_EQ(form.RpmBars[2]->maximum(), 200);
    EXPECT_EQ(form.RpmBars[1]->maximum(), 50);

    // A top below the bar leaves the bar standing at its new top, not emptied.
    form.RpmBars[2]->setValue(150);
    form.Tracks[2]->setValue(100);
    EXPECT_EQ(form.RpmBars[2]->value(), 100);
    EXPECT_TRUE(RecordingPort::PortLog().empty());
}

TEST_F(Channels, SetTakesPositiveResolutionsOnly)
{
    struct Case
    {
        const char* typed;
        std::int32_t resolution;
    };
    const Case cases[] = {{"500", 500}, {"abc", 1000},  {"", 1000},
                          {"0", 1000},  {"-360", 1000}, {"2147483647", 2147483647}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.typed);
        form.ResEdits[4]->setText(c.typed);
        form.SetBtns[4]->click();
        EXPECT_EQ(form.Resolution[4], c.resolution);
        EXPECT_EQ(form.ResEdits[4]->text(), c.typed);
    }
    EXPECT_TRUE(boxes.empty());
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
    const Case cases[] = {{"0", 0x301, 0x3C, "Flags:3C"},
                          {"3", 0x307, 0x05, "Flags:05"},
                          {"7", 0x30F, 0xA0, "Flags:A0"}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.ch);
        RecordingPort::Reset();
        RecordingPort::ScriptRead(c.port, {c.flags});
        form.WriteChEdit->setText(c.ch);
        form.FlagButton->click();
        EXPECT_EQ(form.FlagLabel->text(), c.shown);
        ASSERT_EQ(RecordingPort::PortLog().size(), 1u);
        EXPECT_EQ(RecordingPort::PortLog()[0].kind, PortAccess::In);
    }
    EXPECT_TRUE(boxes.empty());
}

TEST_F(Channels, GetFlagsAndWriteRefuseChannelsOutsideTheCard)
{
    struct Case
    {
        const char* ch;
        const char* conversionError;
    };
    const Case cases[] = {{"8", nullptr},
                          {"FFFFFFFF", nullptr},
                          {"x", "'$x' is not a valid integer value"},
                          {"", "'$' is not a valid integer value"}};
    form.FlagLabel->setText("Flags:3C");
    for (QPushButton* button : {form.FlagButton, form.WriteButton}) {
        for (const Case& c : cases) {
            SCOPED_TRACE(button->text().toStdString() + " channel '" + c.ch + "'");
            boxes.clear();
            form.WriteChEdit->setText(c.ch);
            button->click();
            ASSERT_EQ(boxes.size(), 1u);
            if (c.conversionError)
                EXPECT_EQ(boxes[0], c.conversionError);
            else
                EXPECT_TRUE(boxes[0].contains("0 to 7")) << boxes[0].toStdString();
        }
    }
    EXPECT_EQ(form.FlagLabel->text(), "Flags:3C");
    EXPECT_TRUE(RecordingPort::PortLog().empty());
}

TEST_F(Channels, WriteLoadsAll24BitsOfTheData)
{
    form.WriteChEdit->setText("3");
    form.WriteDataEdit->setText("123456");
    form.WriteButton->click();
    const std::vector<PortAccess>& log = RecordingPort::PortLog();
    ASSERT_EQ(log.size(), 4u);
    EXPECT_TRUE(wrote(log[0], 0x307, 0x81));
    EXPECT_TRUE(wrote(log[1], 0x306, 0x56));
    EXPECT_TRUE(wrote(log[2], 0x306, 0x34));
    EXPECT_TRUE(wrote(log[3], 0x306, 0x12));

    for (const char* tooBig : {"1000000", "FFFFFFFF"}) {
        SCOPED_TRACE(tooBig);
        RecordingPort::Reset();
        boxes.clear();
        form.WriteDataEdit->setText(tooBig);
        form.WriteButton->click();
        EXPECT_TRUE(RecordingPort::PortLog().empty());
        ASSERT_EQ(boxes.size(), 1u);
        EXPECT_TRUE(boxes[0].contains("FFFFFF")) << boxes[0].toStdString();
    }
}

} // namespace
