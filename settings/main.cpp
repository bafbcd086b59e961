#include <QApplication>

#include "Application.h"
#include "DesktopSession.h"
#include "MainForm.h"
#include "MainWindowPlacement.h"

int main(int argc, char** argv)
{
    // X11 under Wayland where it can be had; Qt's options checked under a port grant.
    if (const int refused = PrepareDesktopSession(argc, argv))
        return refused;
    QApplication app(argc, argv);
    TApplication application;
    TMainForm form;
    application.SetMainForm(&form);
    // Maximised; un-maximised it is 879 x 635 with its frame, centred on the screen.
    ShowMaximizedMainWindow(form, TMainForm::RestoredOuterSize);
    return app.exec();
}
