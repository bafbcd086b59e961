#include "PopupForm.h"

#include <QApplication>
#include <QCursor>
#include <QEvent>
#include <QKeyEvent>

#include "Application.h"
#include "BoardHighlight.h"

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
