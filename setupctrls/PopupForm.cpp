#include "PopupForm.h"

#include <QApplication>
#include <QCursor>
#include <QEvent>
#include <QGuiApplication>
#include <QKeyEvent>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QScreen>
#include <algorithm>

#include "Anchors.h"
#include "Application.h"
#include "BoardHighlight.h"
#include "Components.h"
#include "RadioPanel.h"

namespace {

// The memo's height when there is no panel to give one.
constexpr int defaultMemoHeight = 58;
// The smallest outer size of a popup, and its outer size without a panel.
constexpr QSize minimumOuter(194, 122);
constexpr QSize outerWithoutPanel(194, 141);
// Under the panel: a pixel's gap, the memo, 6 pixels, the buttons (25) and the status bar (19),
// so the client is 51 taller than the panel and the memo together. The button row starts 44
// above the client's bottom.
constexpr int statusBarHeight = 19;
constexpr int buttonRowTop = statusBarHeight + 25;
constexpr int belowMemo = 1 + 6 + buttonRowTop;

QPushButton* popupButton(QWidget* client, const char* name, const QString& caption, QRect bounds,
                         TAnchors anchors)
{
    auto* b = new QPushButton(caption, client);
    b->setObjectName(QLatin1String(name));
    b->setGeometry(bounds);
    SetAnchors(b, anchors);
    return b;
}

// The popup forwards its activation to the panel's handlers, for as long as the panel lives.
void forwardActivation(TForm& popup, TRadioPanel* panel)
{
    QPointer<TRadioPanel> handlers = panel;
    popup.OnActivate = [handlers](QObject* Sender) {
        if (handlers && handlers->OnActivate)
            handlers->OnActivate(Sender);
    };
    popup.OnDeactivate = [handlers](QObject* Sender) {
        if (handlers && handlers->OnDeactivate)
            handlers->OnDeactivate(Sender);
    };
}

// Sizes the client to the panel over its memo and the rows below, and moves the panel in at
// the top left for good: it never goes back to the main window.
void takePanel(TForm& popup, TRadioPanel* panel)
{
    forwardActivation(popup, panel);
    popup.SetClientSize(panel->width(), panel->height() + panel->MemoHeight() + belowMemo);
    panel->setParent(popup.Client());
    panel->move(0, 0);
    panel->show();
    SetAnchors(panel, panel->FinalAnchors());
    panel->SetInPopup(true);
}

// Gives the window its outer size (at least the minimum, kept as the minimum from then on),
// counting the frame expected around the client. Returns the outer size.
QSize sizeOuter(TForm& popup, bool withPanel, QMargins frame)
{
    const int frameW = frame.left() + frame.right(), frameH = frame.top() + frame.bottom();
    if (!withPanel) {
        popup.resize(outerWithoutPanel.width() - frameW, outerWithoutPanel.height() - frameH);
        popup.LayOut();
    }
    const int outerW = std::max(minimumOuter.width(), popup.width() + frameW);
    const int outerH = std::max(minimumOuter.height(), popup.height() + frameH);
    popup.resize(outerW - frameW, outerH - frameH);
    popup.LayOut();
    popup.setMinimumSize(popup.size());
    return QSize(outerW, outerH);
}

QStatusBar* addStatusBar(QWidget* client)
{
    auto* status = new QStatusBar(client);
    status->setObjectName(QStringLiteral("PopupStatus"));
    status->setGeometry(0, client->height() - statusBarHeight, client->width(), statusBarHeight);
    SetAnchors(status, akLeft | akRight | akBottom);
    return status;
}

// "Previous", "Next" and "Done" in a row above the status bar.
void addButtons(TPopupForm& popup)
{
    QWidget* client = popup.Client();
    const int CW = client->width(), top = client->height() - buttonRowTop;
    popup.PreviousButton = popupButton(client, "PreviousButton", QStringLiteral("Previous"),
                                       QRect(6, top, 58, 25), akLeft | akBottom);
    popup.NextButton = popupButton(client, "NextButton", QStringLiteral("Next"),
                                   QRect((CW - 58) / 2, top, 58, 25), akBottom);
    popup.DoneButton = popupButton(client, "DoneButton", QStringLiteral("Done"),
                                   QRect(CW - 64, top, 58, 25), akRight | akBottom);
    // Heard without the picture: which way the buttons step, and what the memo is.
    popup.PreviousButton->setAccessibleDescription(
        QStringLiteral("Closes this popup and opens the one of the previous area"));
    popup.NextButton->setAccessibleDescription(
        QStringLiteral("Closes this popup and opens the one of the next area"));
    popup.DoneButton->setAccessibleDescription(QStringLiteral("Closes this popup"));
}

QPlainTextEdit* addMemo(QWidget* client, const QString& caption, int bottom, int height,
                        const QStringList& lines)
{
    auto* memo = new QPlainTextEdit(client);
    memo->setObjectName(QStringLiteral("StatusMemo"));
    memo->setAccessibleName(caption + QStringLiteral(" description"));
    memo->setReadOnly(true);
    memo->setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOn);
    memo->setLineWrapMode(QPlainTextEdit::WidgetWidth);
    memo->setGeometry(6, bottom - height, client->width() - 12, height);
    SetAnchors(memo, akLeft | akTop | akRight | akBottom);
    if (!lines.isEmpty())
        memo->setPlainText(lines.join(QLatin1Char('\n')));
    return memo;
}

} // namespace

