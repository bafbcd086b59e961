// The card's lock across processes and users, on the test build of the hardware library (port
// instructions behind a seam, locks in the test's staging folder, a 300 ms wait). The lock file
// is root's, so the processes of other users run through setpriv: the test needs root. They run
// the lock taker from the staging folder, which they can enter wherever the tree lies.

#include <gtest/gtest.h>

#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <array>
#include <cstdio>
#include <fstream>
#include <functional>
#include <iterator>
#include <map>
#include <sstream>
#include <string>

#include "Staging.h"

namespace {

kxtest::Stage stage("cardlock");

class StageForTheRun : public testing::Environment
{
public:
    void SetUp() override
    {
        ASSERT_EQ(stage.make(), "");
        stage.put(LOCK_TAKER);
        stage.putLibrary(SEAM_LIBRARY);
        ASSERT_EQ(stage.faults(), "");
    }
    void TearDown() override { stage.remove(); }
};
const testing::Environment* const registered =
    testing::AddGlobalTestEnvironment(new StageForTheRun);

const std::string taker = stage.at(LOCK_TAKER);
const std::string lockFile = std::string(LOCK_DIR) + "/card-300.lock";

// A process of that user, a member of the locks' group or not.
std::string asUser(int uid, bool member = true)
{
    return "/usr/bin/setpriv --reuid=" + std::to_string(uid) + " --regid=" + std::to_string(uid) +
           (member ? " --groups=" + std::to_string(LOCK_GROUP) : std::string(" --clear-groups")) +
           " --inh-caps=-all ";
}

// A command's standard output and error together, and its exit status.
std::string outputOf(const std::string& command)
{
    FILE* pipe = popen(("(" + command + ") 2>&1; echo status $?").c_str(), "r");
    std::string output;
    std::array<char, 512> buffer;
    while (pipe && std::fgets(buffer.data(), buffer.size(), pipe))
        output += buffer.data();
    if (pipe)
        pclose(pipe);
    return output;
}

// As a program started by kx-enc8-ports: the window named, so the library asks the kernel for
// nothing.
const std::string granted = "KX_ENC8_PORTS=300-314 ";

struct SharedLog
{
    std::string path = stage.path() + "/transactions.log";
    SharedLog()
    {
        std::ofstream(path).close();
        chmod(path.c_str(), 0666); // every user's process appends to it
    }
    ~SharedLog() { std::remove(path.c_str()); }
    std::string env() const { return "KX_PORT_SEAM_LOG=" + path + " "; }
    std::string text() const
    {
        std::ifstream file(path);
        return std::string(std::istreambuf_iterator<char>(file), std::istreambuf_iterator<char>());
    }
};

class CardLock : public testing::Test
{
protected:
    void SetUp() override
    {
        if (geteuid() != 0 || access("/usr/bin/setpriv", X_OK) != 0)
            GTEST_SKIP() << "needs root (the lock is root's) and setpriv";
        // Root's process makes the folder and the lock, as kx-enc8-ports does before it drops.
        ASSERT_EQ(std::system((taker + " try").c_str()), 0);
        struct stat info
        {
        };
        ASSERT_EQ(stat(lockFile.c_str(), &info), 0);
        EXPECT_EQ(info.st_uid, 0u);
        EXPECT_EQ(info.st_gid, static_cast<gid_t>(LOCK_GROUP));
        EXPECT_EQ(info.st_mode & 07777, 0440u)
            << "a user outside the group could open it and keep the card";
    }
};

TEST_F(CardLock, TwoUsersProcessesTakeTurnsAndNeverHoldTheCardTogether)
{
    SharedLog log;
    const std::string turns = " turns 300";
    const std::string command = "(" + log.env() + granted + asUser(65534) + taker + turns + " & " +
                                log.env() + granted + asUser(1) + taker + turns + " & wait)";
    ASSERT_EQ(std::system(command.c_str()), 0);

    // Replayed: a begin only while nobody holds the card, every access and the end by the holder.
    std::istringstream lines(log.text());
    std::string holder;
    std::map<std::string, int> transactions;
    int accesses = 0, switches = 0;
    std::string last;
    for (std::string line; std::getline(lines, line);) {
        std::istringstream fields(line);
        std::string pid, what;
        fields >> pid >> what;
        if (what == "begin") {
            ASSERT_EQ(holder, "") << "both held the card: " << line;
            holder = pid;
            ++transactions[pid];
            switches += !last.empty() && last != pid;
            last = pid;
        } else if (what == "end") {
            ASSERT_EQ(holder, pid) << line;
            holder.clear();
        } else {
            ASSERT_EQ(holder, pid) << "an access outside its transaction: " << line;
            ++accesses;
        }
    }
    ASSERT_EQ(transactions.size(), 2u);
    for (const auto& [pid, count] : transactions)
        EXPECT_EQ(count, 300) << pid;
    EXPECT_EQ(accesses, 2 * 300 * 4);
    EXPECT_GT(switches, 0) << "the two never took turns";
}

TEST_F(CardLock, ALockKeptPastTheWaitIsOneLineNamingTheHolder)
{
    // Nobody keeps the card for 1.5 s under a name full of terminal controls (PR_SET_NAME);
    // another user's transaction gives up after 300 ms. The holder is waited for 5 s at most.
    const std::string holdOut = stage.path() + "/hold";
    const std::string command =
        "(" + granted + asUser(65534) + taker + " hold 1500 escapes >" + holdOut +
        " & pid=$!; i=0; while ! grep -q held " + holdOut +
        " 2>/dev/null; do i=$((i+1)); [ $i -lt 500 ] || { echo 'the holder never held'; "
        "break; }; sleep 0.01; done; " +
        granted + asUser(1) + taker + " try 2>&1; echo \"status $? holder $pid\"; wait)";
    FILE* pipe = popen(command.c_str(), "r");
    ASSERT_NE(pipe, nullptr);
    std::string output;
    std::array<char, 512> buffer;
    while (std::fgets(buffer.data(), buffer.size(), pipe))
        output += buffer.data();
    pclose(pipe);
    std::remove(holdOut.c_str());

    const std::string holder = output.substr(
        output.rfind("holder ") + 7, output.find_last_not_of("\n") - output.rfind("holder ") - 6);
    EXPECT_NE(output.find("status 3"), std::string::npos) << output;
    const std::string said = output.substr(0, output.find("status "));
    EXPECT_EQ(std::count(said.begin(), said.end(), '\n'), 1) << said;
    // Kernels differ in how /proc shows such a name (some escape a few controls themselves):
    // what matters is the line around it, and that no control byte is left.
    const std::string named = "tavix32: process " + holder + " (lk";
    EXPECT_EQ(said.find(named), 0u) << said;
    EXPECT_NE(said.find(", uid 65534) has kept the card's lock " + lockFile +
                        " for more than 300 ms; the transaction was not begun.\n"),
              std::string::npos)
        << said;
    EXPECT_NE(said.find("\\x9B"), std::string::npos) << said;
    EXPECT_EQ(said.find_first_of("\x1b\x07\x9b"), std::string::npos)
        << "a control byte reached the terminal";
}

TEST_F(CardLock, ALockFileAnotherUserCouldChangeIsNotUsed)
{
    chmod(lockFile.c_str(), 0666);
    const std::string output = outputOf(granted + asUser(65534) + taker + " try");
    chmod(lockFile.c_str(), 0440);
    EXPECT_NE(output.find("the card's lock " + lockFile +
                          " is not usable: it is not a file of root's alone"),
              std::string::npos)
        << output;
    EXPECT_NE(output.find("status 3"), std::string::npos) << output;
}

// A folder another user could write is one where they could have put a lock file of their own.
TEST_F(CardLock, ALockFolderAnotherUserCouldChangeIsNotUsed)
{
    struct stat folder
    {
    };
    ASSERT_EQ(stat(LOCK_DIR, &folder), 0);
    chmod(LOCK_DIR, 0777);
    const std::string output = outputOf(granted + asUser(65534) + taker + " try");
    chmod(LOCK_DIR, folder.st_mode & 07777);
    EXPECT_NE(output.find("the card's lock " + lockFile +
                          " is not usable: its folder is not root's alone"),
              std::string::npos)
        << output;
    EXPECT_NE(output.find("status 3"), std::string::npos) << output;
}

// Only root can put a name in the lock folder, yet root's own program does not take a name
// that is not a file: through a link it would give another of root's files the lock's owner and
// mode.
TEST_F(CardLock, ALockNameThatIsNoFileIsNotUsedEvenByRoot)
{
    struct Case
    {
        const char* name;
        std::function<bool()> plant;
        const char* says;
    };
    const std::string target = stage.path() + "/roots-file";
    const std::string aside = lockFile + ".aside";
    const Case cases[] = {
        {"a link to another of root's files",
         [&] {
             std::ofstream(target) << "root's";
             return chmod(target.c_str(), 0644) == 0 &&
                    symlink(target.c_str(), lockFile.c_str()) == 0;
         },
         "it cannot be opened (Too many levels of symbolic links)"},
        {"a folder", [&] { return mkdir(lockFile.c_str(), 0755) == 0; },
         "it is not a file of root's alone"},
    };
    ASSERT_EQ(rename(lockFile.c_str(), aside.c_str()), 0);
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        if (!c.plant()) {
            ADD_FAILURE() << "cannot plant it";
            continue;
        }
        const std::string output = outputOf(granted + taker + " try");
        struct stat info
        {
        };
        const bool folder = lstat(lockFile.c_str(), &info) == 0 && S_ISDIR(info.st_mode);
        folder ? rmdir(lockFile.c_str()) : unlink(lockFile.c_str());
        EXPECT_NE(output.find("the card's lock " + lockFile + " is not usable: " + c.says),
                  std::string::npos)
            << output;
        EXPECT_NE(output.find("status 3"), std::string::npos) << output;
    }
    EXPECT_EQ(rename(aside.c_str(), lockFile.c_str()), 0);
    struct stat after
    {
    };
    ASSERT_EQ(stat(target.c_str(), &after), 0);
    EXPECT_EQ(after.st_mode & 07777, 0644u) << "the link's target was given the lock's mode";
    std::remove(target.c_str());
}

