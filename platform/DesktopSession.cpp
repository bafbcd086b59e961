#include "DesktopSession.h"

#include <sys/socket.h>
#include <sys/un.h>
#include <unistd.h>
#include <xcb/xcb.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

namespace {

// The variable in which kx-enc8-ports names the granted port window
// (tavix32/include/ports/PortWindow.h).
const char* const PortGrantVariable = "KX_ENC8_PORTS";

// What makes Qt load code from a folder it is told: the option adds the folder to the library
// paths of every plugin kind (platforms, themes, styles, image formats...).
const char* const CodePathOptions[] = {"platformpluginpath"};
const char* const CodePathVariables[] = {"QT_PLUGIN_PATH", "QT_QPA_PLATFORM_PLUGIN_PATH"};

// The popups and windows differ on Wayland; said once when the program runs there.
const char* const OnWayland =
    "this runs on Wayland, where the compositor, not the program, places the windows: "
    "popups may open away from their part of the window and stay open as the pointer "
    "leaves them (with an X display, e.g. Xwayland, they behave as designed)";

const char* variable(const char* name)
{
    const char* value = std::getenv(name);
    return value && *value ? value : nullptr;
}

// Qt takes its options with one dash or two: "-platform" and "--platform".
const char* optionName(const char* arg)
{
    if (!arg || arg[0] != '-')
        return nullptr;
    return arg[1] == '-' ? arg + 2 : arg + 1;
}

bool isOption(const char* arg, const char* name)
{
    const char* given = optionName(arg);
    return given && std::strcmp(given, name) == 0;
}

// The option, or the option=value form Qt does not read but a later Qt might.
bool namesOption(const char* arg, const char* name)
{
    const char* given = optionName(arg);
    if (!given)
        return false;
    const std::size_t n = std::strlen(name);
    return std::strncmp(given, name, n) == 0 && (given[n] == '\0' || given[n] == '=');
}

// The value of an option that takes one ("-platform xcb"), or null.
const char* optionValue(int argc, char** argv, const char* name)
{
    for (int i = 1; i + 1 < argc; ++i)
        if (isOption(argv[i], name))
            return argv[i + 1];
    return nullptr;
}

std::string printable(const char* text)
{
    std::string result = text ? text : "";
    for (char& c : result)
        if (static_cast<unsigned char>(c) < 0x20 || c == 0x7F)
            c = '?';
    return result;
}

std::string programName(int argc, char** argv)
{
    if (argc < 1 || !argv[0] || !*argv[0])
        return "kx-enc8";
    const char* slash = std::strrchr(argv[0], '/');
    return printable(slash ? slash + 1 : argv[0]);
}

bool waylandSession()
{
    // The session's own word first; without one, a Wayland display named is a Wayland session.
    if (const char* type = variable("XDG_SESSION_TYPE"))
        return std::strcmp(type, "wayland") == 0;
    return variable("WAYLAND_DISPLAY") != nullptr;
}

// Whether the X platform could start: a connection to the display, authorised, as Qt's makes it.
bool reachable(const char* display)
{
    int screen = 0;
    xcb_connection_t* connection = xcb_connect(display, &screen);
    const bool ok = xcb_connection_has_error(connection) == 0;
    xcb_disconnect(connection);
    return ok;
}

// Whether a Wayland compositor answers where Qt's Wayland platform connects: the connection
// handed over in WAYLAND_SOCKET, else the socket WAYLAND_DISPLAY names (wayland-0 when unset),
// in XDG_RUNTIME_DIR unless it is a path.
bool waylandReachable()
{
    if (variable("WAYLAND_SOCKET"))
        return true;
    const char* name = variable("WAYLAND_DISPLAY");
    if (!name)
        name = "wayland-0";
    std::string path = name;
    if (name[0] != '/') {
        const char* runtime = variable("XDG_RUNTIME_DIR");
        if (!runtime)
            return false;
        path = std::string(runtime) + "/" + name;
    }
    sockaddr_un address{};
    address.sun_family = AF_UNIX;
    if (path.size() >= sizeof address.sun_path)
        return false;
    std::memcpy(address.sun_path, path.c_str(), path.size() + 1);
    const int fd = socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
    const bool answers =
        fd >= 0 && connect(fd, reinterpret_cast<const sockaddr*>(&address), sizeof address) == 0;
    if (fd >= 0)
        close(fd);
    return answers;
}

// The one line for a program that has no display to show its window on, and its status.
int refuseWithoutDisplay(const std::string& name, const std::string& why)
{
    std::fprintf(stderr,
                 "%s: %s, so no display is reachable to show the window on. Start it in a desktop "
                 "session, over ssh with 'ssh -X', or without a screen with 'xvfb-run %s'.\n",
                 name.c_str(), why.c_str(), name.c_str());
    return EXIT_FAILURE;
}

// The command line with "-platform <platforms>" added first, where no option of the user's left
// without its value can take it for one; kept for the life of the process, as QApplication
// keeps argv.
void addPlatform(int& argc, char**& argv, const char* platforms)
{
    static char option[] = "-platform";
    static std::string value;
    static std::vector<char*> copy;
    value = platforms;
    copy.assign(argv, argv + argc);
    copy.insert(copy.begin() + (argc > 0 ? 1 : 0), {option, value.data()});
    copy.push_back(nullptr);
    argc = static_cast<int>(copy.size()) - 1;
    argv = copy.data();
}

} // namespace

