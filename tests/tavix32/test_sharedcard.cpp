// The simulated card shared by a user's processes: one card across processes, a lock that
// survives a holder's death, a damaged or foreign object turned into a fresh card with one line.
// Each test keeps its card in a folder of its own.

#include <gtest/gtest.h>

#include <fcntl.h>
#include <signal.h>
#include <sys/mman.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <QTemporaryDir>
#include <algorithm>
#include <atomic>
#include <chrono>
#include <cmath>
#include <cstring>
#include <fstream>
#include <functional>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "CounterChips.h"
#include "KxEnc8Card.h"
#include "SharedCard.h"

using tavix32::SharedCard;

namespace {

SharedCard* current = nullptr;

} // namespace

// CounterChips reaches whichever card the test points it at.
extern "C" unsigned char InPortB(unsigned short Port)
{
    return current->read(Port);
}
extern "C" void OutPortB(unsigned short Port, unsigned int Value)
{
    current->write(Port, static_cast<std::uint8_t>(Value));
}
extern "C" int BeginCardTransaction()
{
    return current->begin() ? 1 : 0;
}
extern "C" void EndCardTransaction()
{
    current->end();
}

namespace {

constexpr std::uint16_t Base = kxenc8::DefaultBase;
constexpr int Channel = 3; // at rest on the demo's shafts

// The channel's preset, as the counter shows it after loading it (RLD: byte pointer reset,
// preset to counter).
std::int32_t presetThroughCounter(int channel)
{
    OutPortB(kxenc8::controlPort(Base, channel), 0x09);
    return ReadCounter(kxenc8::dataPort(Base, channel));
}

class SharedCardTest : public ::testing::Test
{
protected:
    void SetUp() override
    {
        ASSERT_TRUE(m_folder.isValid());
        m_dir = m_folder.path().toStdString();
        m_path = m_dir +
                 "/kx-enc8-card"; // where the port library looks with the folder as runtime folder
    }
    void TearDown() override { current = nullptr; }

    std::unique_ptr<SharedCard> open()
    {
        return SharedCard::openShared(m_path,
                                      [this](const std::string& line) { m_lines.push_back(line); });
    }

    // Runs `work` with a card of its own opening in a child process; true when it ended well.
    bool inChild(const std::function<void(SharedCard&)>& work)
    {
        const pid_t child = fork();
        if (child == 0) {
            auto card = SharedCard::openShared(m_path, {});
            current = card.get();
            work(*card);
            _exit(card->shared() ? 0 : 1);
        }
        int status = 0;
        return child > 0 && waitpid(child, &status, 0) == child && WIFEXITED(status) &&
               WEXITSTATUS(status) == 0;
    }

    SharedCard::Object* mapObject()
    {
        const int fd = ::open(m_path.c_str(), O_RDWR);
        void* mapped =
            mmap(nullptr, sizeof(SharedCard::Object), PROT_READ | PROT_WRITE, MAP_SHARED, fd, 0);
        close(fd);
        return mapped == MAP_FAILED ? nullptr : static_cast<SharedCard::Object*>(mapped);
    }

