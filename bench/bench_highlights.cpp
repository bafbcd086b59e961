// The ring images of the four highlights of Settings, rendered at their first paint: what the
// window's first showing pays for them. Also one ring alone, for the biggest of them.
#include <QApplication>
#include <benchmark/benchmark.h>

#include "Application.h"
#include "BoardHighlight.h"
#include "MainForm.h"
#include "Ring.h"

namespace {

void BM_PrepareImagesOfSettings(benchmark::State& state)
{
    TMainForm form;
    TBoardHighlight* highlights[] = {form.IRQBoardHighlight, form.IOBoardHighlight,
                                     form.InputBoardHighlight, form.BaseBoardHighlight};
    for (auto _ : state)
        for (TBoardHighlight* h : highlights)
            h->PrepareImages();
}
BENCHMARK(BM_PrepareImagesOfSettings)->Unit(benchmark::kMicrosecond);

void BM_RenderRing57x185(benchmark::State& state)
{
    QImage background(57, 185, QImage::Format_RGB32);
    background.fill(qRgb(30, 90, 40));
    for (auto _ : state) {
        QImage img = background.copy();
        RenderRing(img, 0x0000FFFF, 1.0f, true);
        benchmark::DoNotOptimize(img.constBits());
    }
}
BENCHMARK(BM_RenderRing57x185)->Unit(benchmark::kMicrosecond);

} // namespace
