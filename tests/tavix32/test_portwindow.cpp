// The window kx-enc8-ports names in the environment, as the port library reads it, and the
// question programs ask: a process whose port library cannot answer is limited by nothing.

#include <gtest/gtest.h>

#include "PortWindow.h"
#include "PortsRefusal.h"

#include <cstdlib>
#include <string>

namespace {

TEST(PortWindow, ReadsOnlyAWellFormedWindow)
{
    struct Case
    {
        const char* text;
        bool ok;
        unsigned first, last;
    };
    const Case cases[] = {
        {"300-314", true, 0x300, 0x314},
        {"0-FFFF", true, 0, 0xFFFF},
        {"ffeb-ffff", true, 0xFFEB, 0xFFFF},
        {"280-280", true, 0x280, 0x280},
        {"314-300", false, 0, 0}, // reversed
        {"300", false, 0, 0},
        {"300-", false, 0, 0},
        {"-314", false, 0, 0},
        {"10300-10314", false, 0, 0}, // past the I/O space
        {"300-314 ", false, 0, 0},    // trailing text
        {"0x300-0x314", false, 0, 0},
        {"", false, 0, 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.text);
        tavix32::PortWindow window;
        ASSERT_EQ(tavix32::parsePortWindow(c.text, window), c.ok);
        EXPECT_EQ(window.limited, c.ok);
        if (c.ok) {
            EXPECT_EQ(window.first, c.first);
            EXPECT_EQ(window.last, c.last);
        }
    }
}

TEST(PortWindow, ContainsWholeRangesOnly)
{
    const tavix32::PortWindow window{true, 0x300, 0x314};
    EXPECT_TRUE(window.contains(0x300, 0x15));
    EXPECT_FALSE(window.contains(0x301, 0x15));
    EXPECT_FALSE(window.contains(0x2FF, 0x15));
    EXPECT_FALSE(window.contains(0x300, 0));
    EXPECT_TRUE(tavix32::PortWindow{}.contains(0xFFEB, 0x15));
}

TEST(PortWindow, ALibraryWithoutTheQuestionLimitsNothing)
{
    // This test links no port library, like a program on a foreign libtavix32.
    EXPECT_FALSE(tavix32::grantedPortWindow().limited);
}

// The refusal names the configuration the launcher read, and only a plain absolute path of it;
// without one, the configuration this build installs.
TEST(PortWindow, TheRefusalNamesTheConfigurationTheLauncherRead)
{
    struct Case
    {
        const char* given;
        std::string named;
    };
    const Case cases[] = {
        {"/usr/local/etc/kx-enc8/ports.conf", "/usr/local/etc/kx-enc8/ports.conf"},
        {nullptr, KX_ENC8_INSTALLED_PORTS_CONFIG},
        {"etc/ports.conf", KX_ENC8_INSTALLED_PORTS_CONFIG},
        {"/etc/x\nforged line", KX_ENC8_INSTALLED_PORTS_CONFIG},
        {"/etc/\xE2\x80\xAE"
         "fnoc",
         KX_ENC8_INSTALLED_PORTS_CONFIG},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.given ? c.given : "(none)");
        if (c.given)
            setenv(tavix32::PortsConfigVariable, c.given, 1);
        else
            unsetenv(tavix32::PortsConfigVariable);
        char text[400];
        tavix32::formatOutsideWindow(text, sizeof text, {true, 0x300, 0x314}, 0x280, 0x294);
        EXPECT_EQ(
            std::string(text),
            "this process was granted only the I/O ports 300-314; the card at 280 needs "
            "280-294. Start it again with kx-enc8-ports --base 280 (the base must be listed in " +
                c.named + ").");
    }
    unsetenv(tavix32::PortsConfigVariable);
}

} // namespace
