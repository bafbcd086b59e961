// The programs' start-up: the platform chosen for the session, and Qt's options under a port
// grant. A reachable X display under Wayland is the session test's (tests/desktop), which runs
// the programs in a real one.

#include <gtest/gtest.h>

#include <signal.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <optional>
#include <string>
#include <vector>

#include "DesktopSession.h"

namespace {

// The position in this list matters: the fixture stores the saved values in the same order and
// restores them by index.
const char* const Variables[] = {
    "KX_ENC8_PORTS",   "QT_PLUGIN_PATH",   "QT_QPA_PLATFORM_PLUGIN_PATH",
    "QT_QPA_PLATFORM", "XDG_SESSION_TYPE", "WAYLAND_DISPLAY",
    "WAYLAND_SOCKET",  "DISPLAY",          "XDG_RUNTIME_DIR"};
// No X server listens there.
const char* const NoDisplay = ":9999";

// A compositor's socket, wayland-0, that takes connections (and says nothing), in a folder of its
// own, /tmp/kx-compositor-<pid>-XXXXXX, removed with it. Not in the test's runtime folder in the
// build tree: a socket's path must fit in sockaddr_un, and a clone may lie deeper than that
// allows. Folders a killed run left (their pid gone) are removed first.
class Compositor
{
public:
    // A failing step leaves m_socket empty, which listening() reports, so a test must ask before
    // it relies on the socket. The members are filled step by step, and the destructor undoes just
    // what they record.
    Compositor()
    {
        removeLeftovers();
        std::string name = "/tmp/kx-compositor-" + std::to_string(getpid()) + "-XXXXXX";
        // mkdtemp writes the final name over the X characters in place, so it needs the string's
        // own writable buffer.
        if (!mkdtemp(name.data()))
            return;
        m_folder = name;
        const std::string path = m_folder + "/wayland-0";
        sockaddr_un address{};
        address.sun_family = AF_UNIX;
        // The path must be shorter than the field, not equal to it, because the copy below
        // includes the terminating zero.
        if (path.size() >= sizeof address.sun_path)
            return;
        std::memcpy(address.sun_path, path.c_str(), path.size() + 1);
        m_fd = socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
        // Nothing here calls accept. The kernel completes a client's connect while the queue of 16
        // has room, which is enough to look like a compositor that answers.
        if (m_fd >= 0 &&
            bind(m_fd, reinterpret_cast<const sockaddr*>(&address), sizeof address) == 0 &&
            listen(m_fd, 16) == 0)
            m_socket = path;
    }
    ~Compositor()
    {
        if (m_fd >= 0)
            close(m_fd);
        // The socket file goes before the folder, since rmdir removes only an empty one.
        if (!m_socket.empty())
            unlink(m_socket.c_str());
        if (!m_folder.empty())
            rmdir(m_folder.c_str());
    }
    // A copy would close the same descriptor and remove the same folder a second time.
    Compositor(const Compositor&) = delete;
    Compositor& operator=(const Compositor&) = delete;

    const std::string& folder() const { return m_folder; }
    bool listening() const { return !m_socket.empty(); }

private:
    static void removeLeftovers()
    {
        const std::string prefix = "kx-compositor-";
        std::error_code error;
        // With the error code, a /tmp that cannot be opened gives an empty loop instead of an
        // exception.
        for (const auto& entry : std::filesystem::directory_iterator("/tmp", error)) {
            const std::string name = entry.path().filename().string();
            if (name.compare(0, prefix.size(), prefix) != 0)
                continue;
            // Only this test's own names: the pid, then a dash.
            char* end = nullptr;
            // For kx-compositor-1234-abcdef this reads 1234 and leaves end at the dash. A name
            // without digits there gives 0 and is passed over below.
            const auto pid =
                static_cast<pid_t>(std::strtol(name.c_str() + prefix.size(), &end, 10));
            // Signal 0 delivers nothing and only asks whether the process exists. Only ESRCH means
            // it is gone; EPERM means it lives under another user, so its folder stays.
            if (pid <= 0 || *end != '-' || kill(pid, 0) == 0 || errno != ESRCH)
                continue;
            // Ours alone, and only what this class makes there: no recursive removal of a
            // folder in /tmp that someone else may have planted or may change meanwhile.
            struct stat info
            {
            };
            const std::string folder = entry.path().string();
            // lstat looks at the entry itself, so a symbolic link is not taken for the folder it
            // points to.
            if (lstat(folder.c_str(), &info) != 0 || !S_ISDIR(info.st_mode) ||
                info.st_uid != geteuid())
                continue;
            unlink((folder + "/wayland-0").c_str());
            // Fails, and leaves the folder alone, if it holds anything besides the socket.
            rmdir(folder.c_str());
        }
    }

