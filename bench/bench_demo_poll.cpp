// One polling step of the CounterDemo window on the simulated card: eight counters read and the
// counts, speeds and bars refreshed. The second benchmark also lets the window repaint what the
// step changed (edits, labels, bars and the dials that moved), which is what the program does
// ten times a second; between steps it waits one polling interval untimed, so that the
// simulated encoders move as far as they do in the running program.
#include <QApplication>
#include <QLineEdit>
#include <QPushButton>
#include <QTimer>
#include <benchmark/benchmark.h>
#include <chrono>
#include <thread>

#include "Application.h"
#include "MainUnit.h"

namespace {

void initialise(TForm1& form)
{
    form.BaseEdit->setText(QString::number(kxenc8::DefaultBase, 16));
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
        state.PauseTiming();
        std::this_thread::sleep_for(std::chrono::milliseconds(form.TheTime->interval()));
        state.ResumeTiming();
        form.TheTimeTimer(form.TheTime);
        QApplication::processEvents();
    }
}
BENCHMARK(BM_PollingStepWithRepaint)->Unit(benchmark::kMicrosecond)->Iterations(50);

} // namespace
