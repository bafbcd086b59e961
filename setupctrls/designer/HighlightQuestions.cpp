/*
 * Turns two signals of a highlight into message boxes while its form is being designed: a refusal
 * is only reported, whereas a panel change is offered, one question at a time, to the linked
 * siblings that show another panel. Both slots return without a message when there is no
 * application object to show it.
 */
#include "HighlightQuestions.h"

#include "Application.h"
#include "BoardHighlight.h"
#include "RadioPanel.h"

THighlightQuestions::THighlightQuestions(TBoardHighlight* highlight)
    : QObject(highlight), m_highlight(highlight)
{
    connect(highlight, &TBoardHighlight::radioPanelRefused, this, &THighlightQuestions::refused);
    connect(highlight, &TBoardHighlight::radioPanelChanged, this, &THighlightQuestions::changed);
}

void THighlightQuestions::refused(TRadioPanel* panel, TBoardHighlight* holder)
{
    TApplication* app = Application();
    if (!m_highlight->Designing() || !app)
        return;
    app->MessageBox(panel->objectName() + QStringLiteral(" has already been assigned to ") +
                        holder->objectName() + QStringLiteral("."),
                    app->Title(), MB_OK | MB_ICONERROR);
}

void THighlightQuestions::changed(TRadioPanel* panel)
{
    TApplication* app = Application();
    if (!m_highlight->Designing() || m_highlight->Loading() || !app)
        return;
    QWidget* p = m_highlight->parentWidget();
    if (!p)
        return;
    // The highlights of equal title and type on the same parent, whatever the parent is, in
    // child order: the ones the designer means to show the same panel.
    const QObjectList siblings = p->children();
    for (QObject* o : siblings) {
        if (o == m_highlight || !m_highlight->IsLinked(o, TBoardHighlight::TLinkParent::Any))
            continue;
        // The cast is unchecked and rests on IsLinked having accepted the object, so that test has
        // to stay ahead of it.
        auto* other = static_cast<TBoardHighlight*>(o);
        // A sibling that has this panel already needs no question; with a null panel this skips
        // the ones that have none.
        if (other->RadioPanel() == panel)
            continue;
        const int answer = app->MessageBox(
            m_highlight->objectName() +
                QStringLiteral("'s RadioPanel property changed. Synchronize linked component ") +
                other->objectName() + QStringLiteral("?"),
            app->Title(), MB_YESNO | MB_ICONQUESTION);
        if (answer == IDYES)
            other->LinkRadioPanel(panel);
    }
}
