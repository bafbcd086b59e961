#pragma once

#include "SetupCtrlsExport.h"

#include <QPointer>
#include <QStatusBar>

#include "Form.h"

class TBoardHighlight;

// The small stay-on-top tool window of a highlight: the option panel, its description in a
// memo, "Previous", "Next", "Done" and a status bar. The highlight builds and fills it;
// closing it only hides it for the next showing.
class SETUPCTRLS_EXPORT TPopupForm : public TForm
{
    Q_OBJECT
public:
    using TForm::TForm;

    // The status bar ("PopupStatus"); nothing writes to it.
    QStatusBar* PopupStatus = nullptr;
    // The highlight that built the popup.
    QPointer<TBoardHighlight> Highlight;
    // Close as soon as the pointer leaves the window's rectangle.
    bool CloseOnLeave = false;

    // Activation and deactivation of the window: marks the highlight's link group active or not.
    void ActivationChanged(bool Active);
    // The pointer has left the window (from the window itself or any control in it).
    void PopupPointerLeft();

protected:
    void changeEvent(QEvent* event) override;
    void leaveEvent(QEvent* event) override;
    // Esc closes the popup, as "Done" does, wherever in it the focus is.
    void keyPressEvent(QKeyEvent* event) override;
};
