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
#include <cmath>
#include <cstring>
#include <functional>
#include <string>
#include <vector>

#include "CounterChips.h"
#include "KxEnc8Card.h"
#include "SharedCard.h"

using tavix32::SharedCard;

namespace {

SharedCard* current = nullptr;

} // namespace

// CounterChips reaches whichever card the test points it at.
extern "C" unsigned char InPortB(unsigned short Port) { return current->read(Port); }
extern "C" void OutPortB(unsigned short Port, unsigned int Value)
{
    current->write(Port, static_cast<std::uint8_t>(Value));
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

class SharedCardTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        ASSERT_TRUE(folder.isValid());
        dir = folder.path().toStdString();
        path = dir + "/card";
    }
    void TearDown() override { current = nullptr; }

    std::unique_ptr<SharedCard> open()
    {
        return SharedCard::openShared(path, [this](const std::string& line) { lines.push_back(line); });
    }

    // Runs `work` with a card of its own opening in a child process; true when it ended well.
    bool inChild(const std::function<void(SharedCard&)>& work)
    {
        const pid_t child = fork();
        if (child == 0) {
            auto card = SharedCard::openShared(path, {});
            current = card.get();
            work(*card);
            _exit(card->shared() ? 0 : 1);
        }
        int status = 0;
        return child > 0 && waitpid(child, &status, 0) == child && WIFEXITED(status) && WEXITSTATUS(status) == 0;
    }

    SharedCard::Object* mapObject()
    {
        const int fd = ::open(path.c_str(), O_RDWR);
        void* mapped = mmap(nullptr, sizeof(SharedCard::Object), PROT_READ | PROT_WRITE, MAP_SHARED, fd, 0);
        close(fd);
        return mapped == MAP_FAILED ? nullptr : static_cast<SharedCard::Object*>(mapped);
    }

    QTemporaryDir folder; // removed with all it holds (a symbolic link itself, not what it names)
    std::string dir;
    std::string path;
    std::vector<std::string> lines;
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
    EXPECT_TRUE(lines.empty()) << lines.front();

    struct stat st{};
    ASSERT_EQ(stat(path.c_str(), &st), 0);
    EXPECT_EQ(st.st_mode & 07777, 0600u);
}

TEST_F(SharedCardTest, AProcessKilledHoldingTheLockDoesNotBlockTheNext)
{
    auto card = open();
    current = card.get();
    WritePreset(kxenc8::dataPort(Base, Channel), 0x123);

    const pid_t child = fork();
    if (child == 0) {
        SharedCard::Object* object = mapObject();
        if (object && pthread_mutex_lock(&object->lock) == 0)
            raise(SIGKILL);
        _exit(1);
    }
    int status = 0;
    ASSERT_EQ(waitpid(child, &status, 0), child);
    ASSERT_TRUE(WIFSIGNALED(status)) << "the child did not take the lock";

    // Blocked for good would end the test program here.
    alarm(30);
    EXPECT_EQ(presetThroughCounter(Channel), 0x123) << "the card's state survives its holder's death";
    alarm(0);
    EXPECT_TRUE(lines.empty());
}

TEST_F(SharedCardTest, ADamagedObjectOrOneOfAnotherLayoutIsPoweredOnAfreshWithOneLine)
{
    struct Row {
        const char* name;
        std::function<void(SharedCard::Object&)> damage;
    };
    const Row rows[] = {
        {"byte pointer past the register", [](auto& o) { o.payload.card.axes[5].bytePointer = 200; }},
        {"register past 24 bits", [](auto& o) { o.payload.card.axes[0].latch = 0xFFFFFFFF; }},
        {"a freeze in no direction", [](auto& o) { o.payload.card.axes[7].frozen = 9; }},
        {"a shaft turning at NaN", [](auto& o) { o.payload.card.encoders[2].linesPerSecond = NAN; }},
        {"a swing period of 0", [](auto& o) { o.payload.card.encoders[2].swingPeriod = 0; }},
        {"powered on in the future", [](auto& o) { o.payload.powerOnNs = INT64_MAX; }},
        {"another layout", [](auto& o) { o.layout = SharedCard::Layout + 1; }},
        {"another size", [](auto& o) { o.size = 8; }},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.name);
        lines.clear();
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
        ASSERT_EQ(lines.size(), 1u);
        EXPECT_NE(lines[0].find(path), std::string::npos) << lines[0];
        card.reset();
        unlink(path.c_str());
    }
}

TEST_F(SharedCardTest, ANameThatIsNotTheUsersOwnCardGivesACardOfTheProcesssOwn)
{
    struct Row {
        const char* name;
        std::function<bool(const std::string& path)> plant; // false: cannot be set up here
        bool poweredAfresh; // the name was the user's, only its contents foreign
    };
    const auto file = [](const std::string& path, mode_t mode, const char* text) {
        const int fd = ::open(path.c_str(), O_CREAT | O_WRONLY | O_TRUNC, mode);
        const bool done = fd >= 0 && write(fd, text, std::strlen(text)) == ssize_t(std::strlen(text));
        close(fd);
        return done && chmod(path.c_str(), mode) == 0;
    };
    const Row rows[] = {
        {"readable by others", [&](const std::string& p) { return file(p, 0644, "x"); }, false},
        {"a symbolic link", [&](const std::string& p) { return symlink("/tmp", p.c_str()) == 0; }, false},
        {"a folder", [](const std::string& p) { return mkdir(p.c_str(), 0700) == 0; }, false},
        {"another user's",
         [&](const std::string& p) { return geteuid() == 0 && file(p, 0600, "x") && chown(p.c_str(), 65534, 65534) == 0; },
         false},
        {"a second name of another of the user's files",
         [&](const std::string& p) {
             const std::string other = dir + "/other";
             unlink(other.c_str());
             return file(other, 0600, "precious") && link(other.c_str(), p.c_str()) == 0;
         },
         false},
        {"the user's, holding something else", [&](const std::string& p) { return file(p, 0600, "not a card"); }, true},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.name);
        lines.clear();
        if (!row.plant(path)) {
            std::printf("skipped '%s': cannot be set up by this user\n", row.name);
            continue;
        }
        {
            auto card = open();
            current = card.get();
            EXPECT_EQ(card->shared(), row.poweredAfresh);
            WritePreset(kxenc8::dataPort(Base, Channel), 0x456);
            EXPECT_EQ(presetThroughCounter(Channel), 0x456) << "a card that works";
            ASSERT_EQ(lines.size(), 1u);
            EXPECT_NE(lines[0].find(path), std::string::npos) << lines[0];
        }
        struct stat st{};
        ASSERT_EQ(lstat(path.c_str(), &st), 0);
        if (!row.poweredAfresh) {
            EXPECT_NE(st.st_size, off_t(sizeof(SharedCard::Object))) << "left as it was";
        }
        if (S_ISDIR(st.st_mode))
            rmdir(path.c_str());
        else
            unlink(path.c_str());
    }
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
