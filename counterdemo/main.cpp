#include <QApplication>
#include <memory>

#include "Application.h"
#include "DesktopSession.h"
#include "MainUnit.h"

int main(int argc, char** argv)
{
    // X11 under Wayland where it can be had; Qt's options checked under a port grant.
    if (const int refused = PrepareDesktopSession(argc, argv))
        return refused;
    // Without the card's ports it stops here, in one line, before any window opens.
    if (const int refused = RefuseWithoutCardPorts())
        return refused;
    // Each poll repaints a few dozen small controls. On X11, handing their pixels over the
    // connection costs less than shared-memory images, whose completion events wake the
    // program once more per repaint. (An explicit setting of the variable still wins.)
    if (!qEnvironmentVariableIsSet("QT_XCB_NO_MITSHM"))
        qputenv("QT_XCB_NO_MITSHM", "1");
    QApplication app(argc, argv);
    TApplication application;
    auto form = std::make_unique<TForm1>();
    Application()->SetMainForm(form.get());
    form->Show();
    return app.exec();
}
