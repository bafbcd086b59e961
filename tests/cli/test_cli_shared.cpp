// kx-enc8 processes on the simulated card this user's programs share, in a runtime folder of the
// test's own: what one command does, the next one (or one running meanwhile) sees.

#include <gtest/gtest.h>

#include <fcntl.h>
#include <signal.h>
#include <sys/file.h>
#include <sys/wait.h>
#include <unistd.h>

#include <QString>
#include <QStringList>
#include <QTemporaryDir>
#include <array>
#include <chrono>
#include <cstdio>
#include <fstream>
#include <sstream>
#include <string>

#include "ToolProcess.h"

namespace {

struct Result
{
    int status = -1;
    std::string out;
    std::string err;
};

class SharedCli : public ::testing::Test
{
protected:
    void SetUp() override
    {
        ASSERT_TRUE(m_folder.isValid());
        m_dir = m_folder.path().toStdString();
    }

    // The environment every command here runs in: the shared card, kept in the test's folder.
    std::string environment(const std::string& mode = "shared") const
    {
        return "env XDG_RUNTIME_DIR=" + m_dir + " KX_ENC8_SIMULATION=" + mode + " ";
    }

    Result run(const std::string& args, const std::string& mode = "shared",
               const std::string& prefix = {})
    {
        const std::string errFile = m_dir + "/stderr";
        const std::string command =
            prefix + environment(mode) + KX_ENC8 + " " + args + " 2>" + errFile;
        Result result;
        FILE* pipe = popen(command.c_str(), "r");
        if (!pipe)
            return result;
        std::array<char, 512> buffer;
        while (std::fgets(buffer.data(), buffer.size(), pipe))
            result.out += buffer.data();
        const int status = pclose(pipe);
        result.status = WIFEXITED(status) ? WEXITSTATUS(status) : -1;
        std::ifstream err(errFile);
        std::ostringstream text;
        text << err.rdbuf();
        result.err = text.str();
        return result;
    }

