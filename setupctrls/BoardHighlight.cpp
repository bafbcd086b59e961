#include "BoardHighlight.h"

#include <QAction>
#include <QEvent>

#include "Accessible.h"
#include "Application.h"
#include "BoardImage.h"
#include "Components.h"
#include "HighlightGroup.h"
#include "HighlightImages.h"
#include "HighlightMenu.h"
#include "Ring.h"

TBoardHighlight::TBoardHighlight(QWidget* parent)
    : TGraphicControl(parent), images(std::make_unique<THighlightImages>())
{
    installSetupCtrlsAccessibility();
    resize(65, 65);
    SetHighlightType(htSettings);
}

TBoardHighlight::~TBoardHighlight()
{
    // A popup this highlight built goes with it; it must not call back into a half-destroyed one.
    for (TPopupForm* popup : findChildren<TPopupForm*>(QString(), Qt::FindDirectChildrenOnly))
        popup->Highlight = nullptr;
    // The link group and its menu entry outlive the highlight that made them while others are
    // linked to it.
    const QList<TBoardHighlight*> others = LinkedHighlights(false);
    TBoardHighlight* heir = others.isEmpty() ? nullptr : others.front();
    if (!heir)
        return; // none left, or the picture itself is going
    if (group && group->parent() == this) {
        heir->group = group;
        group->setParent(heir);
    }
    THighlightMenu(boardMenu, *this).PassOn(heir);
}

void TBoardHighlight::SetHighlightType(THighlightType Value)
{
    if (Value == highlightType)
        return;
    highlightType = Value;
    const THighlightStyle& style = HighlightStyle(Value);
    ringColor = style.RingColor;
    restingOpacity = style.RestingOpacity;
    raisedOpacity = style.RaisedOpacity;
    brightOpacity = style.BrightOpacity;
    leaveGroup();
    Invalidate();
}

void TBoardHighlight::SetTitle(const QString& Value)
{
    if (Value == title)
        return;
    title = Value;
    popupCaption = StripAccelerators(Value);
    menuIdent = MakeIdentifier(Value);
    // Digits alone would make entry names like "1"; such a title gets a plain stem.
    if (menuIdent.isEmpty() && !Value.isEmpty())
        menuIdent = QStringLiteral("Item");
    leaveGroup();
}

void TBoardHighlight::SetRadioPanel(TRadioPanel* Value)
{
    if (Value == radioPanel)
        return;
    if (!Value) {
        radioPanel = nullptr;
        return;
    }
    // An option panel is shown by exactly one link group. The walk takes the highlights on the
    // same parent whatever the parent is, linked or not by the picture's rules.
    if (QWidget* p = parentWidget()) {
        for (QObject* o : p->children()) {
            TBoardHighlight* other = ExactlyOf<TBoardHighlight>(o);
            if (!other || other == this || other->radioPanel != Value ||
                IsLinked(other, TLinkParent::Any))
                continue;
            Q_EMIT radioPanelRefused(Value, other);
            return;
        }
    }
    radioPanel = Value;
    Q_EMIT radioPanelChanged(Value);
}

void TBoardHighlight::LinkRadioPanel(TRadioPanel* Value)
{
    radioPanel = Value;
}

bool TBoardHighlight::IsLinked(const QObject* other, TLinkParent parent) const
{
    const TBoardHighlight* h = ExactlyOf<TBoardHighlight>(other);
    QWidget* p = parentWidget();
    if (!h || !p || h->parentWidget() != p)
        return false;
    if (parent == TLinkParent::BoardImage && !ExactlyOf<TBoardImage>(p))
        return false;
    return h->title == title && h->highlightType == highlightType;
}

QList<TBoardHighlight*> TBoardHighlight::LinkedHighlights(bool includeSelf) const
{
    QList<TBoardHighlight*> linked;
    QWidget* p = parentWidget();
    if (!ExactlyOf<TBoardImage>(p))
        return linked; // no walk at all off a board picture
    for (QObject* o : p->children())
        if ((includeSelf || o != this) && IsLinked(o, TLinkParent::BoardImage))
            linked.append(static_cast<TBoardHighlight*>(o));
    return linked;
}

// ---- The link group ----

THighlightGroup* TBoardHighlight::findGroup() const
{
    if (group)
        return group;
    for (TBoardHighlight* h : LinkedHighlights(false))
        if (h->group)
            return h->group;
    return nullptr;
}

THighlightGroup* TBoardHighlight::Group()
{
    if (!group)
        group = findGroup();
    if (!group)
        group = new THighlightGroup(this);
    return group;
}

void TBoardHighlight::leaveGroup()
{
    // Its popup, if it built one, stays with the group it served.
    group = nullptr;
}

bool TBoardHighlight::Lit() const
{
    const THighlightGroup* g = findGroup();
    return g && g->Lit();
}

bool TBoardHighlight::Pinned() const
{
    const THighlightGroup* g = findGroup();
    return g && g->Pinned();
}

TPopupForm* TBoardHighlight::Popup() const
{
    const THighlightGroup* g = findGroup();
    TPopupForm* popup = g ? g->Popup() : nullptr;
    return popup && popup->Highlight == this ? popup : nullptr;
}

// ---- Drawing ----

const QImage& TBoardHighlight::RestingImage() const
{
    return images->Resting();
}
const QImage& TBoardHighlight::RaisedImage() const
{
    return images->Raised();
}
const QImage& TBoardHighlight::BrightImage() const
{
    return images->Bright();
}
const QImage& TBoardHighlight::ShownImage() const
{
    return images->Shown(popupActive, Lit());
}

