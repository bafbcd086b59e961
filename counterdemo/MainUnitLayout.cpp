// The layout of Form1: every control with its name, place, size, text, Tag, settings and
// handler, in the order the window lists them. The handlers themselves are in MainUnit.cpp.

#include <QComboBox>
#include <QGroupBox>
#include <QLabel>
#include <QLineEdit>
#include <QPainter>
#include <QProgressBar>
#include <QPushButton>
#include <QSlider>
#include <QTimer>

#include "Application.h"
#include "Components.h"
#include "DemoAccessible.h"
#include "Edit.h"
#include "MainUnit.h"
#include "PaintBox.h"
#include "SpeedLabel.h"

namespace {

// A label that takes the size of its text (and keeps doing so when handlers change the text).
QLabel* autoLabel(QWidget* parent, const QString& name, int x, int y, const QString& text)
{
    auto* l = new QLabel(text, parent);
    l->setObjectName(name);
    l->setProperty("AutoSize", true);
    l->move(x, y);
    l->adjustSize();
    return l;
}

QLabel* label(QWidget* parent, const QString& name, const QRect& r, const QString& text,
              Qt::Alignment align)
{
    auto* l = new QLabel(text, parent);
    l->setObjectName(name);
    l->setGeometry(r);
    l->setAlignment(align);
    return l;
}

QLineEdit* edit(QWidget* parent, const QString& name, const QRect& r, const QString& text)
{
    auto* e = new TEdit(text, parent);
    e->setObjectName(name);
    e->setGeometry(r);
    return e;
}

QPushButton* button(QWidget* parent, const QString& name, const QRect& r, const QString& text)
{
    auto* b = new QPushButton(text, parent);
    b->setObjectName(name);
    b->setGeometry(r);
    return b;
}

// A group box drawn the way the window was laid out for: an etched frame whose top line runs
// through the middle of the caption, so the controls placed near the top sit inside the frame.
class ChannelGroupBox : public QGroupBox
{
public:
    using QGroupBox::QGroupBox;

protected:
    void paintEvent(QPaintEvent*) override
    {
        QPainter p(this);
        const QFontMetrics fm(font());
        const int top = fm.height() / 2;
        const QRect frame(0, top, width() - 2, height() - top - 2);
        p.setPen(palette().color(QPalette::Light));
        p.drawRect(frame.translated(1, 1));
        p.setPen(palette().color(QPalette::Mid));
        p.drawRect(frame);
        const QRect caption(6, 0, fm.horizontalAdvance(title()) + 4, fm.height());
        p.fillRect(caption, palette().window());
        style()->drawItemText(&p, caption, Qt::AlignCenter, palette(), isEnabled(), title(),
                              QPalette::WindowText);
    }
};

QString numbered(const char* stem, int ch)
{
    return QString::fromLatin1(stem).arg(ch);
}

} // namespace

TForm1::TForm1(QWidget* owner) : TForm(owner)
{
    createForm();
    createTopControls();
    for (int ch = 0; ch < Channels; ++ch)
        createChannelControls(ch);
    createTimers();
    FormCreate(this);
    nameDemoControls(*this);
}

void TForm1::createForm()
{
    setObjectName(QStringLiteral("Form1"));
    SetCaption(QStringLiteral("KX-ENC8 Demo Program"));
    SetColor(clBtnFace);
    // The window was laid out for an 8-point bitmap sans serif that Linux does not have. Its
    // texts sit tight against their neighbours ("Current Reading:" has 80 pixels before its
    // edit), and the scalable sans serifs at 11 pixels are wider than that; at 10 pixels
    // Liberation Sans (and each stand-in listed after it) fits every text in its place.
    QFont font;
    font.setFamilies({QStringLiteral("Liberation Sans"), QStringLiteral("Arial"),
                      QStringLiteral("Nimbus Sans"), QStringLiteral("DejaVu Sans Condensed")});
    font.setPixelSize(10);
    // Counts and speeds are retyped ten times a second; plain Latin text and digits look the
    // same without a shaping pass, so laying them out can skip it.
    font.setStyleStrategy(QFont::PreferNoShaping);
    setFont(font);
    // The window has no menu bar, so its client area is all of it; the size is set directly
    // because the client area gets its size only when the window is first laid out.
    setGeometry(304, 80, 967, 718);
}

