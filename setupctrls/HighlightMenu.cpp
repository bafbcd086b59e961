#include "HighlightMenu.h"

#include <QMenu>

#include "Application.h"
#include "BoardHighlight.h"
#include "Components.h"
#include "Ring.h"

namespace {

// The menu bar's owner (the main window) owns the groups and entries, as it owns everything
// its window description made.
QObject* menuOwner(QMenuBar* bar)
{
    return bar->parent() ? bar->parent() : bar;
}

} // namespace

THighlightEntry::THighlightEntry(const QString& caption, QObject* owner, TBoardHighlight* highlight)
    : QAction(caption, owner), m_highlight(highlight)
{
    setCheckable(true); // to show the tick; the tick itself follows the popup
    connect(this, &QAction::triggered, this, [this](bool checked) {
        TBoardHighlight* h = this->m_highlight;
        if (!h)
            return;
        runGuarded(h, [&] {
            // Choosing the entry toggled the tick; the popup decides it, so undo that first.
            setChecked(!checked);
            h->MenuEntryClick(this);
        });
    });
}

THighlightMenu::THighlightMenu(QMenuBar* bar, const TBoardHighlight& highlight)
    : m_bar(bar), m_highlight(highlight), m_type(highlight.HighlightType()),
      m_title(highlight.Title())
{
}

QList<QMenu*> THighlightMenu::groups() const
{
    QList<QMenu*> found;
    if (!m_bar)
        return found;
    const QString& caption = HighlightStyle(m_type).GroupCaption;
    for (QAction* item : m_bar->actions())
        if (item->text() == caption && item->menu())
            found.append(item->menu());
    return found;
}

THighlightMenu::Found THighlightMenu::captionedEntry() const
{
    if (m_title.isEmpty())
        return {}; // no entry (and an empty caption would find a separator)
    for (QMenu* group : groups())
        for (QAction* entry : group->actions())
            if (entry->text() == m_title)
                return {group, entry};
    return {};
}

void THighlightMenu::createEntry(QMenu* group, TBoardHighlight* owner) const
{
    QObject* componentOwner = menuOwner(m_bar);
    auto* entry = new THighlightEntry(m_title, componentOwner, owner);
    entry->setObjectName(UniqueName(componentOwner, owner->MenuIdent()));
    group->addAction(entry);
}

void THighlightMenu::AddEntry(TBoardHighlight* owner)
{
    if (!m_bar)
        return;
    const THighlightStyle& style = HighlightStyle(m_type);
    const QList<QMenu*> existing = groups();
    if (!existing.isEmpty()) {
        if (m_title.isEmpty())
            return;
        for (const QAction* entry : existing.front()->actions())
            if (entry->text() == m_title)
                return; // a highlight of that title painted earlier, or the window description,
                        // made it
        createEntry(existing.front(), owner);
        return;
    }
    QObject* componentOwner = menuOwner(m_bar);
    const QString name = UniqueName(componentOwner, style.GroupStem);
    auto* group = new QMenu(style.GroupCaption, qobject_cast<QWidget*>(componentOwner));
    group->setObjectName(name);
    QAction* before = nullptr;
    for (QAction* item : m_bar->actions()) {
        if (style.InsertBefore.contains(item->text())) {
            before = item;
            break;
        }
    }
    if (before)
        m_bar->insertMenu(before, group);
    else
        m_bar->addMenu(group);
    if (!m_title.isEmpty())
        createEntry(group, owner);
}

void THighlightMenu::SetTick(bool ticked)
{
    if (QAction* entry = captionedEntry().entry)
        entry->setChecked(ticked);
}

THighlightMenu::Step THighlightMenu::Neighbour(int direction) const
{
    const Found found = captionedEntry();
    if (!found.entry)
        return {}; // no entry of its own to step from
    const QList<QAction*> entries = found.group->actions();
    const qsizetype n = entries.size();
    const qsizetype i = entries.indexOf(found.entry);
    return {found.entry, entries[(i + direction + n) % n]};
}

void THighlightMenu::Choose(QAction* entry, TBoardHighlight* sender)
{
    if (auto* made = qobject_cast<THighlightEntry*>(entry)) {
        if (TBoardHighlight* owner = made->Highlight())
            owner->MenuEntryClick(sender);
    } else {
        entry->trigger(); // an entry from the window description: its own handler
    }
}

void THighlightMenu::PassOn(TBoardHighlight* heir)
{
    for (QMenu* group : groups())
        for (QAction* action : group->actions())
            if (auto* entry = qobject_cast<THighlightEntry*>(action);
                entry && entry->Highlight() == &m_highlight)
                entry->SetHighlight(heir);
}
