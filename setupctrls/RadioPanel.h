#pragma once

#include <QStringList>
#include <functional>

#include "Anchors.h"
#include "CustomPanel.h"

class TTwoJumper;

// The container of one area of the card: drawn jumpers, labels, edit and combo boxes, and the
// description lines that a popup shows in a memo below it. It never shows where a window
// places it (it starts invisible); a highlight's popup takes it in and shows it there.
// With RadioEnabled, clicking one of its jumpers installs that jumper and removes the others.
class TRadioPanel : public TCustomPanel
{
    Q_OBJECT
public:
    using TNotifyEvent = std::function<void(QObject* Sender)>;
    using TRadioPanelChangeEvent = std::function<void(QObject* Sender)>;

    // A new panel is 194 x 100, hidden, without bevel, with an empty caption.
    explicit TRadioPanel(QWidget* parent = nullptr);

    // Radio behaviour for the child jumpers (a plain stored value).
    bool RadioEnabled() const { return radioEnabled; }
    void SetRadioEnabled(bool value) { radioEnabled = value; }
    // Called after a radio pass that changed a jumper, with the clicked jumper as Sender.
    TRadioPanelChangeEvent OnRadioChange;

    // The description lines; the panel never draws them.
    const QStringList& Lines() const { return lines; }
    void SetLines(const QStringList& value) { lines = value; }

    // Height of the memo in which a popup shows Lines.
    int MemoHeight() const { return memoHeight; }
    void SetMemoHeight(int value) { memoHeight = value; }

    // Handed to the popup window that shows the panel, for its activation and deactivation.
    TNotifyEvent OnActivate;
    TNotifyEvent OnDeactivate;

    // The anchors the panel takes inside a popup. Once InPopup is set, setting them also
    // anchors the panel at once.
    TAnchors FinalAnchors() const { return finalAnchors; }
    void SetFinalAnchors(TAnchors value);

    // Set by the popup that has taken the panel in.
    bool InPopup() const { return inPopup; }
    void SetInPopup(bool value) { inPopup = value; }

    // Fired when the keyboard focus moves into the panel (the panel itself or any control in
    // it) from a control outside it, or from none, within the panel's window. Going to another
    // window and coming back to the same control is no entry.
    TNotifyEvent OnEnter;

    // The radio pass: of the direct children whose class is exactly TTwoJumper, Jumper ends
    // closed and all others open; fires OnRadioChange (Sender = Jumper) when a state changed.
    void SelectJumper(TTwoJumper* Jumper);

private:
    void focusChanged(QWidget* now);

    bool radioEnabled = false;
    QStringList lines;
    int memoHeight = 58;
    TAnchors finalAnchors = akLeft | akTop;
    bool inPopup = false;
    bool focusInside = false;
};
