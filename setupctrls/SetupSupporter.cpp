/*
 * Builds a settings window's title label and its help, support and card list windows once, then
 * lets a single timer do the rest. FirstIdle leads to BuildWindows, which leaves m_helpPending set
 * and starts the timer; each timeout goes through timerFired to TimerTick. A tick either shows the
 * help window or runs one calibration pass over CalibDisplays. m_helpPending and m_calibrating
 * together decide in UpdateTimer whether the timer runs, so code that changes either one must call
 * UpdateTimer or stop the timer itself.
 */
#include "SetupSupporter.h"

#include <QFontMetrics>
#include <QGuiApplication>
#include <QMainWindow>
#include <QMenu>
#include <QMenuBar>
#include <QScreen>

#include "Anchors.h"
#include "Application.h"
#include "ButtonClick.h"
#include "Exceptions.h"
#include "LLREZERE.h"
#include "SupportTexts.h"
#include "SupportWindows.h"

// With bSeries and a card named "X" the results are "X Series Settings Program" and "No X Series
// Card Found". Without it the word "Card" goes as well, leaving "No X Found".
QString TitleCaption(const QString& cardName, bool bSeries, bool cardsFound)
{
    if (cardsFound)
        return cardName + (bSeries ? QStringLiteral(" Series") : QString()) +
               QStringLiteral(" Settings Program");
    return QStringLiteral("No ") + cardName +
           (bSeries ? QStringLiteral(" Series Card") : QString()) + QStringLiteral(" Found");
}

TSetupSupporter::TSetupSupporter(QObject* owner) : QObject(owner), m_timer(new QTimer(this))
{
    connect(m_timer, &QTimer::timeout, this, [this] { timerFired(); });
}

TSetupSupporter::~TSetupSupporter()
{
    m_calibrating = false;
    m_timer->stop();
}

void TSetupSupporter::SetOnBeginCalib(TNotifyEvent handler)
{
    m_onBeginCalib = std::move(handler);
    UpdateTimer();
}

void TSetupSupporter::FirstIdle(QObject* Sender, bool&)
{
    // Unhook first: whatever the build does, it is tried once.
    TApplication* app = qobject_cast<TApplication*>(Sender);
    // A Sender that is not the application object falls back to the global one, so the idle
    // handler is still removed.
    if (!app)
        app = Application();
    if (app)
        app->SetOnIdle({});
    BuildWindows();
}

void TSetupSupporter::BuildWindows()
{
    // Returning here also leaves m_helpPending unset, so the build starts no timer in a designer.
    if (m_designing)
        return;
    // The name is fixed here: the window texts and the menu entry use m_cardName, so a later
    // change to CardNameA or CardNameB does not reach them.
    m_cardName = m_useCardNameB ? m_cardNameB : m_cardNameA;

    // Everything built here belongs to the main window; without one there is nothing to
    // build on.
    QWidget* main = Application() ? Application()->MainForm() : nullptr;
    if (!main)
        return;
    auto* form = qobject_cast<TForm*>(main);
    QWidget* client = form ? form->Client() : main;

    // The title label, aligned to the top: the full client width, following it.
    auto* label = new QLabel(client);
    label->setObjectName(QStringLiteral("HeaderLabel"));
    label->setAlignment(Qt::AlignHCenter | Qt::AlignTop);
    label->setFont(QFont(QStringLiteral("Tahoma"), 18, QFont::Bold));
    QPalette pal = label->palette();
    pal.setColor(QPalette::WindowText, Qt::black);
    label->setPalette(pal);
    label->setGeometry(0, 0, client->width(), QFontMetrics(label->font()).height());
    SetAnchors(label, akLeft | akTop | akRight);
    label->show();
    m_headerLabel = label;

    const QScreen* screen = QGuiApplication::primaryScreen();
    // Read once, so that the help text and the decision to build the card list agree.
    const bool cardList = static_cast<bool>(OnGetCardString);
    m_helpForm =
        new THelpForm(main, HelpText(m_companyName, m_cardName, m_series, m_multiPort, cardList),
                      screen ? screen->size() : QSize());

    // The windows belong to the main window and can outlive the supporter. The weak pointer turns
    // a late Close click into a no-op instead of a call on a destroyed object.
    const QPointer<TSetupSupporter> self(this);
    const auto close = [self](QObject* sender) {
        if (self)
            self->CloseButtonClick(sender);
    };
    m_techForm = new TTechForm(main, SupportText(m_companyName, m_callHow), close);

    bool cardsFound = true;
    if (cardList)
        cardsFound = buildCardList(main);
    else
        m_pciForm = nullptr;

    // The caption has to wait for buildCardList, whose result chooses between the two wordings.
    label->setText(TitleCaption(m_cardName, m_series, cardsFound));

    // Must be set before UpdateTimer, which starts the timer only while one of the two flags is
    // set. The help window itself is left to the first tick.
    m_helpPending = true;
    UpdateTimer();
}

