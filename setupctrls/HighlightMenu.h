#pragma once

#include <QAction>
#include <QList>
#include <QMenuBar>
#include <QPointer>
#include <QString>

#include "SetupCtrlsEnums.h" // THighlightType

class QMenu;
class TBoardHighlight;

// The menu entry a highlight made. It serves the highlight's whole link group, and choosing it
// runs MenuEntryClick of the highlight it belongs to, with the entry as sender.
class THighlightEntry : public QAction
{
    Q_OBJECT
public:
    // Owned by owner (the menu bar's owner); caption is the highlight's Title.
    THighlightEntry(const QString& caption, QObject* owner, TBoardHighlight* highlight);

    TBoardHighlight* Highlight() const { return highlight; }
    // Hands the entry to another highlight of the link group (when its own goes).
    void SetHighlight(TBoardHighlight* value) { highlight = value; }

private:
    QPointer<TBoardHighlight> highlight;
};

// The menu-bar side of a highlight: its type's top-level group ("&Settings", "&Calibration"
// or "&Options", matched by caption, the first match winning, so a group of the window
// description is used as it is) and its link group's entry. One entry serves a whole link
// group: the one the first of them to be painted made, found through the highlight it belongs
// to. A null menu bar has no groups; every operation then does nothing.
class THighlightMenu
{
public:
    THighlightMenu(QMenuBar* bar, const TBoardHighlight& highlight);

    // Makes the group when there is none (in front of the later types' groups and "&Help")
    // and, for a non-empty title, the link group's entry in it unless one is there already
    // (made by a linked highlight, or an entry of the window description with that caption,
    // which stays the description's own: its handler, no tick, no step). The entry is owned
    // by the menu bar's owner and belongs to owner.
    void AddEntry(TBoardHighlight* owner);
    // Ticks or clears the link group's entry.
    void SetTick(bool ticked);
    // The link group's entry and the one `direction` places from it in its group, with
    // wrap-around; both null when the link group has no entry.
    struct Step
    {
        QAction* from = nullptr;
        QAction* to = nullptr;
    };
    Step Neighbour(int direction) const;
    // Runs a chosen entry's click handler with sender: the MenuEntryClick of the highlight
    // it belongs to, or the entry's own handler when the window description made it.
    static void Choose(QAction* entry, TBoardHighlight* sender);
    // The entry that belongs to the highlight, when there is one, goes to heir.
    void PassOn(TBoardHighlight* heir);

private:
    // The top-level items captioned with the type's group caption.
    QList<QMenu*> groups() const;
    // The entry of the link group, and the group menu holding it.
    struct Found
    {
        QMenu* group = nullptr;
        THighlightEntry* entry = nullptr;
    };
    Found linkEntry() const;
    void createEntry(QMenu* group, TBoardHighlight* owner) const;

    QPointer<QMenuBar> bar;
    const TBoardHighlight& highlight;
    THighlightType type;
    QString title;
};
