#include "HighlightGroup.h"

#include <QCursor>
#include <QPushButton>

#include "Application.h"
#include "BoardHighlight.h"
#include "BoardImage.h"
#include "Components.h"
#include "PopupForm.h"

namespace {

QMargins frameMargins(const QWidget* w)
{
    const QRect f = w->frameGeometry(), g = w->geometry();
    return QMargins(g.left() - f.left(), g.top() - f.top(), f.right() - g.right(),
                    f.bottom() - g.bottom());
}

// Where the popup of a highlight goes: where its panel lies in the window description (the
// panel's place there is `designed`), moved as far as the board picture has moved since its
// first paint; without a panel, under the parent's left edge, 38 pixels below it. The parent's
// place in its window's client area is taken as a screen position, as the description has it.
QPoint popupPlace(const TBoardHighlight& owner, bool withPanel, QPoint designed)
{
    int dx = 0, dy = 0;
    QWidget* p = owner.parentWidget();
    if (auto* board = ExactlyOf<TBoardImage>(p)) {
        dx = board->DesignLeft() - designed.x();
        dy = board->DesignTop() - designed.y();
    }
    if (!withPanel) {
        dx = 0;
        dy = -(p ? p->height() : 0) - 38;
    }
    return QPoint((p ? p->x() : 0) - dx, (p ? p->y() : 0) - dy);
}

} // namespace

THighlightGroup::THighlightGroup(TBoardHighlight* parent) : QObject(parent) {}

QList<TBoardHighlight*> THighlightGroup::members(TBoardHighlight* at)
{
    QList<TBoardHighlight*> all = at->LinkedHighlights();
    if (all.isEmpty())
        all.append(at); // off a board picture: alone
    return all;
}

void THighlightGroup::setLit(bool on, TBoardHighlight* at)
{
    lit = on;
    for (TBoardHighlight* h : members(at))
        h->Invalidate();
}

void THighlightGroup::Unlight(TBoardHighlight* at)
{
    setLit(false, at);
}

void THighlightGroup::PointerEntered(TBoardHighlight* at)
{
    if (lit)
        return;
    setLit(true, at);
    // The highlight pointed at shows the popup when it may; else the first linked one that may.
    QList<TBoardHighlight*> order = members(at);
    order.removeOne(at);
    order.prepend(at);
    for (TBoardHighlight* h : order) {
        if (h->CreatePopup()) {
            ShowPopup(h);
            return;
        }
    }
}

void THighlightGroup::PointerLeft()
{
    if (!lit || !popup || pinned)
        return;
    if (popup->frameGeometry().contains(QCursor::pos())) {
        // Into the popup: it stays until the pointer leaves it.
        popup->CloseOnLeave = true;
        if (popup->Highlight)
            PinPopup(popup->Highlight);
    } else {
        popup->Close();
    }
}

void THighlightGroup::ShowPopup(TBoardHighlight* at)
{
    if (popup) {
        if (popup->isHidden())
            pinned = false;
        popup->Show();
        return;
    }
    buildPopup(at);
}

void THighlightGroup::PinPopup(TBoardHighlight* at)
{
    // A hidden popup is not pinned: nothing would show, yet its menu entry would be ticked.
    if (!popup || !popup->isVisible())
        return;
    pinned = true;
    if (popup->Highlight)
        popup->Highlight->SetMenuTick(true);
    // Pinned through the link group (not for a highlight off a board picture, which has none),
    // the popup also comes forward and takes the focus.
    if (at->LinkedHighlights().contains(popup->Highlight.data())) {
        popup->raise();
        popup->activateWindow();
    }
}

void THighlightGroup::ClosePopup()
{
    if (popup)
        popup->Close();
}

void THighlightGroup::popupClosed()
{
    TBoardHighlight* owner = popup ? popup->Highlight.data() : nullptr;
    if (!owner)
        return;
    owner->SetMenuTick(false);
    popup->CloseOnLeave = false;
    setLit(false, owner);
}

void THighlightGroup::buildPopup(TBoardHighlight* owner)
{
    auto* form = new TPopupForm(owner);
    popup = form;
    form->Highlight = owner;
    pinned = false;

    TRadioPanel* panel = owner->RadioPanel();
    const QPoint designed = panel ? panel->pos() : QPoint(0, 0);
    // The outer size counts the frame, which the window system tells only once the window is
    // shown; until then the frame of the highlight's own window stands in for it.
    QWidget* window = owner->window();
    const QMargins frame = window->isVisible() ? frameMargins(window) : QMargins();
    const QSize outer = form->Fill(panel, owner->PopupCaption(), int(owner->HighlightType()),
                                   window->font(), frame);

    QPointer<THighlightGroup> group = this;
    form->OnClose = [group](QObject*) {
        if (group)
            group->popupClosed();
    };
    // The buttons are the highlight's that built the popup, as its menu entry is.
    QPushButton* previous = form->PreviousButton;
    QPushButton* next = form->NextButton;
    QPushButton* done = form->DoneButton;
    connect(previous, &QPushButton::clicked, owner,
            guarded(owner, [owner, previous](bool) { owner->PreviousClick(previous); }));
    connect(next, &QPushButton::clicked, owner,
            guarded(owner, [owner, next](bool) { owner->NextClick(next); }));
    connect(done, &QPushButton::clicked, owner,
            guarded(owner, [owner, done](bool) { owner->DoneClick(done); }));

    form->Place(popupPlace(*owner, panel != nullptr, designed), outer);
    form->ShowFocused();
}
