#include <QApplication>
#include <QScreen>

#include "Application.h"
#include "MainForm.h"

int main(int argc, char** argv)
{
    QApplication app(argc, argv);
    TApplication application;
    TMainForm form;
    application.SetMainForm(&form);
    // Without a window manager (a bare X server) the maximised state alone would not size the
    // window, so it also starts at the size of the screen's work area.
    if (QScreen* screen = QGuiApplication::primaryScreen())
        form.setGeometry(screen->availableGeometry());
    form.showMaximized();
    return app.exec();
}