    std::string m_folder;
    std::string m_socket;
    int m_fd = -1;
};

struct Outcome
{
    // Neither 0 nor EXIT_FAILURE, so an outcome that was never filled in matches no expectation.
    int status = -1;
    std::vector<std::string> args; // argv[1..] as QApplication would get it
    std::string err;
};

// Runs the start-up function inside the test process. The environment belongs to the whole
// process, so it is saved before each test and put back after it. SetUp runs once per test and not
// per table entry, so loops over cases call reset() themselves, and before set(), which only adds
// or overwrites.
class DesktopSession : public ::testing::Test
{
protected:
    // Each case starts from an environment without any of the variables the start-up reads.
    void SetUp() override
    {
        for (const char* name : Variables) {
            const char* value = std::getenv(name);
            // The text is copied because getenv's pointer may not outlive a change to the
            // environment. An empty optional keeps an unset variable apart from one set to
            // nothing.
            m_saved.push_back(value ? std::optional<std::string>(value) : std::nullopt);
        }
        reset();
    }
    static void reset()
    {
        for (const char* name : Variables)
            unsetenv(name);
    }
    void TearDown() override
    {
        for (std::size_t i = 0; i < m_saved.size(); ++i) {
            if (m_saved[i])
                setenv(Variables[i], m_saved[i]->c_str(), 1);
            else
                unsetenv(Variables[i]);
        }
    }

    static void set(const std::vector<std::pair<const char*, const char*>>& variables)
    {
        for (const auto& [name, value] : variables)
            setenv(name, value, 1);
    }

    // Builds an argument list as main would get it, calls the start-up and collects its status,
    // its error text and the arguments it leaves. The arguments are read back through argc and
    // given, because the call may change both: under Wayland the list comes back two entries
    // longer.
    static Outcome prepare(std::vector<std::string> args)
    {
        args.insert(args.begin(), "/usr/bin/kx-enc8-counterdemo");
        // These pointers lead into the strings of args, which must therefore stay unchanged until
        // the results are read.
        std::vector<char*> argv;
        for (std::string& a : args)
            argv.push_back(a.data());
        argv.push_back(nullptr);
        int argc = static_cast<int>(args.size());
        char** given = argv.data();
        Outcome outcome;
        // Capturing starts right before the call and must be ended right after it, since gtest
        // allows one stderr capture at a time.
        testing::internal::CaptureStderr();
        outcome.status = PrepareDesktopSession(argc, given);
        outcome.err = testing::internal::GetCapturedStderr();
        // Whatever the call did to the list, it must still end in a null pointer and begin with
        // the program's name, as QApplication expects.
        EXPECT_EQ(given[argc], nullptr);
        EXPECT_STREQ(given[0], "/usr/bin/kx-enc8-counterdemo");
        for (int i = 1; i < argc; ++i)
            outcome.args.emplace_back(given[i]);
        return outcome;
    }

