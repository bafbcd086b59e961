#include "BoardImage.h"

// The guided tour needs the highlights; until they exist it does nothing.
void TBoardImage::startTour() {}
