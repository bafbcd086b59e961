#include "MainForm.h"

#include "BoardHighlight.h"
#include "BoardImage.h"

namespace {

TBoardHighlight* makeHighlight(TBoardImage* board, const char* name, QRect bounds,
                               THighlightType type, const QString& title)
{
    auto* h = new TBoardHighlight(board);
    h->setObjectName(QLatin1String(name));
    h->setGeometry(bounds);
    h->SetHighlightType(type);
    h->SetTitle(title);
    return h;
}

} // namespace

// The four highlights on the board picture, in the order of the window description (their
// stacking and painting order), placed on the photograph as drawn at 433 x 399.
void TMainForm::createHighlights()
{
    IRQBoardHighlight = makeHighlight(BoardImage1, "IRQBoardHighlight", QRect(32, 288, 121, 33),
                                      htSettings, QStringLiteral("&IRQ Level"));
    IOBoardHighlight = makeHighlight(BoardImage1, "IOBoardHighlight", QRect(360, 72, 57, 177),
                                     htOptions, QStringLiteral("&I/O"));
    InputBoardHighlight = makeHighlight(BoardImage1, "InputBoardHighlight", QRect(16, 72, 57, 185),
                                        htOptions, QStringLiteral("I&nput"));
    BaseBoardHighlight = makeHighlight(BoardImage1, "BaseBoardHighlight", QRect(288, 288, 97, 33),
                                       htSettings, QStringLiteral("&Base Address"));
}

// The panels are created after the highlights; their references are resolved here.
void TMainForm::linkHighlights()
{
    IRQBoardHighlight->SetRadioPanel(IRQPanel);
    IOBoardHighlight->SetRadioPanel(IOPanel);
    InputBoardHighlight->SetRadioPanel(InputPanel);
    BaseBoardHighlight->SetRadioPanel(BasePanel);
}
