#include "Service.h"

#include <grp.h>
#include <signal.h>
#include <sys/resource.h>
#include <sys/signalfd.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <stdexcept>

#include "Commands.h"
#include "CounterChips.h"
#include "Peer.h"
#include "Sampler.h"
#include "Server.h"
#include "Settings.h"
#include "Systemd.h"
#include "exports/Exports.h"

#ifndef KX_SERVICE_DEFAULT_CONFIG
#define KX_SERVICE_DEFAULT_CONFIG "/etc/kx-enc8/kx-enc8d.conf"
#endif

namespace kxenc8d {

namespace {

// A step that cannot go on: one line for standard error, and the exit status.
struct Refusal : std::runtime_error
{
    using std::runtime_error::runtime_error;
};

std::string systemError(const std::string& what)
{
    return what + ": " + std::strerror(errno);
}

// Makes the socket's folder (and any missing above it) 0755, as a runtime folder others read.
void makeFolder(const std::string& path)
{
    const std::size_t slash = path.rfind('/');
    if (slash == 0 || slash == std::string::npos)
        return;
    const std::string folder = path.substr(0, slash);
    struct stat st
    {
    };
    if (stat(folder.c_str(), &st) == 0) {
        if (!S_ISDIR(st.st_mode))
            throw Refusal(folder + " is not a folder");
        return;
    }
    makeFolder(folder);
    if (mkdir(folder.c_str(), 0755) != 0 && errno != EEXIST)
        throw Refusal(systemError("cannot make " + folder));
    chmod(folder.c_str(), 0755); // whatever the umask took away
}

// Binds and listens on `path`: replaces a stale socket left by a service that died, never a live
// one and never anything that is not a socket. Mode 0660, with `group` when one is named.
int bindSocket(const std::string& path, const std::string& group)
{
    sockaddr_un address{};
    address.sun_family = AF_UNIX;
    if (path.size() >= sizeof address.sun_path)
        throw Refusal("the socket path " + path + " is longer than " +
                      std::to_string(sizeof address.sun_path - 1) + " bytes");
    std::memcpy(address.sun_path, path.c_str(), path.size() + 1);

    std::optional<gid_t> gid;
    if (!group.empty() && !(gid = groupId(group)))
        throw Refusal("no group " + group + " for the socket");

    makeFolder(path);
    const int fd = socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
    if (fd < 0)
        throw Refusal(systemError("socket"));
    struct stat st
    {
    };
    if (lstat(path.c_str(), &st) == 0) {
        if (!S_ISSOCK(st.st_mode)) {
            close(fd);
            throw Refusal(path + " exists and is not a socket; it is left as it is");
        }
        if (connect(fd, reinterpret_cast<const sockaddr*>(&address), sizeof address) == 0) {
            close(fd);
            throw Refusal("a service already listens on " + path);
        }
        unlink(path.c_str()); // nobody listens: left by a service that ended uncleanly
    }
    // The socket is made with its final mode, so no client can come in before the chmod.
    const mode_t old = umask(0117);
    const int bound = bind(fd, reinterpret_cast<const sockaddr*>(&address), sizeof address);
    umask(old);
    if (bound != 0) {
        const std::string why = systemError("cannot bind " + path);
        close(fd);
        throw Refusal(why);
    }
    if ((gid && chown(path.c_str(), static_cast<uid_t>(-1), *gid) != 0) ||
        chmod(path.c_str(), 0660) != 0) {
        const std::string why = systemError("cannot give " + path + " its group and mode");
        close(fd);
        unlink(path.c_str());
        throw Refusal(why);
    }
    if (listen(fd, SOMAXCONN) != 0) {
        const std::string why = systemError("listen");
        close(fd);
        unlink(path.c_str());
        throw Refusal(why);
    }
    return fd;
}

// SIGTERM and SIGINT as a descriptor the server's loop waits on; blocked in every thread (they
// are made after this), so no handler runs in the middle of anything.
int stopSignals()
{
    sigset_t set;
    sigemptyset(&set);
    sigaddset(&set, SIGTERM);
    sigaddset(&set, SIGINT);
    if (pthread_sigmask(SIG_BLOCK, &set, nullptr) != 0)
        throw Refusal("cannot block SIGTERM");
    const int fd = signalfd(-1, &set, SFD_CLOEXEC | SFD_NONBLOCK);
    if (fd < 0)
        throw Refusal(systemError("signalfd"));
    return fd;
}

// Room for every client the settings allow besides the service's own descriptors, as far as
// the hard limit goes; past it, new clients wait until one leaves (the server says so).
void raiseDescriptorLimit(unsigned maxClients)
{
    rlimit limit{};
    if (getrlimit(RLIMIT_NOFILE, &limit) != 0)
        return;
    const rlim_t wanted = rlim_t(maxClients) + 64;
    if (limit.rlim_cur >= wanted)
        return;
    limit.rlim_cur = limit.rlim_max == RLIM_INFINITY ? wanted : std::min(wanted, limit.rlim_max);
    setrlimit(RLIMIT_NOFILE, &limit);
}

int serve(const ServiceSettings& settings)
{
    // A client that vanishes mid-write must cost nothing but its connection.
    signal(SIGPIPE, SIG_IGN);
    const int stopFd = stopSignals();
    raiseDescriptorLimit(settings.maxClients);

    const std::uint16_t base = settings.sampler.base;
    // Before any thread is made: the real ports' permission (ioperm) belongs to the thread that
    // asked and is copied only to the threads it makes afterwards.
    if (const std::string refusal = CardPortsRefusal(base); !refusal.empty())
        throw Refusal(refusal);

    std::vector<int> listeners = inheritedListeners();
    std::string boundPath;
    if (listeners.empty()) {
        listeners.push_back(bindSocket(settings.socketPath, settings.socketGroup));
        boundPath = settings.socketPath;
    }

    Sampler sampler(settings.sampler);
    Commands commands(sampler, settings.controlGroup);
    ServerSettings serverSettings;
    serverSettings.maxClients = settings.maxClients;
    serverSettings.clientBacklog = settings.clientBacklog;
    serverSettings.controlGroup = settings.controlGroup;
    Server server(sampler, commands, listeners, stopFd, serverSettings);

    sampler.start();
    std::unique_ptr<Exports> exports =
        startExports(settings.exports, sampler, base, settings.sampler.rate);

    const std::string where = boundPath.empty() ? "the socket systemd passed" : boundPath;
    std::fprintf(stderr, "kx-enc8d: sampling the card at %s at %u Hz, serving %s\n",
                 baseText(base).c_str(), settings.sampler.rate, where.c_str());
    notifyReady("sampling the card at " + baseText(base) + " at " +
                std::to_string(settings.sampler.rate) + " Hz");

    server.run();

    notifyStopping();
    if (exports)
        exports->stop();
    exports.reset();
    sampler.stop();
    if (!boundPath.empty())
        unlink(boundPath.c_str());
    for (const int fd : listeners)
        close(fd);
    const ServiceState state = sampler.state();
    std::fprintf(stderr, "kx-enc8d: stopped; %llu samples were late\n",
                 static_cast<unsigned long long>(state.lateCount));
    return 0;
}

} // namespace

int runService(const std::vector<std::string>& args)
{
    const Invocation invocation = readInvocation(args, KX_SERVICE_DEFAULT_CONFIG);
    if (!invocation.settings) {
        std::fputs(invocation.output.c_str(), stdout);
        if (!invocation.error.empty())
            std::fprintf(stderr, "%s\n", invocation.error.c_str());
        return invocation.status;
    }
    try {
        return serve(*invocation.settings);
    } catch (const Refusal& e) {
        std::fprintf(stderr, "kx-enc8d: %s\n", e.what());
        return 1;
    } catch (const std::exception& e) {
        std::fprintf(stderr, "kx-enc8d: %s\n", e.what());
        return 1;
    }
}

} // namespace kxenc8d