    std::vector<std::optional<std::string>> m_saved;
};

using Args = std::vector<std::string>;
using Variables_ = std::vector<std::pair<const char*, const char*>>;

// True when the first newline is also the last character: "a\n" passes, "a\nb\n" and "a" do not.
// The check for empty text is needed because size() - 1 would wrap round to npos, which is also
// what find returns there.
bool oneLine(const std::string& text)
{
    return !text.empty() && text.find('\n') == text.size() - 1;
}

TEST_F(DesktopSession, UnderAGrantWhatLoadsCodeFromAFolderIsRefusedInOneLine)
{
    struct Case
    {
        Args args;
        Variables_ variables;
        const char* named;
    };
    // The option is recognised with one dash or two, with its value after "=", and even behind
    // "--", and the message uses the single-dash spelling each time. An accompanying -platform
    // does not lift the refusal.
    const Case cases[] = {
        {{"-platformpluginpath", "/tmp/x", "-platform", "x"}, {}, "-platformpluginpath"},
        {{"--platformpluginpath", "/tmp/x"}, {}, "-platformpluginpath"},
        {{"-platformpluginpath=/tmp/x"}, {}, "-platformpluginpath"},
        {{"-platform", "xcb", "--", "-platformpluginpath", "/tmp/x"}, {}, "-platformpluginpath"},
        {{}, {{"QT_PLUGIN_PATH", "/tmp/x"}}, "QT_PLUGIN_PATH"},
        {{"-platform", "xcb"},
         {{"QT_QPA_PLATFORM_PLUGIN_PATH", "/tmp/x"}},
         "QT_QPA_PLATFORM_PLUGIN_PATH"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.named);
        reset();
        set({{"KX_ENC8_PORTS", "300-314"}});
        set(c.variables);
        const Outcome outcome = prepare(c.args);
        EXPECT_EQ(outcome.status, EXIT_FAILURE);
        EXPECT_TRUE(oneLine(outcome.err)) << outcome.err;
        // rfind with position 0 can match only at the start, so this is a test for the message's
        // beginning.
        EXPECT_EQ(
            outcome.err.rfind(std::string("kx-enc8-counterdemo: ") + c.named + " is refused", 0),
            0u)
            << outcome.err;
        EXPECT_NE(outcome.err.find("I/O ports"), std::string::npos) << outcome.err;
    }
}

TEST_F(DesktopSession, QtsOptionsThatNameAPluginByKeyOrAFileToReadPassUnderAGrant)
{
    // No display variable is set here, yet the run succeeds silently, because -platform already
    // settles the platform. The list must come back complete and in the same order.
    const Args harmless = {"-platform",    "offscreen",     "-platformtheme",   "gtk3",
                           "-plugin",      "evdevtouch",    "-style",           "fusion",
                           "-stylesheet",  "/tmp/look.qss", "-qwindowgeometry", "400x300",
                           "-qwindowicon", "/tmp/i.png"};
    set({{"KX_ENC8_PORTS", "300-314"}});
    const Outcome outcome = prepare(harmless);
    EXPECT_EQ(outcome.status, 0);
    EXPECT_EQ(outcome.err, "");
    EXPECT_EQ(outcome.args, harmless);
}

TEST_F(DesktopSession, WithoutAGrantThePluginPathIsTheUsersOwnBusiness)
{
    set({{"QT_PLUGIN_PATH", "/tmp/x"}});
    // The same variable and option are refused under a grant; here SetUp has cleared
    // KX_ENC8_PORTS. Naming a platform keeps the missing display from ending the run.
    const Outcome outcome = prepare({"-platformpluginpath", "/tmp/x", "-platform", "x"});
    EXPECT_EQ(outcome.status, 0);
    EXPECT_EQ(outcome.err, "");
    EXPECT_EQ(outcome.args, (Args{"-platformpluginpath", "/tmp/x", "-platform", "x"}));
}

TEST_F(DesktopSession, TheUsersChoiceOfPlatformIsLeftAsItIsWhateverTheDisplay)
{
    struct Case
    {
        const char* what;
        Args args;
        Variables_ variables;
    };
    // Some of these environments have no display that answers, so a start-up that looked for one
    // in spite of the user's choice would fail or print something.
    const Case cases[] = {
        {"QT_QPA_PLATFORM without any display", {}, {{"QT_QPA_PLATFORM", "offscreen"}}},
        {"-platform in an X11 session whose display does not answer",
         {"-platform", "vnc"},
         {{"XDG_SESSION_TYPE", "x11"}, {"DISPLAY", NoDisplay}}},
        {"QT_QPA_PLATFORM in Wayland",
         {},
         {{"XDG_SESSION_TYPE", "wayland"}, {"QT_QPA_PLATFORM", "xcb"}}},
        {"-platform in Wayland", {"-platform", "offscreen"}, {{"WAYLAND_DISPLAY", "wayland-0"}}},
        {"--platform in Wayland", {"--platform", "wayland"}, {{"XDG_SESSION_TYPE", "wayland"}}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        reset();
        set(c.variables);
        const Outcome outcome = prepare(c.args);
        EXPECT_EQ(outcome.status, 0);
        EXPECT_EQ(outcome.err, "");
        EXPECT_EQ(outcome.args, c.args);
    }
}

TEST_F(DesktopSession, WithoutADisplayItCanReachItEndsInOneLineSayingHowToGetOne)
{
    struct Case
    {
        const char* what;
        Args args;
        Variables_ variables;
        const char* cause;
    };
    // The causes show which source is believed. Session type x11 outweighs a set WAYLAND_DISPLAY,
    // so Wayland is not mentioned there, while WAYLAND_DISPLAY without a session type is enough to
    // try Wayland. When both ways fail, both reasons are given. The last case uses two display
    // numbers, 9999 and 9998, to tell the option from the variable.
    const Case cases[] = {
        {"no session at all", {}, {}, "DISPLAY is not set"},
        {"an X11 session whose display does not answer",
         {},
         {{"XDG_SESSION_TYPE", "x11"}, {"WAYLAND_DISPLAY", "wayland-0"}, {"DISPLAY", NoDisplay}},
         "cannot connect to the X display \":9999\" named by DISPLAY"},
        {"a text console with a display that does not answer",
         {},
         {{"XDG_SESSION_TYPE", "tty"}, {"DISPLAY", NoDisplay}},
         "cannot connect to the X display \":9999\" named by DISPLAY"},
        {"a display that is no display's name",
         {},
         {{"DISPLAY", "not a display"}},
         "cannot connect to the X display \"not a display\""},
        {"a Wayland session whose compositor is gone",
         {},
         {{"XDG_SESSION_TYPE", "wayland"},
          {"WAYLAND_DISPLAY", "wayland-0"},
          {"XDG_RUNTIME_DIR", "/nonexistent"}},
         "no Wayland compositor answers at \"wayland-0\" (WAYLAND_DISPLAY) and DISPLAY is not set"},
        {"a Wayland session without a runtime folder, and an X display that does not answer",
         {},
         {{"WAYLAND_DISPLAY", "wayland-1"}, {"DISPLAY", NoDisplay}},
         "no Wayland compositor answers at \"wayland-1\" (WAYLAND_DISPLAY) and cannot connect to "
         "the X display \":9999\" named by DISPLAY"},
        {"-display, which Qt takes before DISPLAY",
         {"-display", NoDisplay},
         {{"DISPLAY", ":9998"}},
         "cannot connect to the X display \":9999\" named by -display"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        reset();
        set(c.variables);
        const Outcome outcome = prepare(c.args);
        EXPECT_EQ(outcome.status, EXIT_FAILURE);
        EXPECT_TRUE(oneLine(outcome.err)) << outcome.err;
        EXPECT_EQ(outcome.err.rfind(std::string("kx-enc8-counterdemo: ") + c.cause, 0), 0u)
            << outcome.err;
        // Each piece of advice must be in the same single line as the cause, since oneLine has
        // already ruled out a second one.
        for (const char* advice : {"no display is reachable to show the window on", "ssh -X",
                                   "xvfb-run kx-enc8-counterdemo"})
            EXPECT_NE(outcome.err.find(advice), std::string::npos)
                << advice << " in " << outcome.err;
    }
}

TEST_F(DesktopSession, WaylandWithoutAnXDisplayRunsOnWaylandAndSaysWhatDiffersOnce)
{
    // Has to outlive the loop: its destructor removes the socket every case connects to.
    const Compositor compositor;
    // Stops here if the socket could not be set up, so that this is not mistaken for a wrong
    // choice of platform.
    ASSERT_TRUE(compositor.listening());
    struct Case
    {
        const char* what;
        Args args;
        Variables_ variables;
        const char* cause;
    };
    // The last two cases leave WAYLAND_DISPLAY unset and rely on wayland-0, the name Wayland
    // clients use by default and the name of the compositor's socket.
    const Case cases[] = {
        {"no DISPLAY",
         {},
         {{"XDG_SESSION_TYPE", "wayland"}, {"WAYLAND_DISPLAY", "wayland-0"}},
         "no X display is set"},
        {"an unreachable DISPLAY, the session known by its display only",
         {"file.txt"},
         {{"WAYLAND_DISPLAY", "wayland-0"}, {"DISPLAY", NoDisplay}},
         "cannot connect to the X display \":9999\""},
        {"an unreachable -display",
         {"-display", NoDisplay},
         {{"XDG_SESSION_TYPE", "wayland"}},
         "cannot connect to the X display \":9999\""},
        {"a last option without its value",
         {"-qwindowtitle"},
         {{"XDG_SESSION_TYPE", "wayland"}},
         "no X display is set"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        reset();
        set(c.variables);
        set({{"XDG_RUNTIME_DIR", compositor.folder().c_str()}});
        const Outcome outcome = prepare(c.args);
        EXPECT_EQ(outcome.status, 0);
        Args expected = c.args;
        // The added pair stands in front of the user's arguments. Behind a last -qwindowtitle
        // without its value, "-platform" would be taken as the title.
        expected.insert(expected.begin(), {"-platform", "wayland"});
        EXPECT_EQ(outcome.args, expected);
        EXPECT_TRUE(oneLine(outcome.err)) << outcome.err;
        EXPECT_EQ(outcome.err.rfind(std::string("kx-enc8-counterdemo: ") + c.cause, 0), 0u)
            << outcome.err;
        EXPECT_NE(outcome.err.find("the compositor, not the program, places the windows"),
                  std::string::npos);
    }
}

} // namespace
