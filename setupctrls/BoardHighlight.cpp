#include "BoardHighlight.h"

#include <QAction>
#include <QApplication>
#include <QCursor>
#include <QGuiApplication>
#include <QMenu>
#include <QPainter>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QScreen>

#include "Accessible.h"
#include "Anchors.h"
#include "Application.h"
#include "BoardImage.h"
#include "Components.h"
#include "PopupForm.h"

namespace {

constexpr const char* boardImageClass = "TBoardImage";
constexpr const char* highlightClass = "TBoardHighlight";
// The highlight whose MenuEntryClick a menu entry runs.
constexpr const char* entryOwnerProperty = "kxEntryOwner";

} // namespace

TBoardHighlight::TBoardHighlight(QWidget* parent) : TGraphicControl(parent)
{
    installSetupCtrlsAccessibility();
    resize(65, 65);
    SetHighlightType(htSettings);
}

TBoardHighlight::~TBoardHighlight()
{
    // The popup goes with the highlight; it must not call back into a half-destroyed one.
    if (popup)
        popup->Highlight = nullptr;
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
}

void TBoardHighlight::SetRadioPanel(TRadioPanel* Value)
{
    if (Value == radioPanel)
        return;
    if (!Value) {
        radioPanel = nullptr;
        return;
    }
    QWidget* p = parentWidget();
    const QObjectList siblings = p ? p->children() : QObjectList();
    // An option panel is shown by exactly one link group.
    for (QObject* o : siblings) {
        if (o == this || !IsClass(o, highlightClass))
            continue;
        auto* other = static_cast<TBoardHighlight*>(o);
        if (other->radioPanel != Value)
            continue;
        if (other->title == title && other->highlightType == highlightType)
            continue;
        if (designing && Application())
            Application()->MessageBox(Value->objectName() + QStringLiteral(" has already been assigned to ")
                                          + other->objectName() + QStringLiteral("."),
                                      Application()->Title(), MB_OK | MB_ICONERROR);
        return;
    }
    radioPanel = Value;
    if (!designing || loading || !Application())
        return;
    for (QObject* o : siblings) {
        if (o == this || !IsClass(o, highlightClass))
            continue;
        auto* other = static_cast<TBoardHighlight*>(o);
        if (other->title != title || other->highlightType != highlightType || other->radioPanel == Value)
            continue;
        const int answer = Application()->MessageBox(
            objectName() + QStringLiteral("'s RadioPanel property changed. Synchronize linked component ")
                + other->objectName() + QStringLiteral("?"),
            Application()->Title(), MB_YESNO | MB_ICONQUESTION);
        if (answer == IDYES)
            other->LinkRadioPanel(Value);
    }
}

void TBoardHighlight::LinkRadioPanel(TRadioPanel* Value) { radioPanel = Value; }

QList<TBoardHighlight*> TBoardHighlight::LinkedHighlights(bool includeSelf) const
{
    QList<TBoardHighlight*> linked;
    QWidget* p = parentWidget();
    if (!IsClass(p, boardImageClass))
        return linked;
    for (QObject* o : p->children()) {
        if (!IsClass(o, highlightClass) || (!includeSelf && o == this))
            continue;
        auto* other = static_cast<TBoardHighlight*>(o);
        if (other->title == title && other->highlightType == highlightType)
            linked.append(other);
    }
    return linked;
}

// ---- Drawing ----

namespace {

const QImage& shownImage(bool popupActive, bool lit, const QImage& resting, const QImage& raised,
                         const QImage& bright)
{
    if (popupActive && lit)
        return bright;
    if (popupActive != lit)
        return raised;
    return resting;
}

} // namespace

QImage TBoardHighlight::backdrop(QSize s) const
{
    // Rendered rather than read back from the screen: the board picture's background, the
    // photograph as it is drawn, and the highlights stacked beneath this one where they
    // overlap it (as they show at this moment).
    QImage img(s, QImage::Format_RGB32);
    QWidget* p = parentWidget();
    if (!p) {
        img.fill(toQColor(clBtnFace));
        return img;
    }
    if (IsClass(p, boardImageClass)) {
        auto* board = static_cast<TBoardImage*>(p);
        img.fill(toQColor(board->Color()));
        QPainter painter(&img);
        const QImage& picture = board->DisplayedPicture();
        if (!picture.isNull())
            painter.drawImage(board->DestRect().topLeft() - pos(), picture);
    } else {
        img.fill(p->palette().color(p->backgroundRole()));
    }
    QPainter painter(&img);
    const QRect mine = geometry();
    for (QObject* o : p->children()) {
        if (o == this)
            break; // everything after this one is stacked above it
        if (!IsClass(o, highlightClass))
            continue;
        auto* below = static_cast<TBoardHighlight*>(o);
        if (!below->isVisibleTo(p) || !below->prepared || !below->geometry().intersects(mine))
            continue;
        painter.drawImage(below->pos() - pos(), shownImage(below->popupActive, below->lit, below->restingImage,
                                                           below->raisedImage, below->brightImage));
    }
    return img;
}

