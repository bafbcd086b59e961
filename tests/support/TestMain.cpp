#include <QApplication>
#include <gtest/gtest.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "Application.h"

namespace {

// CTest counts a program that skipped cases as skipped (SKIP_RETURN_CODE 77), never as passed,
// and only when nothing failed: each skipped case says why in one line. Under CI=true, where
// every case must run, a skip fails.
int skipReport(int result)
{
    const testing::UnitTest& unit = *testing::UnitTest::GetInstance();
    if (result != 0 || unit.skipped_test_count() == 0)
        return result;
    for (int s = 0; s < unit.total_test_suite_count(); ++s) {
        const testing::TestSuite& suite = *unit.GetTestSuite(s);
        for (int t = 0; t < suite.total_test_count(); ++t) {
            const testing::TestInfo& test = *suite.GetTestInfo(t);
            if (!test.result()->Skipped())
                continue;
            std::string why;
            for (int p = 0; p < test.result()->total_part_count(); ++p)
                if (test.result()->GetTestPartResult(p).skipped())
                    why = test.result()->GetTestPartResult(p).message();
            if (why.empty())
                why = "no reason given";
            for (char& c : why)
                if (c == '\n')
                    c = ' ';
            std::printf("SKIP: %s.%s: %s\n", suite.name(), test.name(), why.c_str());
        }
    }
    const char* ci = std::getenv("CI");
    if (ci && std::strcmp(ci, "true") == 0) {
        std::printf("FAIL (CI=true, where every case must run): %d case(s) skipped\n",
                    unit.skipped_test_count());
        return 1;
    }
    return 77;
}

} // namespace

int main(int argc, char** argv)
{
    // A card of the test's own unless the run says otherwise (CTest says private too): a test
    // run by hand must not reach the user's shared simulated card.
    setenv("KX_ENC8_SIMULATION", "private", 0);
    qputenv("QT_QPA_PLATFORM", qgetenv("QT_QPA_PLATFORM").isEmpty() ? QByteArray("offscreen")
                                                                    : qgetenv("QT_QPA_PLATFORM"));
    qputenv("QT_ENABLE_HIGHDPI_SCALING", "0");
    QApplication app(argc, argv);
    TApplication application;
    ::testing::InitGoogleTest(&argc, argv);
    const int result = RUN_ALL_TESTS();
    return skipReport(result);
}
