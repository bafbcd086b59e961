// One polling step of the CounterDemo window on the simulated card: eight counters read and the
// counts, speeds and bars refreshed. The second benchmark also lets the window repaint what the
// step changed (labels, bars and the dials that moved), which is what the program does 10 times
// a second.
#include <QApplication>
#include <QLineEdit>
#include <QPushButton>
#include <QTimer>
#include <benchmark/benchmark.h>

#include "Application.h"
#include "MainUnit.h"

namespace {

void initialise(TForm1& form)
{
    form.BaseEdit->setText("300");
    form.InitButtonClick(form.InitButton);
}

void BM_PollingStep(benchmark::State& state)
{
    TForm1 form;
    initialise(form);
    for (auto _ : state)
        form.TheTimeTimer(form.TheTime);
}
BENCHMARK(BM_PollingStep);

void BM_PollingStepWithRepaint(benchmark::State& state)
{
    TForm1 form;
    initialise(form);
    form.Show();
    QApplication::processEvents();
    for (auto _ : state) {
        form.TheTimeTimer(form.TheTime);
        QApplication::processEvents();
    }
}
BENCHMARK(BM_PollingStepWithRepaint)->Unit(benchmark::kMicrosecond);

} // namespace

int main(int argc, char** argv)
{
    if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM"))
        qputenv("QT_QPA_PLATFORM", "offscreen");
    QApplication app(argc, argv);
    TApplication application;
    benchmark::Initialize(&argc, argv);
    if (benchmark::ReportUnrecognizedArguments(argc, argv))
        return 1;
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    return 0;
}