    // Starts the reader program on the port library's card in this test's folder (its runtime
    // folder, 0700 as the library asks): `channel` for `seconds`, the shaft at `linesPerSecond`.
    pid_t startReader(int n, int channel, double seconds, double linesPerSecond)
    {
        const pid_t child = fork();
        if (child == 0) {
            const std::string out = m_dir + "/reader" + std::to_string(n);
            const int o = ::open((out + ".out").c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
            const int e = ::open((out + ".err").c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
            dup2(o, 1);
            dup2(e, 2);
            setenv("XDG_RUNTIME_DIR", m_dir.c_str(), 1);
            unsetenv("KX_ENC8_SIMULATION");
            const std::string c = std::to_string(channel), s = std::to_string(seconds),
                              l = std::to_string(linesPerSecond);
            execl(CARD_READER, CARD_READER, c.c_str(), s.c_str(), l.c_str(), nullptr);
            _exit(127);
        }
        return child;
    }
    // Whether reader `n` said within a few seconds that it reads the card.
    bool readerReading(int n)
    {
        const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(10);
        const std::string out = m_dir + "/reader" + std::to_string(n) + ".out";
        do {
            std::ifstream file(out);
            std::string line;
            if (std::getline(file, line) && line == "reading")
                return true;
            std::this_thread::sleep_for(std::chrono::milliseconds(5));
        } while (std::chrono::steady_clock::now() < deadline);
        return false;
    }
    // The reader's exit status (-1: killed by a signal) and what it wrote.
    int waitReader(pid_t child, int n, std::string& out, std::string& err)
    {
        int status = 0;
        if (waitpid(child, &status, 0) != child)
            return -2;
        const auto text = [&](const char* kind) {
            std::ifstream file(m_dir + "/reader" + std::to_string(n) + kind);
            std::stringstream all;
            all << file.rdbuf();
            return all.str();
        };
        out = text(".out");
        err = text(".err");
        return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
    }
    // A steady shaft on `channel` and the chips counting: what the readers read.
    void steadyShaft(SharedCard& card, int channel, double linesPerSecond)
    {
        current = &card;
        InitCounterChips(Base);
        ASSERT_TRUE(card.setEncoder(channel, {linesPerSecond, 0, 1}));
    }

    QTemporaryDir m_folder; // removed with all it holds (a symbolic link itself, not what it names)
    std::string m_dir;
    std::string m_path;
    std::vector<std::string> m_lines;
};

TEST_F(SharedCardTest, ProcessesShareOneCardWhileTheyRun)
{
    auto card = open();
    ASSERT_TRUE(card->shared());
    current = card.get();
    EXPECT_EQ(presetThroughCounter(Channel), 0);

    // A preset written by another process is what this one's already open card holds.
    ASSERT_TRUE(inChild([](SharedCard&) { WritePreset(kxenc8::dataPort(Base, Channel), 0xF9F); }));
    current = card.get();
    EXPECT_EQ(presetThroughCounter(Channel), 0xF9F);

    // A reset in another process shows in this one's next read.
    ASSERT_TRUE(inChild([](SharedCard&) { ResetCounter(kxenc8::dataPort(Base, Channel)); }));
    current = card.get();
    EXPECT_EQ(ReadCounter(kxenc8::dataPort(Base, Channel)), 0);

    // So does a shaft set elsewhere, and powering the card off.
    ASSERT_TRUE(inChild([](SharedCard& c) { c.setEncoder(Channel, {-2000, 0, 1}); }));
    EXPECT_EQ(card->encoder(Channel).linesPerSecond, -2000);
    InitCounterChips(Base);
    EXPECT_NE(card->countingChannels(), 0u);
    ASSERT_TRUE(inChild([](SharedCard& c) { c.powerOff(); }));
    EXPECT_EQ(card->countingChannels(), 0u);
    EXPECT_EQ(card->encoder(Channel).linesPerSecond, 0);
    EXPECT_EQ(presetThroughCounter(Channel), 0);
    EXPECT_TRUE(m_lines.empty()) << m_lines.front();

    struct stat st
    {
    };
    ASSERT_EQ(stat(m_path.c_str(), &st), 0);
    EXPECT_EQ(st.st_mode & 07777, 0600u);
}

TEST_F(SharedCardTest, ALockWordNoLivingThreadGivesBackIsTakenOver)
{
    // Whatever the word says, the next program gets the card, and the state is what it was.
    struct Row
    {
        const char* name;
        bool childKilledHolding; // a child begins a transaction and is killed inside it
        std::uint32_t (*word)(); // else the word written
    };
    const Row rows[] = {
        {"a program killed inside a transaction", true, nullptr},
        {"a thread id no thread has", false, [] { return SharedCard::LockHolderMask; }},
        {"the id of the thread that asks, holding nothing", false,
         [] { return static_cast<std::uint32_t>(gettid()) | SharedCard::LockWaiters; }},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.name);
        auto card = open();
        current = card.get();
        WritePreset(kxenc8::dataPort(Base, Channel), 0x123);
        SharedCard::Object* object = mapObject();
        ASSERT_NE(object, nullptr);
        if (row.childKilledHolding) {
            const pid_t child = fork();
            if (child == 0) {
                auto own = SharedCard::openShared(m_path, {});
                if (own->begin())
                    raise(SIGKILL);
                _exit(0);
            }
            int status = 0;
            ASSERT_EQ(waitpid(child, &status, 0), child);
            EXPECT_TRUE(WIFSIGNALED(status)) << "the child did not begin its transaction";
            EXPECT_EQ(object->lock & SharedCard::LockHolderMask, std::uint32_t(child))
                << "the dead child's word";
        } else {
            object->lock = row.word();
        }
        munmap(object, sizeof *object);

        alarm(30); // blocked for good would end the test program here
        ASSERT_TRUE(card->begin());
        EXPECT_EQ(presetThroughCounter(Channel), 0x123)
            << "the card's state survives its holder's death";
        card->end();
        alarm(0);
        EXPECT_TRUE(m_lines.empty());
        card.reset();
        unlink(m_path.c_str());
    }
}

TEST_F(SharedCardTest, AHolderThatLivesOnIsWaitedForOnlyUpToTheBound)
{
    auto card = open();
    current = card.get();
    WritePreset(kxenc8::dataPort(Base, Channel), 0x321);
    // A living process named in the word (any of the user's processes may write it): a sleeping
    // child, which never gives the card back.
    const pid_t sleeper = fork();
    if (sleeper == 0) {
        pause();
        _exit(0);
    }
    SharedCard::Object* object = mapObject();
    ASSERT_NE(object, nullptr);
    object->lock = static_cast<std::uint32_t>(sleeper);

    alarm(30);
    EXPECT_FALSE(card->begin()) << "a transaction is refused at the bound";
    // A single access cannot be refused: at the bound it takes the card over.
    EXPECT_EQ(presetThroughCounter(Channel), 0x321);
    alarm(0);
    EXPECT_EQ(object->lock, 0u) << "given back after the access";
    munmap(object, sizeof *object);
    kill(sleeper, SIGKILL);
    waitpid(sleeper, nullptr, 0);
}

TEST(SharedCardWait, EachHolderGetsOneBoundAndTheWholeWaitFive)
{
    constexpr std::int64_t Bound = SharedCard::WaitBoundNs;
    constexpr std::int64_t Start = 1'000'000'000'000; // any moment of the monotonic clock
    struct Row
    {
        const char* name;
        std::int64_t holderSeen; // after the wait's start
        std::int64_t givesUp;    // after the wait's start
    };
    const Row rows[] = {
        {"the first holder", 0, Bound},
        {"a holder seen late in the wait, whose bound ends before the whole wait's", 3 * Bound,
         4 * Bound},
        {"a holder whose bound would reach past the whole wait", 4 * Bound + Bound / 2, 5 * Bound},
        {"a holder seen after five bounds", 6 * Bound, 5 * Bound},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.name);
        EXPECT_EQ(SharedCard::waitDeadline(Start, Start + row.holderSeen) - Start, row.givesUp);
    }
}

TEST_F(SharedCardTest, TwoProgramsReadingOneChannelSeeNoImpossibleStep)
{
    constexpr int Channel5 = 5;
    constexpr double LinesPerSecond = 2000; // 120 rpm
    auto card = open();
    steadyShaft(*card, Channel5, LinesPerSecond);
    const pid_t readers[] = {startReader(0, Channel5, 2.0, LinesPerSecond),
                             startReader(1, Channel5, 2.0, LinesPerSecond)};
    for (int n = 0; n < 2; ++n) {
        std::string out, err;
        EXPECT_EQ(waitReader(readers[n], n, out, err), 0) << err;
        long reads = 0, impossible = -1;
        const std::size_t summary = out.rfind("reads ");
        ASSERT_NE(summary, std::string::npos) << out << err;
        ASSERT_EQ(
            std::sscanf(out.c_str() + summary, "reads %ld impossible %ld", &reads, &impossible), 2)
            << out;
        EXPECT_GT(reads, 1000) << "the readers ran";
        EXPECT_EQ(impossible, 0) << "reader " << n << " of " << reads << " reads: " << out;
        EXPECT_EQ(err, "");
    }
}

TEST_F(SharedCardTest, ThreadsOfOneProgramEachReadWhole)
{
    // Two threads on one card, each through ReadCounter on a shaft turning steadily forwards: a
    // latch or a byte pointer moved by the other between a latch and its reads would show as a
    // count going back (or far ahead).
    auto card = open();
    steadyShaft(*card, 5, 20000);
    std::atomic<int> impossible{0};
    const auto reader = [&] {
        std::int32_t last = ReadCounter(kxenc8::dataPort(Base, 5));
        for (int i = 0; i < 20000; ++i) {
            const std::int32_t count = ReadCounter(kxenc8::dataPort(Base, 5));
            if (CountStep(last, count) < 0 || CountStep(last, count) > 1'000'000)
                ++impossible;
            last = count;
        }
    };
    std::thread first(reader), second(reader);
    first.join();
    second.join();
    EXPECT_EQ(impossible.load(), 0);
}

TEST_F(SharedCardTest, AFileResizedOrReplacedUnderARunningReaderKillsNothing)
{
    struct Row
    {
        const char* name;
        std::function<void(const std::string& path)> change;
        const char* line; // what the reader reports, once
    };
    const Row rows[] = {
        {"truncated to nothing", [](const std::string& p) { ASSERT_EQ(truncate(p.c_str(), 0), 0); },
         "powered on afresh"},
        {"cut inside its first page",
         [](const std::string& p) { ASSERT_EQ(truncate(p.c_str(), 100), 0); }, "powered on afresh"},
        {"grown", [](const std::string& p) { ASSERT_EQ(truncate(p.c_str(), 1 << 20), 0); },
         "resized"},
        {"replaced by another file",
         [](const std::string& p) {
             const std::string other = p + ".new";
             const int fd = ::open(other.c_str(), O_CREAT | O_WRONLY, 0600);
             ASSERT_GE(fd, 0);
             close(fd);
             ASSERT_EQ(rename(other.c_str(), p.c_str()), 0);
         },
         "replaced"},
    };
    int n = 0;
    for (const Row& row : rows) {
        SCOPED_TRACE(row.name);
        {
            auto card = open();
            steadyShaft(*card, 2, 1000);
        }
        const pid_t reader = startReader(n, 2, 1.0, 1000);
        EXPECT_TRUE(readerReading(n)) << "the reader never read";
        row.change(m_path);
        std::string out, err;
        EXPECT_EQ(waitReader(reader, n, out, err), 0) << "no signal ends it: " << err;
        EXPECT_NE(out.find("reads "), std::string::npos) << out;
        EXPECT_NE(err.find(row.line), std::string::npos) << err;
        EXPECT_EQ(std::count(err.begin(), err.end(), '\n'), 1) << err;
        struct stat st
        {
        };
        ASSERT_EQ(stat(m_path.c_str(), &st), 0);
        EXPECT_EQ(st.st_size, off_t(sizeof(SharedCard::Object))) << "its length back";
        unlink(m_path.c_str());
        ++n;
    }
}

TEST_F(SharedCardTest, ADamagedObjectOrOneOfAnotherLayoutIsPoweredOnAfreshWithOneLine)
{
    struct Row
    {
        const char* name;
        std::function<void(SharedCard::Object&)> damage;
    };
    const Row rows[] = {
        {"byte pointer past the register",
         [](auto& o) { o.payload.card.axes[5].bytePointer = 200; }},
        {"register past 24 bits", [](auto& o) { o.payload.card.axes[0].latch = 0xFFFFFFFF; }},
        {"a freeze in no direction", [](auto& o) { o.payload.card.axes[7].frozen = 9; }},
        {"a shaft turning at NaN",
         [](auto& o) { o.payload.card.encoders[2].linesPerSecond = NAN; }},
        {"a swing period of 0", [](auto& o) { o.payload.card.encoders[2].swingPeriod = 0; }},
        {"an index neither on nor off", [](auto& o) { o.payload.card.encoders[4].index = 2; }},
        {"an IDX flag stored, which follows the pin",
         [](auto& o) { o.payload.card.axes[1].flags = 0x40; }},
        {"powered on in the future", [](auto& o) { o.payload.powerOnNs = INT64_MAX; }},
        {"another layout", [](auto& o) { o.layout = SharedCard::Layout + 1; }},
        {"another size", [](auto& o) { o.size = 8; }},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.name);
        m_lines.clear();
        auto card = open();
        current = card.get();
        WritePreset(kxenc8::dataPort(Base, Channel), 0x456);
        InitCounterChips(Base);
        SharedCard::Object* object = mapObject();
        ASSERT_NE(object, nullptr);
        row.damage(*object);
        munmap(object, sizeof *object);

        EXPECT_EQ(card->countingChannels(), 0u) << "unprogrammed";
        EXPECT_EQ(presetThroughCounter(Channel), 0);
        EXPECT_EQ(card->encoder(2).swingLines, 1500) << "the demo's shafts";
        ASSERT_EQ(m_lines.size(), 1u);
        EXPECT_NE(m_lines[0].find(m_path), std::string::npos) << m_lines[0];
        card.reset();
        unlink(m_path.c_str());
    }
}

