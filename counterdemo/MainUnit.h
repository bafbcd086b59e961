#pragma once

#include <array>
#include <cstdint>
#include <functional>

#include "Canvas.h"
#include "DialPaint.h"
#include "Form.h"
#include "KxEnc8Card.h"
#include "SpeedLabel.h"

class QComboBox;
class QGroupBox;
class QLabel;
class QLineEdit;
class QProgressBar;
class QPushButton;
class QSlider;
class QTimer;
class TPaintBox;
class QMessageBox;

// Before CounterDemo opens its window: asks the port library for the card's ports (the ones the
// launcher granted, else the card's at its factory base). Returns 0 when they can be used;
// otherwise it has written the one-line refusal to standard error and returns the exit status.
// On the simulated card, or a port library without the claim, it always returns 0.
int RefuseWithoutCardPorts();

// The one window of CounterDemo: base address and Init, Go/Stop of the 100 ms polling loop, the
// write and flag tools, and eight channel panels with count, dial, speed bar and settings.
// The layout keeps every control it makes in the tables below and binds each per-channel
// control to its handler with the channel, so one handler serves all eight controls of a kind.
// (The controls also carry their channel in Tag, as the window was described: the count edits
// excepted, which all carry 0.)
class TForm1 : public TForm
{
    Q_OBJECT
public:
    static constexpr int Channels = kxenc8::Channels;
    template <class T> using PerChannel = std::array<T, Channels>;

    // Builds the whole window with all its controls and runs FormCreate.
    explicit TForm1(QWidget* owner = nullptr);

    // Controls outside the channel groups.
    QLabel* Label43 = nullptr;
    QLabel* Label45 = nullptr;
    QLabel* Label9 = nullptr;
    QLineEdit* BaseEdit = nullptr;
    QPushButton* InitButton = nullptr;
    QLabel* Label46 = nullptr;
    QPushButton* GoButton = nullptr;
    QLabel* Label48 = nullptr;
    QLabel* Label10 = nullptr;
    QLabel* Label11 = nullptr;
    QLineEdit* WriteChEdit = nullptr;
    QLineEdit* WriteDataEdit = nullptr;
    QPushButton* WriteButton = nullptr;
    QPushButton* FlagButton = nullptr;
    QLabel* FlagLabel = nullptr;
    QLabel* Label6 = nullptr;
    QLabel* Label12 = nullptr;
    QLabel* Label7 = nullptr;
    QLabel* Label41 = nullptr;
    QTimer* TheTime = nullptr;
    QTimer* resetTimer = nullptr;
    // Shown, without blocking, by an Init after which no card, or not every chip, answered at
    // the base: made at the first such Init.
    QMessageBox* NoCardNotice = nullptr;

    // The per-channel control tables, filled by the layout as it makes the controls.
    PerChannel<QLineEdit*> ChEdits{};
    PerChannel<SpeedLabel*> RpmLabels{};
    PerChannel<QProgressBar*> RpmBars{};
    PerChannel<TPaintBox*> PaintBoxes{};
    PerChannel<QLineEdit*> ResEdits{};
    PerChannel<QSlider*> Tracks{};
    PerChannel<QLabel*> MaxRpmLbls{};
    PerChannel<QLabel*> MaxLabels{};
    PerChannel<QComboBox*> MultBoxes{};
    PerChannel<QGroupBox*> GroupBoxes{};
    PerChannel<QPushButton*> SetBtns{};
    PerChannel<QPushButton*> RestBtns{};

    // Program state.
    std::uint16_t BaseAddress = 0;
    PerChannel<std::int32_t> Resolution{};
    PerChannel<std::int32_t> Multiplier{};
    PerChannel<std::int32_t> CurCount{};
    PerChannel<std::int32_t> LastCount{};
    // Each counter's modulus, N + 1 for the preset N it runs up to (modulo-N): 2^24 after Init's
    // all-ones preset, N + 1 after this window's Write of N. A preset cannot be read back, so
    // one written by another program is not known here.
    PerChannel<std::uint32_t> Modulus{};

    // What GoButton does when clicked: GoButtonClick, or StopButtonClick while polling.
    std::function<void(QObject* sender)> GoButtonOnClick;

    // Handlers. The window-wide ones take the control that fired, the per-channel ones the
    // channel their control was bound with.
    void FormCreate(QObject* Sender);
    // Reads the base address, programs the four chips and unlocks the window; runs once.
    void InitButtonClick(QObject* Sender);
    void GoButtonClick(QObject* Sender);
    void StopButtonClick(QObject* Sender);
    // One poll: reads all eight counters and refreshes counts, speeds and bars; repaints
    // only the dials whose count changed.
    void TheTimeTimer(QObject* Sender);
    void PaintBoxPaint(int ch, TCanvas& Canvas);
    void chnlTrackChange(int ch);
    void chnlMultBoxChange(int ch);
    // Applies multiplier m (1, 2 or 4) to a channel and its chip partner and returns it; any
    // other m changes nothing and returns the multiplier in force.
    int setChannelMult(int channel, int m);
    void setBtnClick(int ch);
    void RestBtnClick(int ch);
    void resetTimerTimer(QObject* Sender);
    void FlagButtonClick(QObject* Sender);
    // Writes the Data edit (up to six hexadecimal digits) to the preset register of the
    // channel in the Ch edit; what the Write button does.
    void WriteButtonClick(QObject* Sender);

private:
    // The window's layout: every control with its place, size, text, Tag and handler, one
    // function per group of controls.
    void createForm();
    void createTopControls();
    void createChannelControls(int ch);
    void createGroupControls(int ch, QGroupBox* group);
    void createTimers();

    // The channel typed in WriteChEdit, or -1 after telling the user it is not 0 to 7.
    int typedChannel();
    void refuse(const QString& text);
    // Shows `why` (the chip library's words) in NoCardNotice, without waiting for the user.
    void showNoCardNotice(const QString& why);
    void setMultBoxText(int ch, const QString& text);
    // Asks for the repaint of a dial whose count moved; see MainUnit.cpp.
    void invalidateNeedle(int ch);

    // What each dial showed when it was last painted.
    PerChannel<PaintedDial> m_paintedDials{};
};
