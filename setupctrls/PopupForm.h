#pragma once

#include "SetupCtrlsExport.h"

#include <QFont>
#include <QMargins>
#include <QPointer>
#include <QSize>
#include <QStatusBar>

#include "Form.h"

class QPlainTextEdit;
class QPushButton;
class TBoardHighlight;
class TRadioPanel;

// The small stay-on-top tool window of a highlight: the option panel, its description in a
// memo, "Previous", "Next", "Done" and a status bar. The highlight's group makes it empty,
// fills it once and places it; closing it only hides it for the next showing.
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

    // The controls that Fill makes ("PreviousButton", "NextButton", "DoneButton", "StatusMemo").
    QPushButton* PreviousButton = nullptr;
    QPushButton* NextButton = nullptr;
    QPushButton* DoneButton = nullptr;
    QPlainTextEdit* StatusMemo = nullptr;

    // Fills the new, empty window once: a tool window on top of the others in the font given;
    // the option panel (when there is one) moved in for good at the top left with its anchors
    // and its activation handlers; the client sized to the panel over its memo and buttons
    // (194 by 141 outside without a panel, never under 194 by 122), and that outer size kept as
    // the minimum; the caption and the type tag; then the status bar, the buttons and the memo
    // with the panel's description lines. frame is the window frame expected around the client
    // (the outer size counts it; the window system tells the real one only once it is shown).
    // Returns the outer size.
    QSize Fill(TRadioPanel* panel, const QString& caption, int tag, const QFont& font,
               QMargins frame);
    // Moves the window's outer top left to place, kept on the screen (see KeptOnScreen).
    void Place(QPoint place, QSize outer);
    // Shows the window and focuses the panel (so its OnEnter handler runs) or, without one,
    // "Done".
    void ShowFocused();

    // A place for a window of the given outer size moved back onto a screen of the given size:
    // a negative left or top becomes 0, else one reaching past the right or bottom edge is set
    // flush with it (so a window wider than the screen ends with a negative left edge).
    static QPoint KeptOnScreen(QPoint place, QSize outer, QSize screen);

    // Activation and deactivation of the window: marks the highlight's link group active or not.
    void ActivationChanged(bool Active);
    // The pointer has left the window (from the window itself or any control in it).
    void PopupPointerLeft();

protected:
    void changeEvent(QEvent* event) override;
    void leaveEvent(QEvent* event) override;
    // Esc closes the popup, as "Done" does, wherever in it the focus is.
    void keyPressEvent(QKeyEvent* event) override;

private:
    QPointer<TRadioPanel> m_panel;
};