void TBoardHighlight::PrepareImages()
{
    images->Render(THighlightImages::Backdrop(*this, size()), ringColor, restingOpacity,
                   raisedOpacity, brightOpacity);
}

void TBoardHighlight::FirstPaintSetup()
{
    PrepareImages();
    if (TBoardImage* board = ExactlyOf<TBoardImage>(parentWidget())) {
        boardMenu = board->Menu();
        AddMenuEntry();
    } else {
        boardMenu = nullptr;
    }
    prepared = true;
}

void TBoardHighlight::Paint(TCanvas& canvas)
{
    if (designing)
        PrepareImages(); // type, size and place show at once while designing
    else if (!prepared)
        FirstPaintSetup();
    const QImage& img = ShownImage();
    // Grown since the images were made: the photograph shows where they do not reach.
    if (img.size() != size())
        canvas.Draw(0, 0, THighlightImages::Backdrop(*this, size()));
    canvas.Draw(0, 0, img);
}

void TBoardHighlight::SetPopupActive(bool Active, bool Propagate)
{
    popupActive = Active;
    raise();
    Invalidate();
    if (!Propagate)
        return;
    for (TBoardHighlight* other : LinkedHighlights(false))
        other->SetPopupActive(Active, false);
}

// ---- Pointer, popup ----

void TBoardHighlight::enterEvent(QEnterEvent* event)
{
    // A form designer owns the pointer while editing: no light, no popup taking the panel away.
    if (!designing)
        runGuarded(this, [this] { PointerEntered(); });
    TGraphicControl::enterEvent(event);
}

void TBoardHighlight::leaveEvent(QEvent* event)
{
    if (!designing)
        runGuarded(this, [this] { PointerLeft(); });
    TGraphicControl::leaveEvent(event);
}

void TBoardHighlight::Click()
{
    TGraphicControl::Click();
    // After "Done" or the close box the pointer may still be on the highlight; a click then
    // opens the popup again rather than pinning a hidden window.
    if (!Lit())
        PointerEntered();
    PinPopup();
}

void TBoardHighlight::PointerEntered()
{
    Group()->PointerEntered(this);
}
void TBoardHighlight::PointerLeft()
{
    Group()->PointerLeft();
}
void TBoardHighlight::ShowPopup()
{
    Group()->ShowPopup(this);
}
void TBoardHighlight::PinPopup()
{
    Group()->PinPopup(this);
}
void TBoardHighlight::Unlight()
{
    Group()->Unlight(this);
}
void TBoardHighlight::DoneClick(QObject*)
{
    Group()->ClosePopup();
}

// ---- Menus ----

void TBoardHighlight::AddMenuEntry()
{
    THighlightMenu(boardMenu, *this).AddEntry(this);
}

void TBoardHighlight::SetMenuTick(bool Ticked)
{
    THighlightMenu(boardMenu, *this).SetTick(Ticked);
}

void TBoardHighlight::MenuEntryClick(QObject* Sender)
{
    auto* item = qobject_cast<QAction*>(Sender);
    if (item && item->isChecked()) {
        // Choosing the ticked entry closes the popup of the group.
        Group()->ClosePopup();
        return;
    }
    PointerEntered();
    PinPopup();
    PointerLeft();
}

void TBoardHighlight::step(int direction)
{
    const THighlightMenu::Step step = THighlightMenu(boardMenu, *this).Neighbour(direction);
    if (!step.to)
        return; // no entry of its own to step from: the popup stays
    Group()->ClosePopup();
    THighlightMenu::Choose(step.to, this);
}

void TBoardHighlight::PreviousClick(QObject*)
{
    step(-1);
}
void TBoardHighlight::NextClick(QObject*)
{
    step(+1);
}

// ---- The panel by name (forms made in a form designer) ----

QString TBoardHighlight::radioPanelName() const
{
    return radioPanel ? radioPanel->objectName() : pendingPanel;
}

void TBoardHighlight::setRadioPanel(const QString& name)
{
    pendingPanel = name;
    if (name.isEmpty())
        SetRadioPanel(nullptr);
    else
        runGuarded(this, [this] { ResolveRadioPanel(); });
}

bool TBoardHighlight::ResolveRadioPanel()
{
    if (pendingPanel.isEmpty())
        return true;
    TRadioPanel* found = nullptr;
    for (QWidget* w = parentWidget(); w && !found; w = w->parentWidget())
        found = w->findChild<TRadioPanel*>(pendingPanel);
    if (!found)
        return false;
    pendingPanel.clear();
    SetRadioPanel(found);
    return true;
}

bool TBoardHighlight::event(QEvent* event)
{
    // A form is built one widget at a time, so a panel named before it exists is looked up
    // again once the whole form stands; that is loading, not a designer's change.
    if (!pendingPanel.isEmpty() &&
        (event->type() == QEvent::Polish || event->type() == QEvent::Show)) {
        const bool was = loading;
        loading = true;
        runGuarded(this, [this] { ResolveRadioPanel(); });
        loading = was;
    }
    // The first-paint step runs as the highlight is first shown: Qt shows a window's children,
    // bottom of the stacking order first, before the window itself shows and paints. So the
    // rings (made over the highlights beneath) and the menu entries are ready in the first
    // frame, and the window is not painted a second time straight after it: on X11 that second
    // paint first waits until the server has taken the whole first frame. A highlight that is
    // painted without ever being shown (grabbed) still runs it at its first paint.
    if (event->type() == QEvent::Show && !designing && !prepared)
        runGuarded(this, [this] { FirstPaintSetup(); });
    // On another parent it is linked to other highlights, or to none.
    if (event->type() == QEvent::ParentChange)
        leaveGroup();
    return TGraphicControl::event(event);
}
