#include "MainForm.h"

// The option panels come with the jumper widgets.
void TMainForm::createOptionPanels() {}
void TMainForm::BaseEditChange(QObject*) {}
void TMainForm::BaseEditKeyPress(QObject*, QChar&) {}
void TMainForm::BaseJumperClick(QObject*) {}
void TMainForm::IRQPanelEnter(QObject*) {}
void TMainForm::IRQBoxChange(QObject*) {}
void TMainForm::IRQJumperClick(QObject*) {}
