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

QPushButton* popupButton(QWidget* client, const char* name, const QString& caption, QRect bounds, TAnchors anchors)
{
    auto* b = new QPushButton(caption, client);
    b->setObjectName(QLatin1String(name));
    b->setGeometry(bounds);
    SetAnchors(b, anchors);
    return b;
}

} // namespace

QSize TPopupForm::Fill(TRadioPanel* Panel, const QString& caption, int tag, const QFont& font, QMargins frame)
{
    panel = Panel;
    SetToolWindow(true);
    SetStayOnTop(true);
    // The window descriptions were laid out in the main window's font; the panel keeps it.
    setFont(font);

    int M = 58;
    if (Panel) {
        M = Panel->MemoHeight();
        QPointer<TRadioPanel> handlers = Panel;
        OnActivate = [handlers](QObject* Sender) {
            if (handlers && handlers->OnActivate)
                handlers->OnActivate(Sender);
        };
        OnDeactivate = [handlers](QObject* Sender) {
            if (handlers && handlers->OnDeactivate)
                handlers->OnDeactivate(Sender);
        };
        SetClientSize(Panel->width(), Panel->height() + M + 51);
        // Moved in for good; it never goes back to the main window.
        Panel->setParent(Client());
        Panel->move(0, 0);
        Panel->show();
        SetAnchors(Panel, Panel->FinalAnchors());
        Panel->SetInPopup(true);
    }
    const int frameW = frame.left() + frame.right(), frameH = frame.top() + frame.bottom();
    if (!Panel) {
        resize(194 - frameW, 141 - frameH);
        LayOut();
    }

    SetCaption(caption);
    const int outerW = std::max(194, width() + frameW), outerH = std::max(122, height() + frameH);
    resize(outerW - frameW, outerH - frameH);
    LayOut();
    setMinimumSize(size());
    SetTag(this, tag);
    SetPosition(poDesigned);

    QWidget* client = Client();
    const int CW = ClientWidth(), CH = ClientHeight();
    auto* status = new QStatusBar(client);
    status->setObjectName(QStringLiteral("PopupStatus"));
    status->setGeometry(0, CH - 19, CW, 19);
    SetAnchors(status, akLeft | akRight | akBottom);
    PopupStatus = status;
    PreviousButton =
        popupButton(client, "PreviousButton", QStringLiteral("Previous"), QRect(6, CH - 44, 58, 25), akLeft | akBottom);
    NextButton = popupButton(client, "NextButton", QStringLiteral("Next"), QRect((CW - 58) / 2, CH - 44, 58, 25), akBottom);
    DoneButton =
        popupButton(client, "DoneButton", QStringLiteral("Done"), QRect(CW - 64, CH - 44, 58, 25), akRight | akBottom);
    // Heard without the picture: which way the buttons step, and what the memo is.
    PreviousButton->setAccessibleDescription(QStringLiteral("Closes this popup and opens the one of the previous area"));
    NextButton->setAccessibleDescription(QStringLiteral("Closes this popup and opens the one of the next area"));
    DoneButton->setAccessibleDescription(QStringLiteral("Closes this popup"));
    StatusMemo = new QPlainTextEdit(client);
    StatusMemo->setObjectName(QStringLiteral("StatusMemo"));
    StatusMemo->setAccessibleName(caption + QStringLiteral(" description"));
    StatusMemo->setReadOnly(true);
    StatusMemo->setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOn);
    StatusMemo->setLineWrapMode(QPlainTextEdit::WidgetWidth);
    StatusMemo->setGeometry(6, DoneButton->y() - 6 - M, CW - 12, M);
    SetAnchors(StatusMemo, akLeft | akTop | akRight | akBottom);
    if (Panel)
        StatusMemo->setPlainText(Panel->Lines().join(QLatin1Char('\n')));
    return QSize(outerW, outerH);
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
    if (panel)
        panel->setFocus();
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