int PrepareDesktopSession(int& argc, char**& argv)
{
    const std::string name = programName(argc, argv);

    if (std::getenv(PortGrantVariable)) {
        const std::string refused =
            " is refused while this program holds the card's I/O ports: Qt would load "
            "code from the folder it names; start the program without ";
        for (int i = 1; i < argc; ++i)
            for (const char* option : CodePathOptions)
                if (namesOption(argv[i], option)) {
                    std::fprintf(stderr, "%s: -%s%sit.\n", name.c_str(), option, refused.c_str());
                    return EXIT_FAILURE;
                }
        for (const char* code : CodePathVariables)
            if (variable(code)) {
                std::fprintf(stderr, "%s: %s%sit.\n", name.c_str(), code, refused.c_str());
                return EXIT_FAILURE;
            }
    }

    // The user's choice stands.
    if (variable("QT_QPA_PLATFORM") || optionValue(argc, argv, "platform"))
        return 0;

    // Qt's X platform also takes the display from its -display option.
    const char* const displayOption = optionValue(argc, argv, "display");
    const char* const display = displayOption ? displayOption : variable("DISPLAY");
    const bool xReachable = display && reachable(display);
    const std::string noX = display ? "cannot connect to the X display \"" + printable(display) +
                                          "\" named by " + (displayOption ? "-display" : "DISPLAY")
                                    : std::string("DISPLAY is not set");
    if (!waylandSession()) {
        // Outside Wayland Qt starts on X; without a display it would abort (status 134) with
        // advice to reinstall.
        if (xReachable)
            return 0;
        return refuseWithoutDisplay(name, noX);
    }
    if (xReachable) {
        addPlatform(argc, argv, "xcb;wayland");
        return 0;
    }
    // A Wayland session's variables without its compositor: under su, in a container, or after
    // the session ended.
    if (!waylandReachable()) {
        const char* wayland = variable("WAYLAND_DISPLAY");
        return refuseWithoutDisplay(name, "no Wayland compositor answers at \"" +
                                              printable(wayland ? wayland : "wayland-0") +
                                              "\" (WAYLAND_DISPLAY) and " + noX);
    }
    const std::string why = display
                                ? "cannot connect to the X display \"" + printable(display) + "\""
                                : std::string("no X display is set (DISPLAY)");
    std::fprintf(stderr, "%s: %s, so %s.\n", name.c_str(), why.c_str(), OnWayland);
    addPlatform(argc, argv, "wayland");
    return 0;
}
