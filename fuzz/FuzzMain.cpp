// The libFuzzer entry of one target (KX_FUZZ_TARGET): runs its check and stops on a failure.
#include <QApplication>
#include <cstdio>
#include <cstdlib>

#include "FuzzChecks.h"

extern "C" int LLVMFuzzerInitialize(int* argc, char*** argv)
{
    // The rich-text targets lay text out: that needs an application with fonts, no display.
    qputenv("QT_QPA_PLATFORM", "offscreen");
    qputenv("QT_ENABLE_HIGHDPI_SCALING", "0");
    static QApplication app(*argc, *argv);
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size)
{
    static const FuzzCheck check = fuzzCheck(KX_FUZZ_TARGET);
    if (!check) {
        std::fprintf(stderr, "unknown fuzz target %s\n", KX_FUZZ_TARGET);
        std::abort();
    }
    const std::string failure = check(data, size);
    if (!failure.empty()) {
        std::fprintf(stderr, "%s: %s\n", KX_FUZZ_TARGET, failure.c_str());
        std::abort();
    }
    return 0;
}
