#include "MainUnit.h"

#include <QComboBox>
#include <QGroupBox>
#include <QLabel>
#include <QLineEdit>
#include <QMessageBox>
#include <QProgressBar>
#include <QPushButton>
#include <QSignalBlocker>
#include <QSlider>
#include <QTimer>
#include <cstdio>
#include <optional>
#include <string>
#include <vector>

#include "Application.h"
#include "Components.h"
#include "CounterChips.h"
#include "DemoAccessible.h"
#include "Dial.h"
#include "DialPaint.h"
#include "KxEnc8Card.h"
#include "Numbers.h"
#include "PaintBox.h"
#include "PortWindow.h"

namespace {

// Sets a label's text; a label that sizes itself to its text is resized with it. Unchanged text
// is left alone so that polling does not repaint what did not change.
void showText(QLabel* label, const QString& text)
{
    if (label->text() == text)
        return;
    label->setText(text);
    if (label->property("AutoSize").toBool())
        label->adjustSize();
}

void showText(QLineEdit* edit, const QString& text)
{
    if (edit->text() != text)
        edit->setText(text);
}

// Reads a hexadecimal text the way the window reads all its hexadecimal fields: "$" in front
// and the platform's integer conversion, whose error then names "$" + text.
std::int32_t hexText(const QLineEdit* edit)
{
    return StrToInt(QStringLiteral("$") + edit->text());
}

// Moves a speed bar. QProgressBar::setValue repaints the bar at once and puts it on the screen
// by itself; a poll moves up to eight bars, so the repaint is left to the window's next paint,
// together with everything else the poll changed.
void setBarPosition(QProgressBar* bar, int position)
{
    if (bar->value() == position)
        return;
    bar->setUpdatesEnabled(false);
    bar->setValue(position);
    bar->setUpdatesEnabled(true); // schedules the repaint
}

// Sets a speed bar's top. A progress bar would otherwise drop its position to "none" when the
// new top is below it; the bar stands at its new top instead, until the next poll.
void setBarMax(QProgressBar* bar, int max)
{
    const int position = bar->value();
    bar->setMaximum(max);
    if (position > max)
        setBarPosition(bar, max);
}

} // namespace

int RefuseWithoutCardPorts()
{
    // The card the program starts with: the one the launcher granted, else the factory base.
    const tavix32::PortWindow window = tavix32::grantedPortWindow();
    const auto base =
        static_cast<std::uint16_t>(window.limited ? window.first : kxenc8::DefaultBase);
    const std::string why = CardPortsRefusal(base);
    if (why.empty())
        return 0;
    std::fprintf(stderr, "kx-enc8-counterdemo: %s\n", why.c_str());
    return 1;
}

void TForm1::FormCreate(QObject*)
{
    GoButton->setEnabled(false);
    WriteButton->setEnabled(false);
    FlagButton->setEnabled(false);

    for (int ch = 0; ch < Channels; ++ch) {
        Resolution[ch] = 1000;
        Multiplier[ch] = 4;
        showText(MaxRpmLbls[ch], IntToStr(Tracks[ch]->value()));
        showText(MaxLabels[ch], MaxRpmLbls[ch]->text());
        GroupBoxes[ch]->setEnabled(false);
    }
}

void TForm1::InitButtonClick(QObject*)
{
    // Only the low 16 bits make an I/O address: 10300 addresses the card at 300.
    const auto base = static_cast<std::uint16_t>(hexText(BaseEdit) & 0xFFFF);
    if (!kxenc8::fitsPortSpace(base)) {
        refuse(
            QStringLiteral(
                "The card needs the ports from its base address to base + %1, which must all lie "
                "below 10000. %2 is too high: type a base address from 0 to %3.")
                .arg(IntToHex(kxenc8::LastPortOffset, 1), IntToHex(base, 1),
                     IntToHex(0xFFFF - kxenc8::LastPortOffset, 1)));
        return;
    }
    // Started by kx-enc8-ports, the process holds only the ports it was given and can ask for no
    // others; without it, the port library asks the kernel now. Either way a base whose ports
    // cannot be had is refused here, before a single write.
    if (const std::string why = CardPortsRefusal(base); !why.empty()) {
        QString text = QString::fromStdString(why);
        text[0] = text[0].toUpper();
        refuse(text);
        return;
    }
    BaseAddress = base;

    // The chips come out of the initialisation counting x1, while every multiplier box shows
    // the multiplier the window works with: each chip is given that mode, so counts and speeds
    // agree with what the window says.
    ChipMultipliers multipliers;
    for (int chip = 0; chip < kxenc8::Chips; ++chip)
        multipliers[chip] = Multiplier[kxenc8::xChannelOf(chip)];
    InitCard(BaseAddress, multipliers);
    // Writes to an empty bus go nowhere without a word: a flag read per chip tells. The window
    // goes on as after any Init, so the user may still poll and see what the bus gives.
    if (const std::string why =
            NoCardRefusal(IntToHex(BaseAddress, 1).toStdString(), AnsweringChips(BaseAddress));
        !why.empty())
        showNoCardNotice(QString::fromStdString(why));
    for (int ch = 0; ch < Channels; ++ch) {
        CurCount[ch] = 0;
        LastCount[ch] = 0;
        Modulus[ch] = FullCountModulus;
    }

    for (QGroupBox* group : GroupBoxes)
        group->setEnabled(true);
    InitButton->setEnabled(false);
    GoButton->setEnabled(true);
    WriteButton->setEnabled(true);
    FlagButton->setEnabled(true);
}

