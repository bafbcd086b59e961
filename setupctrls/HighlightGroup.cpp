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
    m_lit = on;
    for (TBoardHighlight* h : members(at))
        h->Invalidate();
}

void THighlightGroup::Unlight(TBoardHighlight* at)
{
    setLit(false, at);
}

void THighlightGroup::PointerEntered(TBoardHighlight* at)
{
    if (m_lit)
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
    if (!m_lit || !m_popup || m_pinned)
        return;
    if (m_popup->frameGeometry().contains(QCursor::pos())) {
        // Into the popup: it stays until the pointer leaves it.
        m_popup->CloseOnLeave = true;
        if (m_popup->Highlight)
            PinPopup(m_popup->Highlight);
    } else {
        m_popup->Close();
    }
}

void THighlightGroup::ShowPopup(TBoardHighlight* at)
{
    if (m_popup) {
        if (m_popup->isHidden())
            m_pinned = false;
        m_popup->Show();
        return;
    }
    buildPopup(at);
}

void THighlightGroup::PinPopup(TBoardHighlight* at)
{
    // A hidden popup is not pinned: nothing would show, yet its menu entry would be ticked.
    if (!m_popup || !m_popup->isVisible())
        return;
    m_pinned = true;
    if (m_popup->Highlight)
        m_popup->Highlight->SetMenuTick(true);
    // Pinned through the link group (not for a highlight off a board picture, which has none),
    // the popup also comes forward and takes the focus.
    if (at->LinkedHighlights().contains(m_popup->Highlight.data())) {
        m_popup->raise();
        m_popup->activateWindow();
    }
}

void THighlightGroup::ClosePopup()
{
    if (m_popup)
        m_popup->Close();
}

void THighlightGroup::popupClosed()
{
    TBoardHighlight* owner = m_popup ? m_popup->Highlight.data() : nullptr;
    if (!owner)
        return;
    owner->SetMenuTick(false);
    m_popup->CloseOnLeave = false;
    setLit(false, owner);
}

void THighlightGroup::buildPopup(TBoardHighlight* owner)
{
    auto* form = new TPopupForm(owner);
    m_popup = form;
    form->Highlight = owner;
    m_pinned = false;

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