void TBoardHighlight::PrepareImages()
{
    const QImage back = backdrop(size());
    restingImage = back.copy();
    RenderRing(restingImage, ringColor, restingOpacity, false);
    brightImage = back.copy();
    RenderRing(brightImage, ringColor, brightOpacity, true);
    raisedImage = back.copy();
    RenderRing(raisedImage, ringColor, raisedOpacity, false);
}

void TBoardHighlight::FirstPaintSetup()
{
    PrepareImages();
    QWidget* p = parentWidget();
    if (IsClass(p, boardImageClass)) {
        boardMenu = static_cast<TBoardImage*>(p)->Menu();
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
    const QImage& img = shownImage(popupActive, lit, restingImage, raisedImage, brightImage);
    // Grown since the images were made: the photograph shows where they do not reach.
    if (img.size() != size())
        canvas.Draw(0, 0, backdrop(size()));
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
        runGuarded(this, [this] { PointerEntered(0); });
    TGraphicControl::enterEvent(event);
}

void TBoardHighlight::leaveEvent(QEvent* event)
{
    if (!designing)
        runGuarded(this, [this] { PointerLeft(0); });
    TGraphicControl::leaveEvent(event);
}

void TBoardHighlight::Click()
{
    TGraphicControl::Click();
    // After "Done" or the close box the pointer may still be on the highlight; a click then
    // opens the popup again rather than pinning a hidden window.
    if (!lit)
        PointerEntered(0);
    PinPopup();
}

void TBoardHighlight::PointerEntered(int Forwarded)
{
    if (lit)
        return;
    lit = true;
    Invalidate();
    if (createPopup)
        ShowPopup();
    if (Forwarded == 1)
        return;
    for (TBoardHighlight* h : LinkedHighlights())
        h->PointerEntered(1);
}

void TBoardHighlight::PointerLeft(int Forwarded)
{
    if (!lit)
        return;
    if (popup && !pinned) {
        if (popup->frameGeometry().contains(QCursor::pos())) {
            // Into the popup: it stays until the pointer leaves it.
            popup->CloseOnLeave = true;
            PinPopup();
        } else {
            popup->Close();
        }
    }
    if (Forwarded == 1)
        return;
    for (TBoardHighlight* h : LinkedHighlights())
        h->PointerLeft(1);
}

void TBoardHighlight::ShowPopup()
{
    if (popup) {
        if (popup->isHidden())
            pinned = false;
        popup->Show();
        return;
    }
    // A linked highlight that was pointed at first owns the popup of the group, shown or not.
    for (QWidget* w : QApplication::topLevelWidgets())
        if (qobject_cast<TForm*>(w) && w->windowTitle() == popupCaption && Tag(w) == int(highlightType))
            return;
    buildPopup();
}

namespace {

QMargins frameMargins(const QWidget* w)
{
    const QRect f = w->frameGeometry(), g = w->geometry();
    return QMargins(g.left() - f.left(), g.top() - f.top(), f.right() - g.right(), f.bottom() - g.bottom());
}

QPushButton* popupButton(QWidget* client, const char* name, const QString& caption, QRect bounds, TAnchors anchors)
{
    auto* b = new QPushButton(caption, client);
    b->setObjectName(QLatin1String(name));
    b->setGeometry(bounds);
    SetAnchors(b, anchors);
    return b;
}

} // namespace

void TBoardHighlight::buildPopup()
{
    auto* form = new TPopupForm(this);
    popup = form;
    form->Highlight = this;
    form->SetToolWindow(true);
    form->SetStayOnTop(true);
    // The window descriptions were laid out in the main window's font; the panel keeps it.
    form->setFont(window()->font());
    pinned = false;

    TRadioPanel* panel = radioPanel;
    int M = 58;
    QPoint designed(0, 0);
    if (panel) {
        M = panel->MemoHeight();
        QPointer<TRadioPanel> handlers = panel;
        form->OnActivate = [handlers](QObject* Sender) {
            if (handlers && handlers->OnActivate)
                handlers->OnActivate(Sender);
        };
        form->OnDeactivate = [handlers](QObject* Sender) {
            if (handlers && handlers->OnDeactivate)
                handlers->OnDeactivate(Sender);
        };
        designed = panel->pos();
        form->SetClientSize(panel->width(), panel->height() + M + 51);
        // Moved in for good; it never goes back to the main window.
        panel->setParent(form->Client());
        panel->move(0, 0);
        panel->show();
        SetAnchors(panel, panel->FinalAnchors());
        panel->SetInPopup(true);
    }
    // The outer size counts the frame, which the window system tells only once the window is
    // shown; until then the frame of the highlight's own window stands in for it.
    const QMargins frame = window()->isVisible() ? frameMargins(window()) : QMargins();
    const int frameW = frame.left() + frame.right(), frameH = frame.top() + frame.bottom();
    if (!panel) {
        form->resize(194 - frameW, 141 - frameH);
        form->LayOut();
    }

    form->SetCaption(popupCaption);
    const int outerW = std::max(194, form->width() + frameW), outerH = std::max(122, form->height() + frameH);
    form->resize(outerW - frameW, outerH - frameH);
    form->LayOut();
    form->setMinimumSize(form->size());
    SetTag(form, int(highlightType));
    form->SetPosition(poDesigned);

    // Where the panel lies in the window description, moved as far as the picture has moved
    // since its first paint; the client coordinates are taken as screen coordinates.
    int dx = 0, dy = 0;
    QWidget* p = parentWidget();
    if (IsClass(p, boardImageClass)) {
        auto* board = static_cast<TBoardImage*>(p);
        dx = board->DesignLeft() - designed.x();
        dy = board->DesignTop() - designed.y();
    }
    if (!panel) {
        dx = 0;
        dy = -(p ? p->height() : 0) - 38;
    }
    int left = (p ? p->x() : 0) - dx;
    int top = (p ? p->y() : 0) - dy;

    form->OnClose = [this](QObject* Sender) { PopupClosed(Sender); };

    QWidget* client = form->Client();
    const int CW = form->ClientWidth(), CH = form->ClientHeight();
    auto* status = new QStatusBar(client);
    status->setObjectName(QStringLiteral("PopupStatus"));
    status->setGeometry(0, CH - 19, CW, 19);
    SetAnchors(status, akLeft | akRight | akBottom);
    form->PopupStatus = status;
    auto* previous =
        popupButton(client, "PreviousButton", QStringLiteral("Previous"), QRect(6, CH - 44, 58, 25), akLeft | akBottom);
    auto* next = popupButton(client, "NextButton", QStringLiteral("Next"), QRect((CW - 58) / 2, CH - 44, 58, 25), akBottom);
    auto* done =
        popupButton(client, "DoneButton", QStringLiteral("Done"), QRect(CW - 64, CH - 44, 58, 25), akRight | akBottom);
    // Heard without the picture: which way the buttons step, and what the memo is.
    previous->setAccessibleDescription(QStringLiteral("Closes this popup and opens the one of the previous area"));
    next->setAccessibleDescription(QStringLiteral("Closes this popup and opens the one of the next area"));
    done->setAccessibleDescription(QStringLiteral("Closes this popup"));
    connect(previous, &QPushButton::clicked, this, guarded(this, [this, previous](bool) { PreviousClick(previous); }));
    connect(next, &QPushButton::clicked, this, guarded(this, [this, next](bool) { NextClick(next); }));
    connect(done, &QPushButton::clicked, this, guarded(this, [this, done](bool) { DoneClick(done); }));
    auto* memo = new QPlainTextEdit(client);
    memo->setObjectName(QStringLiteral("StatusMemo"));
    memo->setAccessibleName(popupCaption + QStringLiteral(" description"));
    memo->setReadOnly(true);
    memo->setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOn);
    memo->setLineWrapMode(QPlainTextEdit::WidgetWidth);
    memo->setGeometry(6, done->y() - 6 - M, CW - 12, M);
    SetAnchors(memo, akLeft | akTop | akRight | akBottom);
    if (panel)
        memo->setPlainText(panel->Lines().join(QLatin1Char('\n')));

    if (QScreen* screen = QGuiApplication::primaryScreen()) {
        const QRect s = screen->geometry();
        if (left < 0)
            left = 0;
        else if (left + outerW > s.width())
            left = s.width() - outerW;
        if (top < 0)
            top = 0;
        else if (top + outerH > s.height())
            top = s.height() - outerH;
    }
    form->move(left, top);

    form->Show();
    if (panel)
        panel->setFocus();
    else
        done->setFocus();
}

