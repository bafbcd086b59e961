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

    TBoardHighlight* Highlight() const { return m_highlight; }
    // Hands the entry to another highlight of the link group (when its own goes).
    void SetHighlight(TBoardHighlight* value) { m_highlight = value; }

private:
    QPointer<TBoardHighlight> m_highlight;
};

// The menu-bar side of a highlight: its type's top-level group ("&Settings", "&Calibration"
// or "&Options") and the entry captioned with its title. Groups and entries are matched by
// caption alone, the first match winning, so one entry serves every highlight of that title
// (a whole link group) and a group or entry of the window description is used as it is; who
// runs an entry's click is a typed member of the entry (THighlightEntry), never looked up.
// A null menu bar has no groups; every operation then does nothing.
class THighlightMenu
{
public:
    THighlightMenu(QMenuBar* bar, const TBoardHighlight& highlight);

    // Makes the group when there is none (in front of the later types' groups and "&Help")
    // and, for a non-empty title, the entry in it unless one of that caption is there already
    // (made by a highlight painted earlier, or by the window description, whose entry keeps
    // its own handler). The entry is owned by the menu bar's owner and belongs to owner.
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
    // it belongs to, or the entry's own handler when the window description made it.
    static void Choose(QAction* entry, TBoardHighlight* sender);
    // The entry that belongs to the highlight, when there is one, goes to heir.
    void PassOn(TBoardHighlight* heir);

private:
    // The top-level items captioned with the type's group caption.
    QList<QMenu*> groups() const;
    // The first entry captioned with the title in the type's groups (whoever made it), and the
    // group holding it.
    struct Found
    {
        QMenu* group = nullptr;
        QAction* entry = nullptr;
    };
    Found captionedEntry() const;
    void createEntry(QMenu* group, TBoardHighlight* owner) const;

    QPointer<QMenuBar> m_bar;
    const TBoardHighlight& m_highlight;
    THighlightType m_type;
    QString m_title;
};
