// The kx-enc8 program itself: Ctrl+C ends a read after its current line, and a port library
// that refuses access ends the program with its own message.

#include <gtest/gtest.h>

#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <array>
#include <cstdio>
#include <string>

#include "ToolProcess.h"

namespace {

TEST(CliProcess, InterruptEndsReadAfterAWholeLineWithStatusZero)
{
    const ToolProcess tool = startTool({"read", "--format", "csv", "--interval", "20"});
    ASSERT_NE(tool.out, nullptr);
    FILE* out = tool.out;
    std::string text;
    std::array<char, 4096> buffer;
    int lines = 0;
    // The header and two samples, then the interrupt.
    while (lines < 3 && std::fgets(buffer.data(), buffer.size(), out)) {
        text += buffer.data();
        ++lines;
    }
    kill(tool.pid, SIGINT);
    while (std::fgets(buffer.data(), buffer.size(), out))
        text += buffer.data();
    std::fclose(out);
    int status = 0;
    ASSERT_EQ(waitpid(tool.pid, &status, 0), tool.pid);

    ASSERT_TRUE(WIFEXITED(status)) << "killed by signal " << WTERMSIG(status);
    EXPECT_EQ(WEXITSTATUS(status), 0);
    ASSERT_FALSE(text.empty());
    EXPECT_EQ(text.back(), '\n');
    std::size_t start = text.find('\n') + 1; // past the header
    while (start < text.size()) {
        const std::size_t end = text.find('\n', start);
        const std::string row = text.substr(start, end - start);
        EXPECT_EQ(std::count(row.begin(), row.end(), ','), 16) << row;
        start = end + 1;
    }
}

#ifdef HARDWARE_LIBRARY_DIR
TEST(CliProcess, APortLibraryWithoutRightsEndsTheToolWithItsOwnLine)
{
    // The stand-in for a kernel that grants no ports, preloaded under the hardware library.
    const std::string command = std::string("exec env LD_LIBRARY_PATH=") + HARDWARE_LIBRARY_DIR +
                                " LD_PRELOAD=" + IOPERM_REFUSER + " KX_IOPERM_ALLOW= " + KX_ENC8 +
                                " flags 0 2>&1";
    FILE* pipe = popen(command.c_str(), "r");
    ASSERT_NE(pipe, nullptr);
    std::string text;
    std::array<char, 512> buffer;
    while (std::fgets(buffer.data(), buffer.size(), pipe))
        text += buffer.data();
    const int status = pclose(pipe);
    ASSERT_TRUE(WIFEXITED(status)) << text;
    EXPECT_NE(WEXITSTATUS(status), 0);
    EXPECT_EQ(text.find('\n'), text.size() - 1) << "not one line: " << text;
    EXPECT_EQ(text.find("flags"), std::string::npos) << text;
}
#endif

} // namespace
