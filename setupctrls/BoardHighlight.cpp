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
    : TGraphicControl(parent), m_images(std::make_unique<THighlightImages>())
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
    if (m_group && m_group->parent() == this) {
        heir->m_group = m_group;
        m_group->setParent(heir);
    }
    THighlightMenu(m_boardMenu, *this).PassOn(heir);
}

void TBoardHighlight::SetHighlightType(THighlightType Value)
{
    if (Value == m_highlightType)
        return;
    m_highlightType = Value;
    const THighlightStyle& style = HighlightStyle(Value);
    m_ringColor = style.RingColor;
    m_restingOpacity = style.RestingOpacity;
    m_raisedOpacity = style.RaisedOpacity;
    m_brightOpacity = style.BrightOpacity;
    leaveGroup();
    Invalidate();
}

void TBoardHighlight::SetTitle(const QString& Value)
{
    if (Value == m_title)
        return;
    m_title = Value;
    m_popupCaption = StripAccelerators(Value);
    m_menuIdent = MakeIdentifier(Value);
    // Digits alone would make entry names like "1"; such a title gets a plain stem.
    if (m_menuIdent.isEmpty() && !Value.isEmpty())
        m_menuIdent = QStringLiteral("Item");
    leaveGroup();
}

void TBoardHighlight::SetRadioPanel(TRadioPanel* Value)
{
    if (Value == m_radioPanel)
        return;
    if (!Value) {
        m_radioPanel = nullptr;
        return;
    }
    // An option panel is shown by exactly one link group. The walk takes the highlights on the
    // same parent whatever the parent is, linked or not by the picture's rules.
    if (QWidget* p = parentWidget()) {
        for (QObject* o : p->children()) {
            TBoardHighlight* other = ExactlyOf<TBoardHighlight>(o);
            if (!other || other == this || other->m_radioPanel != Value ||
                IsLinked(other, TLinkParent::Any))
                continue;
            Q_EMIT radioPanelRefused(Value, other);
            return;
        }
    }
    m_radioPanel = Value;
    Q_EMIT radioPanelChanged(Value);
}

void TBoardHighlight::LinkRadioPanel(TRadioPanel* Value)
{
    m_radioPanel = Value;
}

bool TBoardHighlight::IsLinked(const QObject* other, TLinkParent parent) const
{
    const TBoardHighlight* h = ExactlyOf<TBoardHighlight>(other);
    QWidget* p = parentWidget();
    if (!h || !p || h->parentWidget() != p)
        return false;
    if (parent == TLinkParent::BoardImage && !ExactlyOf<TBoardImage>(p))
        return false;
    return h->m_title == m_title && h->m_highlightType == m_highlightType;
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
    if (m_group)
        return m_group;
    for (TBoardHighlight* h : LinkedHighlights(false))
        if (h->m_group)
            return h->m_group;
    return nullptr;
}

THighlightGroup* TBoardHighlight::Group()
{
    if (!m_group)
        m_group = findGroup();
    if (!m_group)
        m_group = new THighlightGroup(this);
    return m_group;
}

void TBoardHighlight::leaveGroup()
{
    // Its popup, if it built one, stays with the group it served.
    m_group = nullptr;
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
    return m_images->Resting();
}
const QImage& TBoardHighlight::RaisedImage() const
{
    return m_images->Raised();
}
const QImage& TBoardHighlight::BrightImage() const
{
    return m_images->Bright();
}
const QImage& TBoardHighlight::ShownImage() const
{
    return m_images->Shown(m_popupActive, Lit());
}

void TBoardHighlight::PrepareImages()
{
    m_images->Render(THighlightImages::Backdrop(*this, size()), m_ringColor, m_restingOpacity,
                     m_raisedOpacity, m_brightOpacity);
}

void TBoardHighlight::FirstPaintSetup()
{
    PrepareImages();
    if (TBoardImage* board = ExactlyOf<TBoardImage>(parentWidget())) {
        m_boardMenu = board->Menu();
        AddMenuEntry();
    } else {
        m_boardMenu = nullptr;
    }
    m_prepared = true;
}

void TBoardHighlight::Paint(TCanvas& canvas)
{
    if (m_designing)
        PrepareImages(); // type, size and place show at once while designing
    else if (!m_prepared)
        FirstPaintSetup();
    const QImage& img = ShownImage();
    // Grown since the images were made: the photograph shows where they do not reach.
    if (img.size() != size())
        canvas.Draw(0, 0, THighlightImages::Backdrop(*this, size()));
    canvas.Draw(0, 0, img);
}

void TBoardHighlight::SetPopupActive(bool Active, bool Propagate)
{
    m_popupActive = Active;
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
    if (!m_designing)
        runGuarded(this, [this] { PointerEntered(); });
    TGraphicControl::enterEvent(event);
}

void TBoardHighlight::leaveEvent(QEvent* event)
{
    if (!m_designing)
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
    THighlightMenu(m_boardMenu, *this).AddEntry(this);
}

void TBoardHighlight::SetMenuTick(bool Ticked)
{
    THighlightMenu(m_boardMenu, *this).SetTick(Ticked);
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
    const THighlightMenu::Step step = THighlightMenu(m_boardMenu, *this).Neighbour(direction);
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
    return m_radioPanel ? m_radioPanel->objectName() : m_pendingPanel;
}

void TBoardHighlight::setRadioPanel(const QString& name)
{
    m_pendingPanel = name;
    if (name.isEmpty())
        SetRadioPanel(nullptr);
    else
        runGuarded(this, [this] { ResolveRadioPanel(); });
}

bool TBoardHighlight::ResolveRadioPanel()
{
    if (m_pendingPanel.isEmpty())
        return true;
    TRadioPanel* found = nullptr;
    for (QWidget* w = parentWidget(); w && !found; w = w->parentWidget())
        found = w->findChild<TRadioPanel*>(m_pendingPanel);
    if (!found)
        return false;
    m_pendingPanel.clear();
    SetRadioPanel(found);
    return true;
}

bool TBoardHighlight::event(QEvent* event)
{
    // A form is built one widget at a time, so a panel named before it exists is looked up
    // again once the whole form stands; that is loading, not a designer's change.
    if (!m_pendingPanel.isEmpty() &&
        (event->type() == QEvent::Polish || event->type() == QEvent::Show)) {
        const bool was = m_loading;
        m_loading = true;
        runGuarded(this, [this] { ResolveRadioPanel(); });
        m_loading = was;
    }
    // The first-paint step runs as the highlight is first shown: Qt shows a window's children,
    // bottom of the stacking order first, before the window itself shows and paints. So the
    // rings (made over the highlights beneath) and the menu entries are ready in the first
    // frame, and the window is not painted a second time straight after it: on X11 that second
    // paint first waits until the server has taken the whole first frame. A highlight that is
    // painted without ever being shown (grabbed) still runs it at its first paint.
    if (event->type() == QEvent::Show && !m_designing && !m_prepared)
        runGuarded(this, [this] { FirstPaintSetup(); });
    // On another parent it is linked to other highlights, or to none.
    if (event->type() == QEvent::ParentChange)
        leaveGroup();
    return TGraphicControl::event(event);
}