void TForm1::createTopControls()
{
    QWidget* c = Client();
    Label43 = autoLabel(c, "Label43", 312, 8, "KX-ENC8 DEMO PROGRAM");
    QFont big = Label43->font();
    big.setPixelSize(24);
    Label43->setFont(big);
    Label43->setGeometry(312, 8, 342, 29);
    Label45 = autoLabel(c, "Label45", 32, 32, "Set the correct base address (hex) and click init:");
    Label9 = label(c, "Label9", {40, 56, 65, 21}, "Base", Qt::AlignRight | Qt::AlignVCenter);
    BaseEdit = edit(c, "BaseEdit", {112, 56, 57, 21}, "300");
    InitButton = button(c, "InitButton", {200, 56, 73, 21}, "Init");
    Label46 = autoLabel(c, "Label46", 8, 88,
                        "Clicking on GO will start the program taking readings from the board:");
    GoButton = button(c, "GoButton", {104, 112, 73, 21}, "Go");
    Label48 = autoLabel(c, "Label48", 584, 56,
                        "Writting data directly to the card may cause unexpected behavior:");
    Label10 = label(c, "Label10", {584, 72, 49, 17}, "Ch", Qt::AlignHCenter | Qt::AlignTop);
    Label11 = label(c, "Label11", {640, 72, 81, 17}, "Data", Qt::AlignHCenter | Qt::AlignTop);
    WriteChEdit = edit(c, "WriteChEdit", {584, 88, 49, 21}, "0");
    WriteDataEdit = edit(c, "WriteDataEdit", {640, 88, 81, 21}, "000000");
    WriteButton = button(c, "WriteButton", {584, 112, 137, 21}, "Write");
    FlagButton = button(c, "FlagButton", {736, 88, 137, 25}, "Get Flags");
    FlagLabel =
        label(c, "FlagLabel", {736, 112, 137, 17}, QString(), Qt::AlignHCenter | Qt::AlignBottom);
    Label6 = autoLabel(c, "Label6", 328, 144, "Position");
    Label12 = autoLabel(c, "Label12", 816, 144, "Position");
    Label7 = autoLabel(c, "Label7", 408, 144, "R.P.M.");
    Label41 = autoLabel(c, "Label41", 888, 144, "R.P.M.");

    connect(InitButton, &QPushButton::clicked, this,
            guarded(this, [this](bool) { InitButtonClick(InitButton); }));
    // One button, two actions: Go and Stop swap the handler it calls.
    GoButtonOnClick = [this](QObject* sender) { GoButtonClick(sender); };
    connect(GoButton, &QPushButton::clicked, this, guarded(this, [this](bool) {
                if (GoButtonOnClick)
                    GoButtonOnClick(GoButton);
            }));
    connect(WriteButton, &QPushButton::clicked, this,
            guarded(this, [this](bool) { WriteButtonClick(WriteButton); }));
    connect(FlagButton, &QPushButton::clicked, this,
            guarded(this, [this](bool) { FlagButtonClick(FlagButton); }));
}

void TForm1::createChannelControls(int ch)
{
    // Channels 0 to 3 fill the left half, 4 to 7 the right half, a row every 128 pixels.
    const int x0 = ch < 4 ? 0 : 488;
    const int y0 = 128 * (ch % 4);
    // The right half's speed bars and their labels stand 8 pixels left of the shifted places,
    // closer to their dials than in the left half.
    const int barLeft = ch < 4 ? 416 : 896;
    const int labelLeft = ch < 4 ? 440 : 920;
    QWidget* c = Client();

    auto* group = new ChannelGroupBox(numbered("Channel %1", ch), c);
    group->setObjectName(numbered("GroupBox%1", ch));
    group->setGeometry(8 + x0, 152 + y0, 273, 129);
    GroupBoxes[ch] = group;
    createGroupControls(ch, group);

    auto* paintBox = new TPaintBox(c);
    paintBox->setObjectName(numbered("chnl%1PaintBox", ch));
    paintBox->setGeometry(296 + x0, 160 + y0, 105, 105);
    paintBox->SetColor(clBtnFace);
    SetTag(paintBox, ch);
    paintBox->OnPaint = [this, ch](QObject*, TCanvas& canvas) { PaintBoxPaint(ch, canvas); };
    PaintBoxes[ch] = paintBox;

    auto* bar = new QProgressBar(c);
    bar->setObjectName(numbered("chnl%1RpmBar", ch));
    bar->setGeometry(barLeft, 160 + y0, 17, 105);
    bar->setOrientation(Qt::Vertical);
    bar->setRange(0, 50);
    bar->setValue(0);
    bar->setTextVisible(false);
    // Channel 0's bar fills smoothly, the others in blocks.
    const QString frame = QStringLiteral(
        "QProgressBar { border: 1px solid palette(mid); background: palette(base); }");
    bar->setStyleSheet(
        ch == 0 ? frame + QStringLiteral(" QProgressBar::chunk { background: palette(highlight); }")
                : frame + QStringLiteral(" QProgressBar::chunk { background: palette(highlight);"
                                         " height: 6px; margin: 1px; }"));
    RpmBars[ch] = bar;

    MaxLabels[ch] = autoLabel(c, numbered("chnl%1Max", ch), labelLeft, 160 + y0, "Max");
    // The speed label starts as wide as the room up to the next column (the window's edge in
    // the right half), so that the usual speeds never need to widen it.
    const int speedRoom = (ch < 4 ? 496 : 967) - labelLeft;
    auto* speed = new SpeedLabel("0", speedRoom, c);
    speed->setObjectName(numbered("chnl%1Rpm", ch));
    speed->move(labelLeft, 208 + y0);
    RpmLabels[ch] = speed;
    autoLabel(c, numbered("chnl%1MinLbl", ch), labelLeft, 256 + y0, "0");
}

