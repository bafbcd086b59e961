#pragma once

#include <QObject>

class TBoardHighlight;
class TRadioPanel;

// What a highlight asks the designer while its form is edited in Qt Designer: choosing a
// panel that an unlinked highlight shows already is refused with a message, and a panel
// chosen for one highlight of a link group is offered to the linked ones. Loading a form asks
// nothing. At run time no one asks: the highlight refuses quietly.
class THighlightQuestions : public QObject
{
    Q_OBJECT
public:
    // Asks for highlight while it is designing; owned by it.
    explicit THighlightQuestions(TBoardHighlight* highlight);

private:
    void refused(TRadioPanel* panel, TBoardHighlight* holder);
    void changed(TRadioPanel* panel);

    TBoardHighlight* m_highlight;
};