TEST_F(SharedCardTest, ANameThatIsNotTheUsersOwnCardGivesACardOfTheProcesssOwn)
{
    struct Row
    {
        const char* name;
        std::function<bool(const std::string& path)> plant; // false: cannot be set up here
        bool poweredAfresh; // the name was the user's, only its contents foreign
    };
    const auto file = [](const std::string& path, mode_t mode, const char* text) {
        const int fd = ::open(path.c_str(), O_CREAT | O_WRONLY | O_TRUNC, mode);
        const bool done =
            fd >= 0 && write(fd, text, std::strlen(text)) == ssize_t(std::strlen(text));
        close(fd);
        return done && chmod(path.c_str(), mode) == 0;
    };
    const Row rows[] = {
        {"readable by others", [&](const std::string& p) { return file(p, 0644, "x"); }, false},
        {"a symbolic link", [&](const std::string& p) { return symlink("/tmp", p.c_str()) == 0; },
         false},
        // Followed, it would pass every check of the file it names, and be cut to a card.
        {"a symbolic link to another of the user's files",
         [&](const std::string& p) {
             const std::string other = m_dir + "/linked";
             unlink(other.c_str());
             return file(other, 0600, "precious") && symlink(other.c_str(), p.c_str()) == 0;
         },
         false},
        {"a folder", [](const std::string& p) { return mkdir(p.c_str(), 0700) == 0; }, false},
        {"another user's",
         [&](const std::string& p) {
             return geteuid() == 0 && file(p, 0600, "x") && chown(p.c_str(), 65534, 65534) == 0;
         },
         false},
        {"a second name of another of the user's files",
         [&](const std::string& p) {
             const std::string other = m_dir + "/other";
             unlink(other.c_str());
             return file(other, 0600, "precious") && link(other.c_str(), p.c_str()) == 0;
         },
         false},
        {"the user's, holding something else",
         [&](const std::string& p) { return file(p, 0600, "not a card"); }, true},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.name);
        m_lines.clear();
        if (!row.plant(m_path)) {
            std::printf("skipped '%s': cannot be set up by this user\n", row.name);
            continue;
        }
        {
            auto card = open();
            current = card.get();
            EXPECT_EQ(card->shared(), row.poweredAfresh);
            WritePreset(kxenc8::dataPort(Base, Channel), 0x456);
            EXPECT_EQ(presetThroughCounter(Channel), 0x456) << "a card that works";
            ASSERT_EQ(m_lines.size(), 1u);
            EXPECT_NE(m_lines[0].find(m_path), std::string::npos) << m_lines[0];
        }
        struct stat st
        {
        };
        ASSERT_EQ(lstat(m_path.c_str(), &st), 0);
        if (!row.poweredAfresh) {
            EXPECT_NE(st.st_size, off_t(sizeof(SharedCard::Object))) << "left as it was";
        }
        if (S_ISDIR(st.st_mode))
            rmdir(m_path.c_str());
        else
            unlink(m_path.c_str());
    }
}

