#include "MainForm.h"

// The four highlights on the board picture come with the highlight marker.
void TMainForm::createHighlights() {}
void TMainForm::linkHighlights() {}
