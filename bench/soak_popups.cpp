// Soak run: the Settings main window's four popups opened and closed through the pointer, over
// and over, with the resident memory sampled as it goes. Run by bench/soak_popups.sh, which
// builds it with the sanitizers so that the leak checker looks at every allocation at exit.
//
//   soak_popups [cycles] [warm-up cycles] [sample seconds] [both|away|done]
//                                              (defaults: 10000, 1000, 60, both)
//
// One cycle opens each popup in turn and closes it again, alternating the two ways a user
// closes one: moving the pointer away, and a click that pins it followed by its Done button.
// The resident size after the warm-up is the baseline; the run fails when a later sample (the
// last one included) is more than 1 MiB above it.
#include <QApplication>
#include <QElapsedTimer>
#include <QPushButton>
#include <QTest>
#include <QTextStream>
#include <cstdio>
#include <fstream>
#include <string>

#include "QuietRaise.h"

#include "Application.h"
#include "BoardHighlight.h"
#include "MainForm.h"
#include "PopupForm.h"

namespace {

// Resident set size in KiB, from /proc/self/status.
long residentKiB()
{
    std::ifstream status("/proc/self/status");
    std::string line;
    while (std::getline(status, line))
        if (line.rfind("VmRSS:", 0) == 0)
            return std::stol(line.substr(6));
    return -1;
}

bool shown(const TBoardHighlight* h)
{
    return h->Popup() && h->Popup()->isVisible();
}

// Opens h's popup by pointing at it and closes it again; false when the popup did not follow.
bool openAndClose(TMainForm& form, TBoardHighlight* h, bool pinThenDone)
{
    QTest::mouseMove(h);
    if (!shown(h))
        return false;
    if (pinThenDone) {
        QTest::mouseClick(h, Qt::LeftButton);
        auto* done = h->Popup()->findChild<QPushButton*>(QStringLiteral("DoneButton"));
        if (!done)
            return false;
        QTest::mouseClick(done, Qt::LeftButton);
    } else {
        // A corner of the window's client area that no highlight covers.
        QTest::mouseMove(&form, QPoint(form.width() - 5, form.height() - 5));
    }
    return !shown(h);
}

long argument(int argc, char** argv, int i, long fallback)
{
    return argc > i ? std::stol(argv[i]) : fallback;
}

} // namespace

int main(int argc, char** argv)
{
    qputenv("QT_QPA_PLATFORM", qgetenv("QT_QPA_PLATFORM").isEmpty() ? QByteArray("offscreen")
                                                                    : qgetenv("QT_QPA_PLATFORM"));
    qputenv("QT_ENABLE_HIGHDPI_SCALING", "0");
    const long cycles = argument(argc, argv, 1, 10000);
    const long warmUp = argument(argc, argv, 2, 1000);
    const long sampleSeconds = argument(argc, argv, 3, 60);
    // One way of closing alone, to tell which one a growth comes with.
    const std::string closing = argc > 4 ? argv[4] : "both";
    constexpr long limitKiB = 1024;

    quietenRaise();
    QApplication app(argc, argv);
    TApplication application;
    int failures = 0;
    long baseline = -1, highest = -1;
    {
        TMainForm form;
        form.showMaximized();
        if (!QTest::qWaitForWindowExposed(&form) ||
            !QTest::qWaitFor([&] { return form.BaseBoardHighlight->Prepared(); })) {
            std::fprintf(stderr, "soak_popups: the Settings window did not come up\n");
            return 2;
        }
        TBoardHighlight* const highlights[] = {form.IRQBoardHighlight, form.IOBoardHighlight,
                                               form.InputBoardHighlight, form.BaseBoardHighlight};
        QElapsedTimer clock;
        clock.start();
        qint64 nextSample = 0;
        for (long cycle = 1; cycle <= cycles; ++cycle) {
            for (TBoardHighlight* h : highlights)
                if (!openAndClose(form, h,
                                  closing == "done" || (closing == "both" && cycle % 2 == 0))) {
                    std::fprintf(stderr,
                                 "soak_popups: cycle %ld: the %s popup did not open and close\n",
                                 cycle, qPrintable(h->objectName()));
                    return 1;
                }
            QCoreApplication::processEvents();
            if (cycle == warmUp || (warmUp >= cycles && cycle == cycles))
                baseline = residentKiB();
            const bool last = cycle == cycles;
            if (clock.elapsed() >= nextSample || last) {
                nextSample = clock.elapsed() + sampleSeconds * 1000;
                const long rss = residentKiB();
                std::printf("%7.1f s  cycle %6ld  resident %ld KiB%s\n", clock.elapsed() / 1000.0,
                            cycle, rss, baseline < 0 ? "  (warming up)" : "");
                std::fflush(stdout);
                if (baseline >= 0) {
                    highest = std::max(highest, rss);
                    if (rss > baseline + limitKiB)
                        ++failures;
                }
            }
        }
        std::printf(
            "soak_popups: %ld cycles (%ld popups opened and closed) in %.1f s; resident after "
            "warm-up %ld KiB, highest after it %ld KiB (+%ld KiB, limit +%ld KiB)\n",
            cycles, 4 * cycles, clock.elapsed() / 1000.0, baseline, highest, highest - baseline,
            limitKiB);
    }
    if (failures) {
        std::fprintf(stderr,
                     "soak_popups: resident memory grew by more than 1 MiB after the warm-up\n");
        return 1;
    }
    return 0;
}