void TBoardHighlight::PinPopup()
{
    // A hidden popup is not pinned: nothing would show, yet its menu entry would be ticked.
    if (popup && popup->isVisible()) {
        pinned = true;
        SetMenuTick(true);
    }
    for (TBoardHighlight* h : LinkedHighlights())
        h->PinOwnPopup();
}

void TBoardHighlight::PinOwnPopup()
{
    if (!popup || !popup->isVisible())
        return;
    pinned = true;
    SetMenuTick(true);
    popup->raise();
    popup->activateWindow();
}

void TBoardHighlight::PopupClosed(QObject*)
{
    SetMenuTick(false);
    if (popup)
        popup->CloseOnLeave = false;
    Unlight();
    for (TBoardHighlight* h : LinkedHighlights())
        h->Unlight();
}

void TBoardHighlight::Unlight()
{
    lit = false;
    Invalidate();
}

void TBoardHighlight::DoneClick(QObject*)
{
    if (popup)
        popup->Close();
}

// ---- Menus ----

QList<QMenu*> TBoardHighlight::groupMenus() const
{
    QList<QMenu*> groups;
    if (!boardMenu)
        return groups;
    const QString& caption = HighlightStyle(highlightType).GroupCaption;
    for (QAction* item : boardMenu->actions())
        if (item->text() == caption && item->menu())
            groups.append(item->menu());
    return groups;
}

