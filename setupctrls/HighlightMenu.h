#pragma once

#include <QList>
#include <QMenuBar>
#include <QPointer>
#include <QString>

#include "SetupCtrlsEnums.h" // THighlightType

class QAction;
class QMenu;
class TBoardHighlight;

// The menu-bar side of a highlight: its type's top-level group ("&Settings", "&Calibration",
// "&Options") and the entry captioned with its title. Entries are matched by caption alone,
// the first match winning, so one entry serves a whole link group and an entry of the window
// description with the same caption is used as it is. A null menu bar has no groups; every
// operation then does nothing.
class THighlightMenu
{
public:
    THighlightMenu(QMenuBar* bar, THighlightType type, const QString& title);

    // Makes the group when there is none (in front of the later types' groups and "&Help")
    // and, for a non-empty title, the entry in it unless one is there already. The entry is
    // owned by the menu bar's owner and runs owner->MenuEntryClick when chosen.
    void AddEntry(TBoardHighlight* owner);
    // Ticks or clears the title's entry.
    void SetTick(bool ticked);
    // The title's entry and the one `direction` places from it in its group, with
    // wrap-around; both null when the title has no entry.
    struct Step
    {
        QAction* from = nullptr;
        QAction* to = nullptr;
    };
    Step Neighbour(int direction) const;
    // Runs a chosen entry's click handler with sender: the MenuEntryClick of the highlight
    // that made it, or the entry's own handler when the window description made it.
    static void Choose(QAction* entry, TBoardHighlight* sender);

private:
    // The top-level items captioned with the type's group caption.
    QList<QMenu*> groups() const;
    QAction* createEntry(QMenu* group, TBoardHighlight* owner) const;

    QPointer<QMenuBar> bar;
    THighlightType type;
    QString title;
};
