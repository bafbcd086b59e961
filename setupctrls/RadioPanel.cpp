#include "RadioPanel.h"

#include <QApplication>

#include "Accessible.h"
#include "Application.h"
#include "Components.h"
#include "TwoJumper.h"

TRadioPanel::TRadioPanel(QWidget* parent) : TCustomPanel(parent)
{
    installSetupCtrlsAccessibility();
    resize(194, 100);
    setVisible(false);
    SetBevelOuter(bvNone);
    // Not in the Tab order, not focused by a click, yet the popup focuses it from code so that
    // OnEnter runs.
    setFocusPolicy(Qt::NoFocus);
    connect(qApp, &QApplication::focusChanged, this,
            guarded(this, [this](QWidget*, QWidget* now) { focusChanged(now); }));
}

void TRadioPanel::SetFinalAnchors(TAnchors value)
{
    m_finalAnchors = value;
    if (m_inPopup)
        SetAnchors(this, value);
}

void TRadioPanel::focusChanged(QWidget* now)
{
    // Focus going to another window (or none) leaves the panel's own window focus where it
    // was; only a move inside the panel's window enters or leaves the panel.
    if (!now || now->window() != window())
        return;
    const bool inside = now == this || isAncestorOf(now);
    const bool entered = inside && !m_focusInside;
    m_focusInside = inside;
    if (entered && OnEnter)
        OnEnter(this);
}

void TRadioPanel::SelectJumper(TTwoJumper* Jumper)
{
    bool changed = false;
    for (QObject* child : children()) {
        TTwoJumper* jumper = ExactlyOf<TTwoJumper>(child);
        if (!jumper)
            continue;
        const bool target = jumper == Jumper;
        if (jumper->Closed() != target)
            changed = true;
        jumper->SetClosed(target);
    }
    if (changed && OnRadioChange)
        OnRadioChange(Jumper);
}