QSize TPopupForm::Fill(TRadioPanel* Panel, const QString& caption, int tag, const QFont& font,
                       QMargins frame)
{
    m_panel = Panel;
    SetToolWindow(true);
    SetStayOnTop(true);
    // The window descriptions were laid out in the main window's font; the panel keeps it.
    setFont(font);
    if (Panel)
        takePanel(*this, Panel);
    SetCaption(caption);
    const QSize outer = sizeOuter(*this, Panel != nullptr, frame);
    SetTag(this, tag);
    SetPosition(poDesigned);

    PopupStatus = addStatusBar(Client());
    addButtons(*this);
    StatusMemo = addMemo(Client(), caption, DoneButton->y() - 6,
                         Panel ? Panel->MemoHeight() : defaultMemoHeight,
                         Panel ? Panel->Lines() : QStringList());
    return outer;
}

QPoint TPopupForm::KeptOnScreen(QPoint place, QSize outer, QSize screen)
{
    int left = place.x(), top = place.y();
    if (left < 0)
        left = 0;
    else if (left + outer.width() > screen.width())
        left = screen.width() - outer.width();
    if (top < 0)
        top = 0;
    else if (top + outer.height() > screen.height())
        top = screen.height() - outer.height();
    return QPoint(left, top);
}

void TPopupForm::Place(QPoint place, QSize outer)
{
    if (QScreen* screen = QGuiApplication::primaryScreen())
        place = KeptOnScreen(place, outer, screen->geometry().size());
    move(place);
}

void TPopupForm::ShowFocused()
{
    Show();
    if (m_panel)
        m_panel->setFocus();
    else if (DoneButton)
        DoneButton->setFocus();
}

void TPopupForm::ActivationChanged(bool Active)
{
    if (Highlight)
        Highlight->SetPopupActive(Active, true);
}

void TPopupForm::PopupPointerLeft()
{
    if (!CloseOnLeave)
        return;
    if (frameGeometry().contains(QCursor::pos()))
        return; // moving between the popup's own controls
    // A drop-down list (of the interrupt level combo box, say) is a window of its own and may
    // reach beyond the popup; the pointer going into it has not left the popup.
    if (QApplication::activePopupWidget())
        return;
    Close();
}

void TPopupForm::changeEvent(QEvent* event)
{
    if (event->type() == QEvent::ActivationChange) {
        const bool active = isActiveWindow();
        runGuarded(this, [&] { ActivationChanged(active); });
    }
    // The form's own OnActivate/OnDeactivate (the panel's handlers) run there.
    TForm::changeEvent(event);
}

void TPopupForm::keyPressEvent(QKeyEvent* event)
{
    // Reached when the focused control leaves Esc alone (an open drop-down list takes it
    // first and only closes itself).
    if (event->key() == Qt::Key_Escape && event->modifiers() == Qt::NoModifier) {
        event->accept();
        Close();
        return;
    }
    TForm::keyPressEvent(event);
}

void TPopupForm::leaveEvent(QEvent* event)
{
    runGuarded(this, [this] { PopupPointerLeft(); });
    TForm::leaveEvent(event);
}
