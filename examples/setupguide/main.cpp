// A setup guide laid out in Qt Designer (SetupGuide.ui) and compiled by uic: point at a ring
// on the card to see its jumpers.
#include <QApplication>
#include <QWidget>

#include "Application.h"
#include "ui_SetupGuide.h"

int main(int argc, char** argv)
{
    QApplication app(argc, argv);
    TApplication application;
    QWidget guide;
    Ui::SetupGuide ui;
    ui.setupUi(&guide);
    guide.show();
    return app.exec();
}