void TForm1::GoButtonClick(QObject*)
{
    TheTime->start();
    GoButtonOnClick = [this](QObject* sender) { StopButtonClick(sender); };
    GoButton->setText(QStringLiteral("Stop"));
}

void TForm1::StopButtonClick(QObject*)
{
    TheTime->stop();
    GoButtonOnClick = [this](QObject* sender) { GoButtonClick(sender); };
    GoButton->setText(QStringLiteral("Go"));
}

void TForm1::TheTimeTimer(QObject*)
{
    // A latch and three reads per channel, channel 0 first, each read one card transaction:
    // whole against every other program on the card, which waits at most one read for it.
    for (int ch = 0; ch < Channels; ++ch) {
        CurCount[ch] = ReadCounter(kxenc8::dataPort(BaseAddress, ch));
        // The step the short way round the counter's circle: passing 7FFFFF on to -800000 is one
        // count, and so is passing a written preset N on to 0, not a jump back over the whole
        // range. The counts per revolution are formed in 64 bits so that no resolution can wrap
        // the divisor.
        const std::int64_t d = CountStep(LastCount[ch], CurCount[ch], Modulus[ch]);
        const std::int64_t countsPerRev = std::int64_t(Resolution[ch]) * Multiplier[ch];
        const double s = PolledSpeedRpm(d, countsPerRev, TheTime->interval());
        RpmLabels[ch]->showSpeed(FloatToStr(s));
        showText(ChEdits[ch], IntToStr(CurCount[ch]));
        const bool moved = LastCount[ch] != CurCount[ch];
        LastCount[ch] = CurCount[ch];
        setBarPosition(RpmBars[ch], BarPosition(s, RpmBars[ch]->maximum()));
        if (moved)
            invalidateNeedle(ch); // after the bar has moved: the face colour follows the bar
    }
}

void TForm1::invalidateNeedle(int ch)
{
    // A moving count changes only the needle, so only the box around the old and the new
    // needle is repainted: the dial still paints itself whole, but just that part goes to the
    // screen. Seven dials of 105 x 105 pixels make up most of the pixels a poll would put on
    // the screen, and a needle's box is a fraction of that. A new face colour needs the whole
    // dial.
    TPaintBox* box = PaintBoxes[ch];
    const QProgressBar* bar = RpmBars[ch];
    const TColor face = bar->value() == bar->maximum() ? clRed : clWhite;
    const QPoint tip = NeedleTip(CurCount[ch], Resolution[ch], Multiplier[ch]);
    if (const std::optional<QRect> needles = NeedleRepaintBox(m_paintedDials[ch], face, tip))
        box->update(*needles);
    else
        box->Invalidate();
}

void TForm1::PaintBoxPaint(int ch, TCanvas& Canvas)
{
    const QProgressBar* bar = RpmBars[ch];
    // Red face while the speed bar stands at its top.
    Canvas.Brush.Color = bar->value() == bar->maximum() ? clRed : clWhite;
    Canvas.Pen.Color = clBlack;
    // The same pixels as Canvas.Ellipse(10, 10, 100, 100), copied from the face drawn once.
    const QRect square(10, 10, 90, 90);
    Canvas.CopyRect(square, DialFace(Canvas.Brush.Color, ColorToRGB(PaintBoxes[ch]->Color())),
                    square);
    Canvas.MoveTo(55, 55);
    Canvas.LineTo(55, 100); // the zero mark
    Canvas.MoveTo(55, 55);
    Canvas.Pen.Color = clBlue;
    const QPoint tip = NeedleTip(CurCount[ch], Resolution[ch], Multiplier[ch]);
    Canvas.LineTo(tip.x(), tip.y());
    // A poll asks for just the needles' box while the face keeps its colour. Should the face
    // have changed before that paint came (the top of the bar moved in between), the rest of the
    // dial would keep the old face on the screen: ask for the whole dial once more (after this
    // paint, as an update asked for while painting is lost).
    PaintedDial& painted = m_paintedDials[ch];
    TPaintBox* box = PaintBoxes[ch];
    if (painted.painted && painted.face != Canvas.Brush.Color && box->PaintRect() != box->rect())
        QMetaObject::invokeMethod(
            box, [box] { box->Invalidate(); }, Qt::QueuedConnection);
    painted = {true, tip, Canvas.Brush.Color};
}

