// The Settings main window as the program shows it: prints its peak resident memory at the
// first paint of the card picture and exits. bench/settings_memory.sh compares it with a bare
// window showing the same photograph (bare_photo_window).
#include <QApplication>

#include "Application.h"
#include "BoardImage.h"
#include "FirstPaintProbe.h"
#include "MainForm.h"
#include "MainWindowPlacement.h"

int main(int argc, char** argv)
{
    QApplication app(argc, argv);
    TApplication application;
    std::printf("settings-before-window VmRSS %ld\n", statusKb("VmRSS:"));
    TMainForm form;
    application.SetMainForm(&form);
    std::printf("settings-window-created VmRSS %ld\n", statusKb("VmRSS:"));
    form.BoardImage1->installEventFilter(new FirstPaint("settings", &form));
    ShowMaximizedMainWindow(form, TMainForm::RestoredOuterSize);
    return app.exec();
}