namespace {

QAction* entryCaptioned(const QMenu* group, const QString& caption)
{
    for (QAction* entry : group->actions())
        if (entry->text() == caption)
            return entry;
    return nullptr;
}

} // namespace

QAction* TBoardHighlight::createMenuEntry(QMenu* group)
{
    QObject* owner = boardMenu->parent() ? boardMenu->parent() : boardMenu.data();
    auto* entry = new QAction(title, owner);
    entry->setObjectName(UniqueName(owner, menuIdent));
    entry->setCheckable(true); // to show the tick; the tick itself follows the popup
    entry->setProperty(entryOwnerProperty, QVariant::fromValue(QPointer<QObject>(this)));
    connect(entry, &QAction::triggered, this, guarded(this, [this, entry](bool checked) {
                // Choosing the entry toggled the tick; the popup decides it, so undo that first.
                entry->setChecked(!checked);
                MenuEntryClick(entry);
            }));
    group->addAction(entry);
    return entry;
}

void TBoardHighlight::AddMenuEntry()
{
    if (!boardMenu)
        return;
    const THighlightStyle& style = HighlightStyle(highlightType);
    const QList<QMenu*> groups = groupMenus();
    if (!groups.isEmpty()) {
        if (entryCaptioned(groups.front(), title))
            return; // a linked highlight painted earlier made the entry
        if (!title.isEmpty())
            createMenuEntry(groups.front());
        return;
    }
    QObject* owner = boardMenu->parent() ? boardMenu->parent() : boardMenu.data();
    const QString name = UniqueName(owner, style.GroupStem);
    auto* group = new QMenu(style.GroupCaption, qobject_cast<QWidget*>(owner));
    group->setObjectName(name);
    QAction* before = nullptr;
    for (QAction* item : boardMenu->actions()) {
        if (style.InsertBefore.contains(item->text())) {
            before = item;
            break;
        }
    }
    if (before)
        boardMenu->insertMenu(before, group);
    else
        boardMenu->addMenu(group);
    if (!title.isEmpty())
        createMenuEntry(group);
}

void TBoardHighlight::SetMenuTick(bool Ticked)
{
    if (title.isEmpty())
        return; // no entry (and an empty caption would find a separator)
    for (QMenu* group : groupMenus()) {
        if (QAction* entry = entryCaptioned(group, title)) {
            entry->setChecked(Ticked);
            return;
        }
    }
}

void TBoardHighlight::MenuEntryClick(QObject* Sender)
{
    auto* item = qobject_cast<QAction*>(Sender);
    if (item && item->isChecked()) {
        // Choosing the ticked entry closes the popup of the group.
        if (popup) {
            popup->Close();
            return;
        }
        for (TBoardHighlight* h : LinkedHighlights())
            if (h->popup)
                h->MenuEntryClick(Sender);
        return;
    }
    PointerEntered(0);
    PinPopup();
    PointerLeft(0);
}

void TBoardHighlight::step(int direction)
{
    if (title.isEmpty())
        return; // no entry of its own to step from
    for (QMenu* group : groupMenus()) {
        const QList<QAction*> entries = group->actions();
        const qsizetype n = entries.size();
        for (qsizetype i = 0; i < n; ++i) {
            if (entries[i]->text() != title)
                continue;
            if (popup)
                popup->Close();
            const qsizetype target = (i + direction + n) % n;
            QAction* entry = entries[target];
            const QVariant made = entry->property(entryOwnerProperty);
            if (auto* owner = qobject_cast<TBoardHighlight*>(made.value<QPointer<QObject>>().data()))
                owner->MenuEntryClick(this);
            else if (!made.isValid())
                entry->trigger(); // an entry from the window description: its own handler
            return;
        }
    }
}

void TBoardHighlight::PreviousClick(QObject*) { step(-1); }
void TBoardHighlight::NextClick(QObject*) { step(+1); }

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
    if (!pendingPanel.isEmpty() && (event->type() == QEvent::Polish || event->type() == QEvent::Show)) {
        const bool was = loading;
        loading = true;
        runGuarded(this, [this] { ResolveRadioPanel(); });
        loading = was;
    }
    return TGraphicControl::event(event);
}