void TSetupSupporter::addCardListEntry(QWidget* mainWindow)
{
    auto* window = qobject_cast<QMainWindow*>(mainWindow);
    auto* bar = window ? qobject_cast<QMenuBar*>(window->menuWidget()) : nullptr;
    if (!bar)
        return;
    for (QAction* item : bar->actions()) {
        // The caption must match exactly, access key included: "File" or "&file" is not it.
        if (item->text() != QStringLiteral("&File"))
            continue;
        // The first "&File" item ends the search, even when it has no menu to take the entry.
        QMenu* menu = item->menu();
        if (!menu)
            return;
        auto* entry = new QAction(
            QStringLiteral("Display ") + m_cardName + QStringLiteral(" Cards Installed"), menu);
        entry->setObjectName(QStringLiteral("DisplayPCI"));
        connect(entry, &QAction::triggered, this,
                guarded(this, [this, entry](bool) { ShowCardList(entry); }));
        const QList<QAction*> existing = menu->actions();
        // Puts the entry at the top. In an empty menu the null position makes insertAction append
        // it.
        menu->insertAction(existing.isEmpty() ? nullptr : existing.first(), entry);
        return;
    }
}

// The menu entry and the window are made whether or not a card turns up; with none, the window
// says so and the result only alters the title.
bool TSetupSupporter::buildCardList(QWidget* mainWindow)
{
    addCardListEntry(mainWindow);

    const QPointer<TSetupSupporter> self(this);
    auto* window = new TPCIForm(mainWindow, m_cardName, [self](QObject* sender) {
        if (self)
            self->CloseButtonClick(sender);
    });
    m_pciForm = window;

    // A missing library, or one without GetNumCards, counts as no card.
    LLREZERE::BindDriverLibrary();
    const std::int32_t count = LLREZERE::GetNumCards ? LLREZERE::GetNumCards() : 0;

    QStringList lines;
    for (std::int32_t index = 0; index < count; ++index) {
        // The copy also keeps the running callable alive if it replaces OnGetCardString during its
        // own call.
        const TPCIEvent handler = OnGetCardString; // a handler may reassign the event
        if (!handler)
            continue;
        const QString text = handler(this, index);
        if (!text.isEmpty())
            lines << text;
    }
    // Reached with a count of zero and equally when every handler call returned an empty text.
    if (lines.isEmpty()) {
        SetMemoText(window->PCIMemo, QStringLiteral("No Card Found"));
        return false;
    }
    SetMemoText(window->PCIMemo, lines.join(QLatin1Char('\n')));
    return true;
}

bool TSetupSupporter::armTimer(int milliseconds)
{
    m_timer->start(milliseconds);
    return m_timer->isActive();
}

void TSetupSupporter::UpdateTimer()
{
    // Stopping first gives a fresh period when a flag is set and leaves the timer off when neither
    // is.
    m_timer->stop();
    if ((m_calibrating || m_helpPending) && !armTimer(100))
        throw EOutOfResources(QStringLiteral("Not enough timers available"));
}

void TSetupSupporter::SetCalibrating(bool value)
{
    // Setting the same value again must not restart the period of a running calibration.
    if (value == m_calibrating)
        return;
    m_calibrating = value;
    UpdateTimer();
}

void TSetupSupporter::stopAll()
{
    // Clears the state directly instead of through UpdateTimer, which can raise; this runs while
    // another error is being handled.
    m_calibrating = false;
    m_helpPending = false;
    m_timer->stop();
}

void TSetupSupporter::timerFired()
{
    try {
        TimerTick();
    } catch (...) {
        const std::exception_ptr error = std::current_exception();
        // The report is a modal box with its own message loop: with the timer still running,
        // every further tick would raise and report again on top of it.
        stopAll();
        if (Application())
            Application()->HandleException(this, error);
    }
}

namespace {

int askUser(const QString& text, const QString& caption, unsigned flags)
{
    // Without an application object no box can open, and the answer counts as Cancel, so a failed
    // calibration is not retried.
    return Application() ? Application()->MessageBox(text, caption, flags) : IDCANCEL;
}

} // namespace

