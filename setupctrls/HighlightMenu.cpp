#include "HighlightMenu.h"

#include <QAction>
#include <QMenu>

#include "Application.h"
#include "BoardHighlight.h"
#include "Components.h"
#include "Ring.h"

namespace {

// The highlight whose MenuEntryClick a menu entry runs.
constexpr const char* entryOwnerProperty = "kxEntryOwner";

QAction* entryCaptioned(const QMenu* group, const QString& caption)
{
    for (QAction* entry : group->actions())
        if (entry->text() == caption)
            return entry;
    return nullptr;
}

// The menu bar's owner (the main window) owns the groups and entries, as it owns everything
// its window description made.
QObject* menuOwner(QMenuBar* bar) { return bar->parent() ? bar->parent() : bar; }

} // namespace

THighlightMenu::THighlightMenu(QMenuBar* bar, THighlightType type, const QString& title)
    : bar(bar), type(type), title(title)
{
}

QList<QMenu*> THighlightMenu::groups() const
{
    QList<QMenu*> found;
    if (!bar)
        return found;
    const QString& caption = HighlightStyle(type).GroupCaption;
    for (QAction* item : bar->actions())
        if (item->text() == caption && item->menu())
            found.append(item->menu());
    return found;
}

QAction* THighlightMenu::createEntry(QMenu* group, TBoardHighlight* owner) const
{
    QObject* componentOwner = menuOwner(bar);
    auto* entry = new QAction(title, componentOwner);
    entry->setObjectName(UniqueName(componentOwner, owner->MenuIdent()));
    entry->setCheckable(true); // to show the tick; the tick itself follows the popup
    entry->setProperty(entryOwnerProperty, QVariant::fromValue(QPointer<QObject>(owner)));
    QObject::connect(entry, &QAction::triggered, owner, guarded(owner, [owner, entry](bool checked) {
                         // Choosing the entry toggled the tick; the popup decides it, so undo that first.
                         entry->setChecked(!checked);
                         owner->MenuEntryClick(entry);
                     }));
    group->addAction(entry);
    return entry;
}

void THighlightMenu::AddEntry(TBoardHighlight* owner)
{
    if (!bar)
        return;
    const THighlightStyle& style = HighlightStyle(type);
    const QList<QMenu*> existing = groups();
    if (!existing.isEmpty()) {
        if (entryCaptioned(existing.front(), title))
            return; // a linked highlight painted earlier made the entry
        if (!title.isEmpty())
            createEntry(existing.front(), owner);
        return;
    }
    QObject* componentOwner = menuOwner(bar);
    const QString name = UniqueName(componentOwner, style.GroupStem);
    auto* group = new QMenu(style.GroupCaption, qobject_cast<QWidget*>(componentOwner));
    group->setObjectName(name);
    QAction* before = nullptr;
    for (QAction* item : bar->actions()) {
        if (style.InsertBefore.contains(item->text())) {
            before = item;
            break;
        }
    }
    if (before)
        bar->insertMenu(before, group);
    else
        bar->addMenu(group);
    if (!title.isEmpty())
        createEntry(group, owner);
}

void THighlightMenu::SetTick(bool ticked)
{
    if (title.isEmpty())
        return; // no entry (and an empty caption would find a separator)
    for (QMenu* group : groups()) {
        if (QAction* entry = entryCaptioned(group, title)) {
            entry->setChecked(ticked);
            return;
        }
    }
}

THighlightMenu::Step THighlightMenu::Neighbour(int direction) const
{
    if (title.isEmpty())
        return {}; // no entry of its own to step from
    for (QMenu* group : groups()) {
        const QList<QAction*> entries = group->actions();
        const qsizetype n = entries.size();
        for (qsizetype i = 0; i < n; ++i)
            if (entries[i]->text() == title)
                return {entries[i], entries[(i + direction + n) % n]};
    }
    return {};
}

void THighlightMenu::Choose(QAction* entry, TBoardHighlight* sender)
{
    const QVariant made = entry->property(entryOwnerProperty);
    if (auto* owner = qobject_cast<TBoardHighlight*>(made.value<QPointer<QObject>>().data()))
        owner->MenuEntryClick(sender);
    else if (!made.isValid())
        entry->trigger(); // an entry from the window description: its own handler
}
