#include "BoardImage.h"

#include "BoardHighlight.h"

// The guided tour: what the pointer would do on the first highlight - enter, click, leave -
// so its popup opens and stays pinned although the pointer never touched it.
void TBoardImage::startTour()
{
    if (!m_first)
        return;
    m_first->PointerEntered();
    m_first->Click();
    m_first->PointerLeft();
}