// Only a runtime folder that is the user's own and closed to others holds the card: in any
// other, someone else could have put a name there first.
TEST(SharedCardPath, OnlyTheUsersClosedRuntimeFolderHoldsTheCard)
{
    QTemporaryDir dir;
    ASSERT_TRUE(dir.isValid());
    const std::string folder = dir.path().toStdString();
    const std::string fallback = "/dev/shm/kx-enc8-card-" + std::to_string(geteuid());
    const char* before = std::getenv("XDG_RUNTIME_DIR");
    const std::string kept = before ? before : "";
    setenv("XDG_RUNTIME_DIR", folder.c_str(), 1);
    chmod(folder.c_str(), 0700);
    EXPECT_EQ(SharedCard::defaultPath(), folder + "/kx-enc8-card");
    for (const mode_t open : {0750, 0705, 0755}) {
        SCOPED_TRACE(open);
        chmod(folder.c_str(), open);
        EXPECT_EQ(SharedCard::defaultPath(), fallback);
    }
    chmod(folder.c_str(), 0700);
    if (geteuid() == 0 && chown(folder.c_str(), 65534, 65534) == 0) {
        EXPECT_EQ(SharedCard::defaultPath(), fallback) << "another user's folder";
        EXPECT_EQ(chown(folder.c_str(), 0, 0), 0);
    }
    if (before)
        setenv("XDG_RUNTIME_DIR", kept.c_str(), 1);
    else
        unsetenv("XDG_RUNTIME_DIR");
}

TEST_F(SharedCardTest, PrivateCardsAreIndependent)
{
    auto first = SharedCard::openPrivate({});
    auto second = SharedCard::openPrivate({});
    EXPECT_FALSE(first->shared());
    current = first.get();
    WritePreset(kxenc8::dataPort(Base, Channel), 0x777);
    EXPECT_EQ(presetThroughCounter(Channel), 0x777);
    current = second.get();
    EXPECT_EQ(presetThroughCounter(Channel), 0);
}

} // namespace