// The pending help window uses up a whole tick. If calibration is already on, its first pass comes
// one period later, because UpdateTimer keeps the timer going for m_calibrating.
void TSetupSupporter::TimerTick()
{
    if (m_helpPending) {
        if (m_helpForm)
            m_helpForm->Show();
        m_helpPending = false;
        UpdateTimer();
        return;
    }

    // One calibration pass.
    if (m_onBeginCalib) {
        // Called through a copy, so a handler that assigns a new OnBeginCalib does not destroy
        // itself while running.
        const TNotifyEvent begin = m_onBeginCalib;
        begin(this);
    }
    if (!OnGetCalibString) {
        // Stopped before the box opens: no pass runs while it waits for an answer.
        SetCalibrating(false);
        askUser(QStringLiteral("Error: calibration begun, but OnGetCalibString isn't assigned."),
                QStringLiteral("OnGetCalibString Not Assigned"),
                MB_ICONWARNING | MB_OK | MB_TOPMOST | MB_SETFOREGROUND);
        ResetCalibButtons();
        return;
    }
    for (std::size_t i = 0; i < CalibDisplays.size(); ++i) {
        const TCalibDisplay display = CalibDisplays[i];
        // The display holds the address of the control's pointer, so each pass finds the control
        // as it is now and skips one that is null.
        if (QWidget* control = display.HideControl ? *display.HideControl : nullptr)
            control->hide();
    }
    // One flag for the whole pass: a channel that clears it keeps it cleared.
    bool ItsAllBad = true;
    for (int channel = 0; channel < m_channels; ++channel) {
        // Fetched anew for each channel: if a handler clears the event mid-pass, the remaining
        // channels show an empty text.
        const TCalibEvent handler = OnGetCalibString;
        const QString text =
            handler ? handler(this, static_cast<std::uint8_t>(channel), ItsAllBad) : QString();
        ShowChannelLine(static_cast<std::uint8_t>(channel), text);
    }
    // At least one channel answered, so calibration stays on and the next tick runs another pass.
    if (!ItsAllBad)
        return;
    // Stopped before the modal box, whose message loop would otherwise let ticks start new passes
    // behind it. Retry turns calibration on again with a full period.
    SetCalibrating(false);
    const int answer =
        askUser(QStringLiteral("Total A/D failure. The card may not be installed, or it may be "
                               "installed at a different base address."),
                QStringLiteral("Total A/D failure"),
                MB_ICONWARNING | MB_RETRYCANCEL | MB_DEFBUTTON2 | MB_TOPMOST | MB_SETFOREGROUND);
    if (answer == IDRETRY)
        SetCalibrating(true);
    else
        ResetCalibButtons();
}

void TSetupSupporter::ShowChannelLine(std::uint8_t Channel, const QString& Text)
{
    const QString line =
        QStringLiteral("Channel ") + QString::number(Channel) + QLatin1Char('\t') + Text;
    // By index: a combo box signal may reach a host handler that changes the list.
    for (std::size_t i = 0; i < CalibDisplays.size(); ++i) {
        const TCalibDisplay display = CalibDisplays[i];
        QComboBox* list = display.ChannelList ? *display.ChannelList : nullptr;
        if (!list)
            continue;
        // A list not yet filled that far gets empty lines up to the channel, so no line is lost.
        while (list->count() <= Channel)
            list->addItem(QString());
        // Channel is also the item index: with an empty list and Channel 2, the loop above adds
        // items 0 to 2 and item 2 gets the text.
        list->setItemText(Channel, line);
    }
}

void TSetupSupporter::ResetCalibButtons()
{
    // ChangeButtons governs only the buttons; calibration is stopped below in either case.
    if (m_changeButtons) {
        for (std::size_t i = 0; i < CalibDisplays.size(); ++i) {
            const TCalibDisplay display = CalibDisplays[i];
            QPushButton* button = display.Button ? *display.Button : nullptr;
            if (!button)
                continue;
            SetButtonClick(button, OnStartButtonClick);
            button->setText(QStringLiteral("Start"));
        }
    }
    SetCalibrating(false);
}

void TSetupSupporter::ShowCardList(QObject*)
{
    // Null if the list was never built or its window has already been destroyed with the main
    // window.
    if (m_pciForm)
        m_pciForm->Show();
}

void TSetupSupporter::CloseButtonClick(QObject* Sender)
{
    auto* control = qobject_cast<QWidget*>(Sender);
    if (!control)
        throw EInvalidCast();
    // Goes through the parent because a control without one is its own window; such a Sender hides
    // nothing.
    if (QWidget* parent = control->parentWidget())
        parent->window()->hide();
}