void TForm1::createGroupControls(int ch, QGroupBox* g)
{
    const int readingTop = ch == 0 ? 8 : 0; // channel 0's reading row sits 8 pixels lower

    QLabel* trackCaption = autoLabel(g, numbered("MaxRpmCaption%1", ch), 16, 24, "Max RPM");
    auto* track = new QSlider(Qt::Horizontal, g);
    track->setObjectName(numbered("chnl%1Track", ch));
    track->setGeometry(72, 16, 193, 25);
    track->setRange(1, 1000);
    track->setValue(50);
    track->setSingleStep(50);
    track->setPageStep(2);
    track->setTickPosition(QSlider::TicksBelow);
    // A mark at every one of the 1000 positions would run together into a solid band; one
    // every 50 (the arrow-key step) reads as a scale.
    track->setTickInterval(50);
    SetTag(track, ch);

    MaxRpmLbls[ch] = autoLabel(g, numbered("chnl%1MaxRpmLbl", ch), 152, 48, QString());
    QLabel* countCaption =
        autoLabel(g, numbered("CurReadingCaption%1", ch), 8, 56 + readingTop, "Current Reading:");
    auto* count = edit(g, numbered("ChEdit%1", ch), {88, 52 + readingTop, 57, 21}, "000000");
    SetTag(count, 0);
    auto* reset = button(g, numbered("RestBtn%1", ch), {152, 64, 49, 17}, "Reset");
    SetTag(reset, ch);
    QLabel* resCaption = autoLabel(g, numbered("ResCaption%1", ch), 8, 88, "Counter Resolution:");
    auto* res = edit(g, numbered("chn%1ResEdit", ch), {16, 104, 41, 21}, "1000");
    SetTag(res, ch);
    auto* set = button(g, numbered("setBtn%1", ch), {64, 104, 41, 17}, "Set");
    SetTag(set, ch);
    QLabel* multCaption = autoLabel(g, numbered("MultCaption%1", ch), 160, 88, "Multiplier:");
    auto* mult = new QComboBox(g);
    mult->setObjectName(numbered("chnl%1MultBox", ch));
    mult->setGeometry(160, 104, 41, 21);
    mult->setEditable(true);
    mult->setInsertPolicy(QComboBox::NoInsert); // Enter must not add typed numbers to the list
    mult->addItems({"1", "2", "4"});
    mult->setCurrentText("4");
    SetTag(mult, ch);

    // The caption beside each control labels it for assistive tools (on Linux a combo box is
    // named by its text, and the label reaches a screen reader only this way).
    trackCaption->setBuddy(track);
    countCaption->setBuddy(count);
    resCaption->setBuddy(res);
    multCaption->setBuddy(mult);

    Tracks[ch] = track;
    ChEdits[ch] = count;
    RestBtns[ch] = reset;
    ResEdits[ch] = res;
    SetBtns[ch] = set;
    MultBoxes[ch] = mult;

    connect(track, &QSlider::valueChanged, this,
            guarded(this, [this, ch](int) { chnlTrackChange(ch); }));
    connect(reset, &QPushButton::clicked, this,
            guarded(this, [this, ch](bool) { RestBtnClick(ch); }));
    connect(set, &QPushButton::clicked, this, guarded(this, [this, ch](bool) { setBtnClick(ch); }));
    // The box's change event is any change of its text by the user, typed or picked from the
    // list; the handlers put text back with the box's signals blocked.
    connect(mult, &QComboBox::editTextChanged, this,
            guarded(this, [this, ch](const QString&) { chnlMultBoxChange(ch); }));
}

void TForm1::createTimers()
{
    TheTime = new QTimer(this);
    TheTime->setObjectName(QStringLiteral("TheTime"));
    TheTime->setInterval(100);
    resetTimer = new QTimer(this);
    resetTimer->setObjectName(QStringLiteral("resetTimer"));
    resetTimer->setInterval(150);

    connect(TheTime, &QTimer::timeout, this,
            guarded(this, [this](auto&&...) { TheTimeTimer(TheTime); }));
    connect(resetTimer, &QTimer::timeout, this,
            guarded(this, [this](auto&&...) { resetTimerTimer(resetTimer); }));
}
