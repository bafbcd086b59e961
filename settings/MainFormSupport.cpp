#include "MainForm.h"

// The setup supporter comes with its own component; until then the Help commands do nothing,
// as they do before the supporter has built its windows.
void TMainForm::createSupporter() {}
void TMainForm::FormCreate(QObject*) {}
void TMainForm::Howtousethisprogram1Click(QObject*) {}
void TMainForm::TechnicalSupport1Click(QObject*) {}
