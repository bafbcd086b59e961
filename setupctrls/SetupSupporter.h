#pragma once

#include "SetupCtrlsExport.h"

#include <QLabel>
#include <QObject>
#include <QPointer>
#include <QString>
#include <QTimer>
#include <cstdint>
#include <exception>
#include <functional>
#include <vector>

#include "CalibDisplay.h"
#include "HelpForm.h"
#include "PCIForm.h"
#include "TechForm.h"

// Text for one installed card (index from 0); an empty text lists nothing for that card.
using TPCIEvent = std::function<QString(QObject* Sender, std::int32_t CardIndex)>;

// Turns a bare settings window into a finished product window for one card of the family.
// Placed on the main window (its owner), it builds at the first idle moment the title label,
// the help and technical support windows and, when OnGetCardString is assigned, the installed
// card list with its File menu entry; 100 ms later it shows the help window. Its 100 ms timer
// also drives calibration passes while Calibrating is set.
//
// The supporter never frees what it builds: the label and windows belong to the main window
// and end with it.
class SETUPCTRLS_EXPORT TSetupSupporter : public QObject
{
    Q_OBJECT
public:
    using TNotifyEvent = std::function<void(QObject* Sender)>;

    // A new supporter: no names, Channels 8, ChangeButtons, bSeries, nothing pending.
    explicit TSetupSupporter(QObject* owner = nullptr);
    // Stops calibrating and the timer.
    ~TSetupSupporter() override;

    // --- Published properties (the keys of a window description).

    // Maker's name, in the help title and the support text.
    QString CompanyName() const { return m_companyName; }
    void SetCompanyName(const QString& v) { m_companyName = v; }
    QString CardNameA() const { return m_cardNameA; }
    void SetCardNameA(const QString& v) { m_cardNameA = v; }
    QString CardNameB() const { return m_cardNameB; }
    void SetCardNameB(const QString& v) { m_cardNameB = v; }
    // Selects CardNameB as the card's name at build time.
    bool UseCardNameB() const { return m_useCardNameB; }
    void SetUseCardNameB(bool v) { m_useCardNameB = v; }
    // Phrase spliced into the support text after "You can call us".
    QString CallHow() const { return m_callHow; }
    void SetCallHow(const QString& v) { m_callHow = v; }
    // Adds the note about several option groups to the help text.
    bool MultiPort() const { return m_multiPort; }
    void SetMultiPort(bool v) { m_multiPort = v; }
    // Channels asked for in each calibration pass, numbered from 0.
    std::uint8_t Channels() const { return m_channels; }
    void SetChannels(std::uint8_t v) { m_channels = v; }
    // Lets a calibration reset give the calibration buttons their start role.
    bool ChangeButtons() const { return m_changeButtons; }
    void SetChangeButtons(bool v) { m_changeButtons = v; }
    // Adds " Series" to the card name in titles.
    bool bSeries() const { return m_series; }
    void SetbSeries(bool v) { m_series = v; }

    // How a window description hands over ChangeButtons. Its stored default is False, so a
    // description stores the property only when it is True; a description meaning False
    // stores nothing and leaves the supporter's own True in place. A description can switch
    // it on, never off; code can still set it either way with SetChangeButtons.
    void ReadChangeButtons(bool describedValue)
    {
        if (describedValue)
            m_changeButtons = true;
    }

    // Called at the start of every calibration pass. Assigning it restarts the timer's period
    // (UpdateTimer).
    const TNotifyEvent& OnBeginCalib() const { return m_onBeginCalib; }
    void SetOnBeginCalib(TNotifyEvent handler);

    // Assigned: the installed card list and its menu entry exist.
    TPCIEvent OnGetCardString;
    TCalibEvent OnGetCalibString;
    // Handlers given to calibration buttons in their stop and start roles.
    TNotifyEvent OnStopButtonClick;
    TNotifyEvent OnStartButtonClick;

    // --- Component state.

    // A supporter in a form designer builds nothing.
    bool Designing() const { return m_designing; }
    void SetDesigning(bool v) { m_designing = v; }

    // --- What the build made (null until then; they belong to the main window).
    QLabel* HeaderLabel() const { return m_headerLabel; }
    THelpForm* HelpForm() const { return m_helpForm; }
    TTechForm* TechForm() const { return m_techForm; }
    // Null when OnGetCardString was unassigned at the build.
    TPCIForm* PCIForm() const { return m_pciForm; }

    // The card name the build chose: CardNameB with UseCardNameB, else CardNameA.
    QString CardName() const { return m_cardName; }

    bool HelpPending() const { return m_helpPending; }
    bool Calibrating() const { return m_calibrating; }
    // The 100 ms timer is running.
    bool TimerActive() const { return m_timer->isActive(); }
    // Milliseconds to the next tick (-1 when stopped).
    int TimerRemainingTime() const { return m_timer->remainingTime(); }

    // The calibration displays, used in list order at every pass.
    std::vector<TCalibDisplay> CalibDisplays;

    // --- Operations.

    // Idle handler installed by the main window's FormCreate: unhooks itself from the
    // application object (its Sender), then builds. Done is left as given.
    void FirstIdle(QObject* Sender, bool& Done);
    // Builds the title label and the windows (once per run, through FirstIdle). Raises what
    // the build raises, "Not enough timers available" included.
    void BuildWindows();

    // Stops the timer, then runs it again with a fresh 100 ms period while HelpPending or
    // Calibrating is set. Raises EOutOfResources "Not enough timers available" when no timer
    // can be had.
    void UpdateTimer();
    // Starts or stops calibration passes (every 100 ms).
    void SetCalibrating(bool value);
    // One timer tick: shows the pending help window, or else runs one calibration pass.
    void TimerTick();

    // Replaces line Channel of every display's channel list by "Channel <n>\t<Text>".
    void ShowChannelLine(std::uint8_t Channel, const QString& Text);
    // With ChangeButtons, gives every display's button the start role (caption "Start",
    // click handler OnStartButtonClick); then stops calibrating.
    void ResetCalibButtons();

    // Click handler of the menu entry "DisplayPCI": shows the card list window.
    void ShowCardList(QObject* Sender);
    // Click handler of the windows' Close buttons: hides the window holding Sender. Raises
    // EInvalidCast when Sender is not a control.
    void CloseButtonClick(QObject* Sender);

protected:
    // Starts the timer with the given period; false when the system has no timer to give.
    virtual bool armTimer(int milliseconds);

private:
    // The timer message: the tick inside a guard. An escaping error stops the timer and the
    // run first, so that no further tick can stack a second report, then goes to the
    // application's standard error report.
    void timerFired();
    void stopAll();
    // Builds the card list window and its menu entry; true when cards were found.
    bool buildCardList(QWidget* mainWindow);
    void addCardListEntry(QWidget* mainWindow);

    QString m_companyName;
    QString m_cardNameA;
    QString m_cardNameB;
    bool m_useCardNameB = false;
    QString m_callHow;
    bool m_multiPort = false;
    std::uint8_t m_channels = 8;
    bool m_changeButtons = true;
    bool m_series = true;
    bool m_helpPending = false;
    bool m_calibrating = false;
    QTimer* m_timer; // stands in for the hidden timer window
    TNotifyEvent m_onBeginCalib;
    QPointer<QLabel> m_headerLabel;
    QPointer<TPCIForm> m_pciForm;
    QPointer<THelpForm> m_helpForm;
    QPointer<TTechForm> m_techForm;
    QString m_cardName;
    bool m_designing = false;
};
