#pragma once

#include "SetupCtrlsExport.h"

#include <QList>
#include <QObject>
#include <QPointer>

#include "PopupForm.h" // Popup() hands out the QPointer's TPopupForm

class TBoardHighlight;

// One link group of highlights (equal Title and HighlightType on one board picture; a
// highlight off a board picture is a group of its own) acting as one marker. The group owns
// what the members share: their popup, and whether they are lit and the popup pinned. The
// popup is made by the member that first shows it, as that member's child (it goes with it),
// and serves every member from then on.
//
// The popup of a group is closed (none, or hidden), open, pinned, or pinned until the
// pointer leaves it (its CloseOnLeave). The members are found through the member an
// operation comes from, in the picture's current stacking order, so they follow titles and
// types as they are now.
class SETUPCTRLS_EXPORT THighlightGroup : public QObject
{
    Q_OBJECT
public:
    // Made by the first member that needs it, and owned by it.
    explicit THighlightGroup(TBoardHighlight* parent);

    // The members are lit: from a pointer entry until the popup closes.
    bool Lit() const { return m_lit; }
    // The popup stays when the pointer leaves the highlights.
    bool Pinned() const { return m_pinned; }
    // The group's popup; null until a member first shows it.
    TPopupForm* Popup() const { return m_popup; }

    // Pointer entry on `at`: when not lit yet, lights the members (they repaint) and shows the
    // popup through the first of `at` and then the members that has CreatePopup.
    void PointerEntered(TBoardHighlight* at);
    // Pointer exit from a member while lit: an unpinned popup closes, unless the pointer went
    // into it, which pins it until the pointer leaves it.
    void PointerLeft();
    // Shows the popup; `at` builds and places it at the first showing. A hidden popup shown
    // again is no longer pinned.
    void ShowPopup(TBoardHighlight* at);
    // Pins a shown popup and ticks its menu entry; through a link group the popup is also
    // raised and activated.
    void PinPopup(TBoardHighlight* at);
    // Closes (hides) the popup; its close handler un-lights the members.
    void ClosePopup();
    // Lit := false; the members repaint.
    void Unlight(TBoardHighlight* at);

private:
    void buildPopup(TBoardHighlight* owner);
    // The popup's close handler, by whatever means it closes.
    void popupClosed();
    // `at` and its linked highlights.
    static QList<TBoardHighlight*> members(TBoardHighlight* at);
    void setLit(bool on, TBoardHighlight* at);

    QPointer<TPopupForm> m_popup;
    bool m_lit = false;
    bool m_pinned = false;
};