    QTemporaryDir m_folder;
    std::string m_dir;
};

double secondsSince(std::chrono::steady_clock::time_point start)
{
    return std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
}

// The count of the csv row's first channel.
long countOf(const QString& row)
{
    return row.split(',').value(1).toLong();
}

TEST_F(SharedCli, ASessionOfCommandsMeetsOneCard)
{
    ASSERT_EQ(run("init").status, 0);
    ASSERT_EQ(run("preset 3 F9F").status, 0);
    // Channel 3 starts turning one revolution a second: 4000 counts at x4, so past its first
    // second it would be far above F9F without the preset.
    ASSERT_EQ(run("sim 3 --rpm 60").status, 0);
    const auto turning = std::chrono::steady_clock::now();
    const Result flags = run("flags 3");
    EXPECT_EQ(flags.status, 0);
    EXPECT_NE(flags.out.find("U/D  1"), std::string::npos) << "counting up, as init enabled it:\n"
                                                           << flags.out;

    // Past the first wrap, a read shows the count inside the preset's cycle, and channel 5
    // counting since the init; no hint that the card was never programmed.
    while (secondsSince(turning) < 1.2)
        usleep(50'000);
    const Result read = run("read --count 2 --interval 100 --format csv --channels 3,5");
    ASSERT_EQ(read.status, 0) << read.err;
    EXPECT_EQ(read.err, "");
    const QStringList rows = QString::fromStdString(read.out).split('\n', Qt::SkipEmptyParts);
    ASSERT_EQ(rows.size(), 3) << read.out;
    long channel5 = 0;
    for (int row = 1; row <= 2; ++row) {
        SCOPED_TRACE(rows[row].toStdString());
        const QStringList f = rows[row].split(',');
        EXPECT_GE(f[1].toLong(), 0);
        EXPECT_LE(f[1].toLong(), 0xF9F);
        EXPECT_GT(f[3].toLong(), channel5) << "channel 5 turns forwards";
        channel5 = f[3].toLong();
    }
}

TEST_F(SharedCli, WithThePresetGivenEverySpeedAcrossTheWrapIsTheShafts)
{
    // Channel 3 at 60 rpm counts 0 to F9F, one wrap a second: without the preset, every tenth
    // 100 ms sample would show the wrap as some -540 rpm.
    ASSERT_EQ(run("init").status, 0);
    ASSERT_EQ(run("sim 3 --rpm 60").status, 0);
    ASSERT_EQ(run("preset 3 F9F").status, 0);
    ASSERT_EQ(run("reset 3").status, 0);
    const Result read = run("read --count 25 --channels 3 --preset 3=F9F --format csv");
    ASSERT_EQ(read.status, 0) << read.err;
    const QStringList rows = QString::fromStdString(read.out).split('\n', Qt::SkipEmptyParts);
    ASSERT_EQ(rows.size(), 26) << read.out;
    bool wrapped = false;
    for (int row = 1; row < rows.size(); ++row) {
        SCOPED_TRACE(rows[row].toStdString());
        EXPECT_NEAR(rows[row].split(',')[2].toDouble(), 60, 1.5);
        wrapped |= row > 1 && countOf(rows[row]) < countOf(rows[row - 1]);
    }
    EXPECT_TRUE(wrapped) << "2.5 s at one wrap a second";
}

TEST_F(SharedCli, ProbeFindsTheCardAtItsBaseOnly)
{
    // The simulated card sits at 300: at 280 every port reads FF.
    const Result found = run("probe");
    EXPECT_EQ(found.status, 0) << found.err;
    EXPECT_NE(found.out.find("card found at base 300: all four chips answer"), std::string::npos)
        << found.out;
    const Result none = run("probe --base 280");
    EXPECT_EQ(none.status, 1);
    EXPECT_NE(none.out.find("no card at base 280"), std::string::npos) << none.out;
    // A read there says so in one line, before any row.
    const Result read = run("read --base 280 --count 2 --format csv");
    EXPECT_EQ(read.status, 1);
    EXPECT_EQ(read.out, "");
    EXPECT_NE(read.err.find("No card answers at base 280"), std::string::npos) << read.err;
    EXPECT_EQ(read.err.find('\n'), read.err.size() - 1) << "one line: " << read.err;
}

TEST_F(SharedCli, AResetShowsInTheNextReadOfARunningRead)
{
    ASSERT_EQ(run("init").status, 0);
    const ToolProcess tool =
        startTool({"read", "--format", "csv", "--interval", "50", "--channels", "5"},
                  {{"XDG_RUNTIME_DIR", m_dir.c_str()}, {"KX_ENC8_SIMULATION", "shared"}});
    ASSERT_NE(tool.out, nullptr);
    FILE* out = tool.out;
    std::array<char, 512> buffer;
    long last = 0;
    bool reset = false;
    bool dropped = false;
    // Channel 5 counts 8000 a second: past 4000, reset it from another process; a later row
    // must start again from about 0. At most 200 rows (10 s).
    for (int rows = 0; rows < 200 && !dropped && std::fgets(buffer.data(), buffer.size(), out);
         ++rows) {
        const QString row = QString::fromUtf8(buffer.data()).trimmed();
        if (row.startsWith("time_ms"))
            continue;
        const long count = countOf(row);
        if (reset && count < last) {
            EXPECT_LT(count, 4000)
                << "about 0 at the reset, half a second at most since: " << row.toStdString();
            dropped = true;
        }
        last = count;
        if (!reset && count > 4000) {
            ASSERT_EQ(run("reset 5").status, 0);
            reset = true;
        }
    }
    kill(tool.pid, SIGINT);
    std::fclose(out);
    waitpid(tool.pid, nullptr, 0);
    EXPECT_TRUE(reset);
    EXPECT_TRUE(dropped) << "the running read never saw the reset";
}

TEST_F(SharedCli, SimShowsAndSetsTheShaftsUntilTheCardIsPoweredOff)
{
    const Result set = run("sim 3 --rpm -120");
    ASSERT_EQ(set.status, 0) << set.err;
    EXPECT_NE(set.out.find("-120 rpm"), std::string::npos) << set.out;
    Result show = run("sim");
    EXPECT_NE(show.out.find("kept in " + m_dir + "/kx-enc8-card"), std::string::npos) << show.out;
    EXPECT_NE(show.out.find("      3       1000  -120 rpm"), std::string::npos) << show.out;
    EXPECT_NE(show.out.find("      2       1000  swings 1.5 turns either side every 8 s"),
              std::string::npos)
        << show.out;
    EXPECT_NE(show.out.find("not programmed"), std::string::npos) << show.out;

    ASSERT_EQ(run("init").status, 0);
    EXPECT_NE(run("sim").out.find("counting on channels 0-7"), std::string::npos);
    EXPECT_EQ(run("sim reset").status, 0);
    show = run("sim 3");
    EXPECT_NE(show.out.find("      3       1000  at rest"), std::string::npos) << show.out;
    const Result read = run("read --count 1 --channels 5 --format csv");
    EXPECT_EQ(read.status, 0);
    EXPECT_NE(read.err.find("'kx-enc8 init' programs it"), std::string::npos) << read.err;
    EXPECT_EQ(read.err.find('\n'), read.err.size() - 1) << "one line: " << read.err;

    EXPECT_EQ(run("sim 3 --rpm 20000").status, 2);
    EXPECT_EQ(run("sim --rpm 5").status, 2);
    EXPECT_EQ(run("sim 3 --stop --rpm 5").status, 2);
}

TEST_F(SharedCli, SimGivesAShaftAnIndexAndNoiseKeptUntilTakenAwayOrPoweredOff)
{
    ASSERT_EQ(run("init").status, 0);
    ASSERT_EQ(run("sim 3 --rpm 60 --index").status, 0);
    Result show = run("sim 3 --noise");
    EXPECT_NE(
        show.out.find(
            "      3       1000  60 rpm, index pulse once a revolution, noisy inputs (sets E)"),
        std::string::npos)
        << show.out;
    show = run("sim 3 --rpm 30 --no-index");
    EXPECT_NE(show.out.find("      3       1000  30 rpm, noisy inputs (sets E)\n"),
              std::string::npos)
        << show.out;
    EXPECT_NE(run("flags 3").out.find("  E    1"), std::string::npos) << "the chip says so";
    EXPECT_NE(run("sim 4").out.find("      4       1000  3 rpm\n"), std::string::npos)
        << "one channel only";

    EXPECT_EQ(run("sim 3 --index --no-index").status, 2);
    EXPECT_EQ(run("sim --noise").status, 2);
    ASSERT_EQ(run("sim reset").status, 0);
    EXPECT_NE(run("sim 3").out.find("      3       1000  at rest\n"), std::string::npos);
}

TEST_F(SharedCli, PrivateModeGivesEachProcessACardOfItsOwn)
{
    ASSERT_EQ(run("init", "private").status, 0);
    const Result read = run("read --count 1 --channels 5 --format csv", "private");
    EXPECT_EQ(read.status, 0);
    EXPECT_NE(read.err.find("'kx-enc8 init' programs it"), std::string::npos) << read.err;
    EXPECT_NE(run("sim", "private").out.find("of this program's own"), std::string::npos);
    EXPECT_NE(access((m_dir + "/stderr").c_str(), F_OK), -1);
    EXPECT_EQ(access((m_dir + "/kx-enc8-card").c_str(), F_OK), -1) << "no shared card made";
}

// What the file holds now.
std::string contents(const std::string& path)
{
    std::ifstream file(path);
    std::ostringstream text;
    text << file.rdbuf();
    return text.str();
}

TEST_F(SharedCli, AFileLockAnotherProgramKeepsEndsTheWaitAtTheBoundOrAtCtrlC)
{
    ASSERT_EQ(run("sim").status, 0) << "the card made";
    const std::string card = m_dir + "/kx-enc8-card";
    // Any of the user's processes may take the file's lock and keep it: this test does.
    const int held = open(card.c_str(), O_RDWR | O_CLOEXEC);
    ASSERT_GE(held, 0);
    ASSERT_EQ(flock(held, LOCK_EX | LOCK_NB), 0);

    struct Row
    {
        const char* name;
        bool ctrlC;       // sent while the tool waits
        const char* line; // what it says, or nothing
    };
    const Row rows[] = {
        {"kept past the bound: the tool goes on, on a card of its own", false, "held for over 2 s"},
        {"Ctrl+C while it waits: the tool ends at once, as without a handler", true, nullptr},
    };
    const std::string waiting = "is locked by another of this user's programs; waiting up to 2 s";
    for (const Row& row : rows) {
        SCOPED_TRACE(row.name);
        const std::string errFile = m_dir + "/stderr";
        unlink(errFile.c_str()); // nothing of the row before
        const pid_t tool = fork();
        if (tool == 0) {
            const int err = open(errFile.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
            const int null = open("/dev/null", O_WRONLY);
            dup2(null, STDOUT_FILENO);
            dup2(err, STDERR_FILENO);
            setenv("XDG_RUNTIME_DIR", m_dir.c_str(), 1);
            setenv("KX_ENC8_SIMULATION", "shared", 1);
            execl(KX_ENC8, KX_ENC8, "sim", "0", nullptr);
            _exit(127);
        }
        ASSERT_GT(tool, 0);
        // Far past the bound: a tool still waiting then is killed and fails the row.
        const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(20);
        int status = 0;
        pid_t ended = 0;
        while ((ended = waitpid(tool, &status, WNOHANG)) == 0 &&
               std::chrono::steady_clock::now() < deadline) {
            if (row.ctrlC && contents(errFile).find(waiting) != std::string::npos)
                kill(tool, SIGINT);
            usleep(10'000);
        }
        if (ended == 0) {
            kill(tool, SIGKILL);
            waitpid(tool, &status, 0);
            ADD_FAILURE() << "still waiting after 20 s";
            continue;
        }
        // First the line that says why it waits, naming the card.
        const std::string err = contents(errFile);
        const std::size_t firstEnd = err.find('\n');
        EXPECT_NE(err.substr(0, firstEnd).find(card + " " + waiting), std::string::npos) << err;
        if (row.ctrlC) {
            EXPECT_TRUE(WIFSIGNALED(status) && WTERMSIG(status) == SIGINT) << "status " << status;
            EXPECT_EQ(firstEnd, err.size() - 1) << "nothing more: " << err;
            continue;
        }
        // Then the line that says how it ends.
        EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << "status " << status;
        const std::string last = firstEnd == std::string::npos ? "" : err.substr(firstEnd + 1);
        EXPECT_NE(last.find(card), std::string::npos) << err;
        EXPECT_NE(last.find(row.line), std::string::npos) << err;
        EXPECT_NE(last.find("card of its own"), std::string::npos) << err;
        EXPECT_EQ(last.find('\n'), last.size() - 1) << "two lines in all: " << err;
    }
    close(held);
    const Result after = run("sim");
    EXPECT_EQ(after.err, "") << "the lock given back, the card is shared again";
    EXPECT_NE(after.out.find("kept in " + card), std::string::npos) << after.out;
}

#ifdef HARDWARE_LIBRARY_DIR
TEST_F(SharedCli, SimIsRefusedInOneLineOnTheRealCardsLibrary)
{
    // The card's ports granted (a stand-in for the kernel's grant), so the library lets the tool
    // run.
    const Result sim = run("sim 3 --stop", "shared",
                           std::string("LD_LIBRARY_PATH=") + HARDWARE_LIBRARY_DIR +
                               " LD_PRELOAD=" + IOPERM_REFUSER + " KX_IOPERM_ALLOW=300-314 ");
    EXPECT_EQ(sim.status, 1);
    EXPECT_EQ(sim.out, "");
    EXPECT_EQ(sim.err.find('\n'), sim.err.size() - 1) << "one line: " << sim.err;
    EXPECT_NE(sim.err.find("simulated card"), std::string::npos) << sim.err;
}
#endif

} // namespace
