#include <QApplication>
#include <benchmark/benchmark.h>

#include "Application.h"
#include "QuietRaise.h"

// A Google Benchmark main for benchmarks of windows: brings up the application (offscreen
// unless told otherwise) before the benchmarks run.
int main(int argc, char** argv)
{
    if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM"))
        qputenv("QT_QPA_PLATFORM", "offscreen");
    QApplication app(argc, argv);
    quietenRaise();
    TApplication application;
    benchmark::Initialize(&argc, argv);
    if (benchmark::ReportUnrecognizedArguments(argc, argv))
        return 1;
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    return 0;
}