void TForm1::chnlTrackChange(int ch)
{
    showText(MaxLabels[ch], IntToStr(Tracks[ch]->value()));
    showText(MaxRpmLbls[ch], MaxLabels[ch]->text());
    setBarMax(RpmBars[ch], Tracks[ch]->value());
}

void TForm1::chnlMultBoxChange(int ch)
{
    const int m = StrToInt(MultBoxes[ch]->currentText());
    const int r = setChannelMult(ch, m);
    setMultBoxText(ch, IntToStr(r));
    PaintBoxes[ch]->Invalidate();
}

int TForm1::setChannelMult(int channel, int m)
{
    if (!IsMultiplier(m))
        return Multiplier[channel];
    Multiplier[channel] = m;
    SetMultiplier(kxenc8::dataPort(BaseAddress, channel), m);
    // The command reaches both axes of the chip, so the chip's other channel now counts with
    // the same multiplier: its entry, box and dial follow.
    const int partner = kxenc8::partnerOf(channel);
    Multiplier[partner] = m;
    setMultBoxText(partner, IntToStr(m));
    PaintBoxes[partner]->Invalidate();
    return m;
}

void TForm1::setBtnClick(int ch)
{
    // A resolution must be a positive count: anything else would divide by zero (or turn the
    // dial backwards), so it is treated like text that is not a number.
    const std::int32_t r = StrToIntDef(ResEdits[ch]->text(), 1000);
    Resolution[ch] = r > 0 ? r : 1000;
    PaintBoxes[ch]->Invalidate();
}

void TForm1::RestBtnClick(int ch)
{
    ResetCounter(kxenc8::dataPort(BaseAddress, ch));
    // The bar is cleared 150 ms after the latest Reset, once a poll has shown the fall; a
    // second Reset before then moves the pending clear to its own channel.
    SetTag(resetTimer, ch);
    resetTimer->start();
}

void TForm1::resetTimerTimer(QObject*)
{
    resetTimer->stop();
    const int ch = Tag(resetTimer);
    setBarPosition(RpmBars[ch], RpmBars[ch]->minimum());
    PaintBoxes[ch]->Invalidate();
}

void TForm1::FlagButtonClick(QObject*)
{
    const int ch = typedChannel();
    if (ch < 0)
        return;
    const std::uint8_t v = ReadFlags(kxenc8::dataPort(BaseAddress, ch)) & 0xFF;
    FlagLabel->setText(QStringLiteral("Flags:") + IntToHex(v, 2));
    nameFlagLabel(FlagLabel);
}

void TForm1::WriteButtonClick(QObject*)
{
    const int ch = typedChannel();
    if (ch < 0)
        return;
    const auto data = static_cast<std::uint32_t>(hexText(WriteDataEdit));
    if (!IsPreset(data)) {
        refuse(QStringLiteral(
            "A preset register holds 24 bits: type data from 0 to FFFFFF (at most six "
            "hexadecimal digits)."));
        return;
    }
    WritePreset(kxenc8::dataPort(BaseAddress, ch), data);
    Modulus[ch] = data + 1;
}

int TForm1::typedChannel()
{
    const std::int32_t ch = hexText(WriteChEdit);
    if (!IsChannel(ch)) {
        refuse(QString::fromStdString(ChannelRefusal(IntToHex(ch, 1).toStdString())) +
               QStringLiteral(" Type a channel from 0 to %1 in Ch.").arg(Channels - 1));
        return -1;
    }
    return ch;
}

void TForm1::refuse(const QString& text)
{
    Application()->MessageBox(text, Caption(), MB_OK | MB_ICONWARNING);
}

void TForm1::showNoCardNotice(const QString& why)
{
    if (!NoCardNotice) {
        NoCardNotice =
            new QMessageBox(QMessageBox::Warning, Caption(), QString(), QMessageBox::Ok, this);
        NoCardNotice->setObjectName(QStringLiteral("NoCardNotice"));
        NoCardNotice->setWindowModality(Qt::NonModal);
        NoCardNotice->setInformativeText(
            QStringLiteral("Init wrote to the card's ports all the same. Go still polls, and shows "
                           "what the bus returns."));
    }
    NoCardNotice->setText(why);
    NoCardNotice->show();
    NoCardNotice->raise();
}

void TForm1::setMultBoxText(int ch, const QString& text)
{
    QComboBox* box = MultBoxes[ch];
    // Text put in by the program is no change by the user: no change event, and no loop.
    const QSignalBlocker quiet(box);
    // The list's current item follows too, or picking that item next would change nothing.
    const int item = box->findText(text);
    if (item >= 0 && box->currentIndex() != item)
        box->setCurrentIndex(item);
    if (box->currentText() != text)
        box->setEditText(text);
}