// Who can take the lock: root's processes and the group's members open it; a program the
// launcher started (root opened the lock and handed it the descriptor, as under sudo) uses that
// one; anyone else, a child of fork of such a program too, is refused in one line.
TEST_F(CardLock, OnlyTheGroupAndProgramsHandedTheLockTakeIt)
{
    struct Case
    {
        const char* name;
        std::string command;
        const char* says;
    };
    // As kx-enc8-ports does: root opens the lock, then the program runs as the user, outside the
    // group, with the descriptor.
    const std::string handed =
        "exec 5<" + lockFile + "; KX_ENC8_PORTS_LOCK=5 " + granted + asUser(65534, false) + taker;
    const Case cases[] = {
        {"a member of the group", granted + asUser(65534) + taker + " try", nullptr},
        {"a user outside the group", granted + asUser(65534, false) + taker + " try",
         "is not usable: it cannot be opened (Permission denied)"},
        {"a program handed the lock", handed + " try", nullptr},
        {"a child of fork of a program handed the lock", handed + " fork",
         "this process cannot open the card's lock " LOCK_DIR
         "/card-300.lock itself (Permission denied): it was "
         "forked from a program kx-enc8-ports handed the lock to"},
        // Its parent has not opened the lock yet: the descriptor it would share is still there.
        {"a child of fork before its parent's first transaction", handed + " fork-first",
         "this process cannot open the card's lock " LOCK_DIR
         "/card-300.lock itself (Permission denied): it was "
         "forked from a program kx-enc8-ports handed the lock to"},
        {"a handed descriptor of another file",
         "exec 5</etc/passwd; KX_ENC8_PORTS_LOCK=5 " + granted + asUser(65534, false) + taker +
             " try",
         "is not usable: it cannot be opened (Permission denied)"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const std::string output = outputOf(c.command);
        if (!c.says) {
            EXPECT_EQ(output, "status 0\n");
            continue;
        }
        EXPECT_NE(output.find("status 3\n"), std::string::npos) << output;
        EXPECT_EQ(std::count(output.begin(), output.end(), '\n'), 2) << output;
        EXPECT_NE(output.find(c.says), std::string::npos) << output;
    }
}

} // namespace
