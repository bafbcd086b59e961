// kx-enc8d measured on the simulated card. Reports figures; passes or fails nothing.
//
//   bench_service sampler [--seconds N] [--rate HZ] [--fifo]
//       The sampler alone (in this process): samples taken, late ones, and the lateness median,
//       p99 and maximum. --fifo asks for SCHED_FIFO (where allowed).
//   bench_service fanout [--seconds N] [--rate HZ]
//       kx-enc8d as a process of its own with 0, 1, 10 and 100 clients watching every sample,
//       each batch 1 and 10: the service's processor time per sample and per client-sample.
//   bench_service roundtrip [--count N]
//       One `read` through the socket against one ReadCounters in this process.
//   bench_service exports [--seconds N] [--rate HZ]
//       The sampler (in this process) with both exports off, then on: Modbus on loopback with
//       10 clients reading all registers at 100 Hz each, and MQTT at 10 Hz into a mosquitto the
//       bench starts on loopback (and stops). Samples taken, late ones, lateness median, p99 and
//       maximum of each run.
//
// --seconds defaults to 60 for the sampler and each exports run, and 10 for each fan-out run.

#include <arpa/inet.h>
#include <fcntl.h>
#include <modbus.h>
#include <netinet/in.h>
#include <poll.h>
#include <sched.h>
#include <signal.h>
#include <sys/epoll.h>
#include <sys/prctl.h>
#include <sys/socket.h>
#include <sys/un.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <functional>
#include <memory>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "CounterChips.h"
#include "Exports.h"
#include "Sampler.h"

namespace {

using Clock = std::chrono::steady_clock;

// The command line as read by main. A negative `seconds` means that none was given; each mode then
// puts in its own default.
struct Options
{
    std::string mode;
    double seconds = -1;
    unsigned rate = 1000;
    bool fifo = false;
    int count = 2000;
};

double percentile(std::vector<double> v, double p)
{
    if (v.empty())
        return 0;
    std::sort(v.begin(), v.end());
    const std::size_t i =
        std::min(v.size() - 1, static_cast<std::size_t>(p * (v.size() - 1) + 0.5));
    return v[i];
}

// Collects the lateness of each slot through the onSchedule callback and prints the figures after
// the sampler has been stopped, when the callback no longer adds to the vector.
int runSampler(const Options& o)
{
    const double seconds = o.seconds > 0 ? o.seconds : 60;
    // Linux may delay an ordinary thread's timers by its slack, 50 us by default, which would
    // drown the lateness measured here. A new thread inherits the slack of the one that creates
    // it, so this has to come before start().
    prctl(PR_SET_TIMERSLACK, 1UL, 0, 0, 0);
    kxenc8d::SamplerSettings settings;
    settings.rate = o.rate;
    kxenc8d::Sampler sampler(settings);
    std::vector<double> latenessUs;
    // For 60 s at 1000 Hz this is 60,016 entries. The callback then has no vector to regrow during
    // the run, which would itself make samples late.
    latenessUs.reserve(static_cast<std::size_t>(seconds * o.rate) + 16);
    std::uint64_t missed = 0;
    sampler.onSchedule = [&](std::int64_t ns, bool wasMissed) {
        if (wasMissed)
            ++missed;
        else
            latenessUs.push_back(ns / 1000.0);
    };
    const char* policy = "SCHED_OTHER";
    if (o.fifo) {
        // Before the sampler's thread is made: it inherits the policy.
        sched_param p{};
        p.sched_priority = 10;
        // A refusal, usual without the privilege for real-time scheduling, does not end the run:
        // it goes on under the ordinary policy, and the printed line says so.
        if (sched_setscheduler(0, SCHED_FIFO, &p) == 0)
            policy = "SCHED_FIFO";
        else
            policy = "SCHED_OTHER (SCHED_FIFO refused)";
    }
    sampler.start();
    std::this_thread::sleep_for(std::chrono::duration<double>(seconds));
    sampler.stop();
    const kxenc8d::ServiceState state = sampler.state();
    std::printf("sampler: %u Hz for %.0f s, %s, timer slack 1 ns\n", o.rate, seconds, policy);
    // "samples taken" counts the callbacks that were not missed slots, while "late" is the
    // sampler's own count from its state.
    std::printf("  samples taken %zu, late %llu (missed slots seen %llu)\n", latenessUs.size(),
                static_cast<unsigned long long>(state.lateCount),
                static_cast<unsigned long long>(missed));
    std::printf("  lateness median %.1f us, p99 %.1f us, max %.1f us\n",
                percentile(latenessUs, 0.5), percentile(latenessUs, 0.99),
                percentile(latenessUs, 1.0));
    return 0;
}

// One run of the sampler in this process; `during` runs beside it for the whole run.
struct Lateness
{
    std::vector<double> us;
    std::uint64_t late = 0;
};

// Starts the sampler, then calls `before` once on this thread, and only then sleeps for `seconds`;
// so `before` must return, and the time it takes comes on top of the run. The callback writes to
// the local `out` by reference: the sampler is stopped before `out` is returned, and it must not
// be started again with this callback.
Lateness sampleWhile(unsigned rate, double seconds, const std::function<void()>& before,
                     kxenc8d::Sampler& sampler)
{
    Lateness out;
    out.us.reserve(static_cast<std::size_t>(seconds * rate) + 16);
    sampler.onSchedule = [&](std::int64_t ns, bool missed) {
        if (!missed)
            out.us.push_back(ns / 1000.0);
    };
    sampler.start();
    before();
    std::this_thread::sleep_for(std::chrono::duration<double>(seconds));
    out.late = sampler.state().lateCount;
    sampler.stop();
    return out;
}

// Binds to port 0, so that the system picks a free port, reads the number back and closes the
// socket to leave the port to the server that is to listen there. Returns the port in host byte
// order, or -1 if bind or getsockname failed.
int freeLoopbackPort()
{
    const int fd = socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    sockaddr_in a{};
    a.sin_family = AF_INET;
    a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    socklen_t length = sizeof a;
    int port = -1;
    if (bind(fd, reinterpret_cast<sockaddr*>(&a), sizeof a) == 0 &&
        getsockname(fd, reinterpret_cast<sockaddr*>(&a), &length) == 0)
        port = ntohs(a.sin_port);
    close(fd);
    return port;
}

// Tries one connection and drops it at once. On loopback a port without a listener refuses
// immediately, so callers can use this in a polling loop.
bool acceptsOnLoopback(int port)
{
    const int fd = socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    sockaddr_in a{};
    a.sin_family = AF_INET;
    a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    a.sin_port = htons(static_cast<std::uint16_t>(port));
    const bool ok = connect(fd, reinterpret_cast<sockaddr*>(&a), sizeof a) == 0;
    close(fd);
    return ok;
}

// A mosquitto of the bench's own on a free loopback port, its files in a folder of its own.
struct Broker
{
    pid_t pid = -1;
    int port = -1;
    std::string folder;

    // Returns true once the broker accepts connections. After a false return the process and the
    // folder may still exist; the destructor clears up whichever of them was made.
    bool start()
    {
        char name[] = "/tmp/kx-enc8d-bench-broker-XXXXXX";
        if (!mkdtemp(name))
            return false;
        folder = name;
        port = freeLoopbackPort();
        // The stream is a temporary, so the file is written out and closed at the end of this
        // statement, before mosquitto is started to read it. "user root" keeps a broker started by
        // root from switching to an unprivileged user, who could not enter the folder, since
        // mkdtemp makes it for its owner alone.
        std::ofstream(folder + "/mosquitto.conf")
            << "listener " << port << " 127.0.0.1\nallow_anonymous true\npersistence false\n"
            << "user root\n";
        const std::string conf = folder + "/mosquitto.conf";
        pid = fork();
        if (pid == 0) {
            // The broker's log would otherwise land among the figures this program prints.
            const int quiet = open("/dev/null", O_WRONLY);
            dup2(quiet, STDOUT_FILENO);
            dup2(quiet, STDERR_FILENO);
            execlp("mosquitto", "mosquitto", "-c", conf.c_str(), static_cast<char*>(nullptr));
            // Reached only if mosquitto could not be executed. _exit leaves without running the
            // parent's exit handlers or flushing the copied stdio buffers a second time.
            _exit(127);
        }
        // Up to 200 tries 10 ms apart, about 2 s. A child that could not run mosquitto shows
        // itself only by this loop running out.
        for (int i = 0; i < 200; ++i) {
            if (acceptsOnLoopback(port))
                return true;
            std::this_thread::sleep_for(std::chrono::milliseconds(10));
        }
        return false;
    }
    ~Broker()
    {
        // The check matters: pid is -1 before the fork and after a failed one, and kill(-1, ...)
        // would signal every process this user may signal. Waiting for the broker's end comes
        // before its files are removed.
        if (pid > 0) {
            kill(pid, SIGTERM);
            waitpid(pid, nullptr, 0);
        }
        if (!folder.empty()) {
            std::remove((folder + "/mosquitto.conf").c_str());
            rmdir(folder.c_str());
        }
    }
};

void printLateness(const char* what, const Lateness& l)
{
    std::printf("  %-4s samples taken %zu, late %llu; lateness median %.1f us, p99 %.1f us, max "
                "%.1f us\n",
                what, l.us.size(), static_cast<unsigned long long>(l.late), percentile(l.us, 0.5),
                percentile(l.us, 0.99), percentile(l.us, 1.0));
}

// Runs the sampler twice with the same settings, each time as a new Sampler, first alone and then
// with the exports and their clients. The two printed lines therefore differ by what the exports
// cost the sampler.
int runExports(const Options& o)
{
    const double seconds = o.seconds > 0 ? o.seconds : 60;
    constexpr int pollers = 10;
    constexpr double pollRate = 100;
    prctl(PR_SET_TIMERSLACK, 1UL, 0, 0, 0);
    kxenc8d::SamplerSettings settings;
    settings.rate = o.rate;

    Lateness off;
    {
        kxenc8d::Sampler sampler(settings);
        off = sampleWhile(
            o.rate, seconds, [] {}, sampler);
    }

    Broker broker;
    if (!broker.start()) {
        std::fprintf(stderr, "exports: mosquitto did not start on loopback\n");
        return 1;
    }
    kxenc8d::ExportSettings exports;
    exports.modbus.enabled = true;
    exports.modbus.address = "127.0.0.1";
    exports.modbus.port = freeLoopbackPort();
    // The ten polling clients and two places to spare.
    exports.modbus.maxClients = pollers + 2;
    exports.mqtt.enabled = true;
    exports.mqtt.host = "127.0.0.1";
    exports.mqtt.port = broker.port;
    exports.mqtt.prefix = "kx-enc8-bench";
    exports.mqtt.rate = 10;

    std::atomic<bool> done{false};
    std::atomic<long long> answered{0}, failed{0};
    std::vector<std::thread> clients;
    std::unique_ptr<kxenc8d::Exports> running;
    // Declared outside the block so that the lambda can fill it, yet it works on the sampler
    // inside the block; it must be reset before that block ends.
    Lateness on;
    {
        kxenc8d::Sampler sampler(settings);
        on = sampleWhile(
            o.rate, seconds,
            [&] {
                running = kxenc8d::startExports(exports, sampler, kxenc8::DefaultBase, o.rate);
                for (int i = 0; i < pollers; ++i)
                    clients.emplace_back([&] {
                        modbus_t* m = modbus_new_tcp("127.0.0.1", exports.modbus.port);
                        // The server may not be listening yet, so the connection is tried again
                        // every 10 ms. Looking at `done` lets the thread end even if it never gets
                        // through.
                        while (!done && modbus_connect(m) != 0)
                            std::this_thread::sleep_for(std::chrono::milliseconds(10));
                        const auto period = std::chrono::duration_cast<Clock::duration>(
                            std::chrono::duration<double>(1 / pollRate));
                        std::uint16_t r[39];
                        // Reads follow a fixed timetable: at 100 Hz the period is 10 ms, so they
                        // fall due at 0, 10, 20 ms after the start, however long each one takes.
                        // After a slow read sleep_until returns at once and the client catches up.
                        for (auto next = Clock::now(); !done; next += period) {
                            if (modbus_read_input_registers(m, 0, 39, r) == 39)
                                ++answered;
                            else
                                ++failed;
                            std::this_thread::sleep_until(next + period);
                        }
                        modbus_close(m);
                        modbus_free(m);
                    });
            },
            sampler);
        // The clients are joined first, so that none is still reading when the server stops and
        // counts that as a failure. Then the exports are stopped and destroyed while the sampler
        // they were given still exists.
        done = true;
        for (auto& t : clients)
            t.join();
        running->stop();
        running.reset();
    }

    std::printf("exports: the sampler at %u Hz for %.0f s a run, SCHED_OTHER, timer slack 1 ns\n",
                o.rate, seconds);
    printLateness("off", off);
    printLateness("on", on);
    std::printf("  (on: Modbus on loopback, %d clients reading all 39 registers at %.0f Hz each, "
                "%lld answered, %lld failed; MQTT at 10 Hz into mosquitto on loopback)\n",
                pollers, pollRate, answered.load(), failed.load());
    return 0;
}

// The service as a child process on its own simulated card.
struct Child
{
    pid_t pid = -1;
    std::string socket;
};

// Forks and returns at once; the service may not be listening yet, so call waitFor before using
// the socket. The configuration is /dev/null so that the machine's own settings do not change the
// figures, and the limit of 1000 clients leaves room for the 100 of the fan-out.
Child startService(const std::string& folder, unsigned rate)
{
    Child c;
    c.socket = folder + "/s";
    c.pid = fork();
    if (c.pid == 0) {
        // The last argument, 1, replaces a value inherited from the caller, unlike the setenv in
        // main: the child is put on its private simulation whatever the environment says.
        setenv("KX_ENC8_SIMULATION", "private", 1);
        const int quiet = open("/dev/null", O_WRONLY);
        dup2(quiet, STDERR_FILENO);
        const std::string r = std::to_string(rate);
        execl(KX_ENC8D, KX_ENC8D, "--config", "/dev/null", "--socket", c.socket.c_str(), "--rate",
              r.c_str(), "--max-clients", "1000", static_cast<char*>(nullptr));
        _exit(127);
    }
    return c;
}

// Returns a connected descriptor that the caller must close, or -1. The structure starts zeroed
// and at most its size less one is copied, so the path stays terminated; a longer path would be
// cut, but the short names under /tmp used here fit.
int connectTo(const std::string& path)
{
    const int fd = socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
    sockaddr_un a{};
    a.sun_family = AF_UNIX;
    std::strncpy(a.sun_path, path.c_str(), sizeof a.sun_path - 1);
    if (connect(fd, reinterpret_cast<sockaddr*>(&a), sizeof a) != 0) {
        close(fd);
        return -1;
    }
    return fd;
}

// Tries to connect for about 5 s (500 times 10 ms). Connecting tells more than looking for the
// file: a socket's file appears at bind, before the service listens.
bool waitFor(const std::string& path)
{
    for (int i = 0; i < 500; ++i) {
        const int fd = connectTo(path);
        if (fd >= 0) {
            close(fd);
            return true;
        }
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
    return false;
}

// utime + stime of a process, in seconds.
double processorSeconds(pid_t pid)
{
    std::ifstream in("/proc/" + std::to_string(pid) + "/stat");
    std::string text((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    // The second field is the program's name in parentheses, which may itself hold spaces or a
    // ')'. Counting starts after the last ')', and skipping ") " leaves the text at field 3.
    const std::size_t paren = text.rfind(')');
    if (paren == std::string::npos)
        return 0;
    std::istringstream fields(text.substr(paren + 2));
    std::string field;
    unsigned long utime = 0, stime = 0;
    // i is the field's number as proc(5) counts them: 14 is user time and 15 system time.
    for (int i = 3; i <= 15 && fields >> field; ++i) {
        if (i == 14)
            utime = std::stoul(field);
        if (i == 15)
            stime = std::stoul(field);
    }
    // Both are in clock ticks. At the usual 100 ticks a second, 150 + 50 ticks give 2 s, and
    // nothing finer than 10 ms can be seen, so short runs give coarse figures.
    return double(utime + stime) / sysconf(_SC_CLK_TCK);
}

// Waits until the process has gone: the next run of the fan-out starts its service on the same
// socket path.
void stopService(Child& c)
{
    kill(c.pid, SIGTERM);
    waitpid(c.pid, nullptr, 0);
}

// Starts a fresh service for each pair of clients and batch, seven runs in all, and takes the
// processor time it used over the measured stretch. The run without clients must stay first,
// because the later ones subtract its cost.
int runFanout(const Options& o)
{
    const double seconds = o.seconds > 0 ? o.seconds : 10;
    char folder[] = "/tmp/kx-enc8d-bench-XXXXXX";
    if (!mkdtemp(folder))
        return 1;
    std::printf(
        "fan-out: kx-enc8d at %u Hz on the simulated card, %.0f s a run; the service's processor "
        "time (user + system)\n",
        o.rate, seconds);
    std::printf("  %7s %6s %10s %14s %18s\n", "clients", "batch", "cpu %", "us / sample",
                "us / client-sample");
    double idleUsPerSample = 0;
    for (const int clients : {0, 1, 10, 100}) {
        for (const int batch : {1, 10}) {
            // Without clients there is nothing to batch, so a second idle run would only repeat
            // the first.
            if (clients == 0 && batch == 10)
                continue;
            Child service = startService(folder, o.rate);
            if (!waitFor(service.socket)) {
                std::fprintf(stderr, "the service did not start\n");
                return 1;
            }
            std::vector<int> fds;
            const int ep = epoll_create1(0);
            const std::string request =
                "{\"cmd\":\"watch\",\"batch\":" + std::to_string(batch) + "}\n";
            // Each client sends one watch request and from then on only receives; all of them are
            // put in one epoll set so that a single thread can drain them.
            for (int i = 0; i < clients; ++i) {
                const int fd = connectTo(service.socket);
                [[maybe_unused]] const ssize_t w = write(fd, request.data(), request.size());
                epoll_event ev{};
                ev.events = EPOLLIN;
                ev.data.fd = fd;
                epoll_ctl(ep, EPOLL_CTL_ADD, fd, &ev);
                fds.push_back(fd);
            }
            std::atomic<bool> done{false};
            std::atomic<long long> bytes{0};
            // Without this thread the clients' socket buffers would fill and the service would no
            // longer be sending freely. The 100 ms limit on epoll_wait lets it notice `done` even
            // when nothing arrives, as in the run without clients. Whatever does not fit in the
            // buffer is reported again at the next wait.
            std::thread reader([&] {
                epoll_event events[128];
                char buffer[65536];
                while (!done) {
                    const int n = epoll_wait(ep, events, 128, 100);
                    for (int i = 0; i < n; ++i) {
                        const ssize_t r = read(events[i].data.fd, buffer, sizeof buffer);
                        if (r > 0)
                            bytes += r;
                    }
                }
            });
            std::this_thread::sleep_for(std::chrono::milliseconds(500)); // settle
            // Taken after the settling time, so starting up and accepting the clients are left out
            // of the difference.
            const double before = processorSeconds(service.pid);
            const auto start = Clock::now();
            std::this_thread::sleep_for(std::chrono::duration<double>(seconds));
            const double used = processorSeconds(service.pid) - before;
            // Measured, not taken from `seconds`, since the sleep can overrun.
            const double elapsed = std::chrono::duration<double>(Clock::now() - start).count();
            done = true;
            // The reader must have ended before the descriptors it reads are closed.
            reader.join();
            for (const int fd : fds)
                close(fd);
            close(ep);
            stopService(service);
            // The number of samples is worked out from the rate, not counted. For example, 0.5 s
            // used in 10 s at 1000 Hz is 5 % and 50 us for each of 10,000 samples; if the idle run
            // took 20 us, 100 clients cost (50 - 20) / 100 = 0.30 us each.
            const double samples = elapsed * o.rate;
            const double usPerSample = used * 1e6 / samples;
            if (clients == 0)
                idleUsPerSample = usPerSample;
            char perClient[32] = "-";
            if (clients > 0)
                std::snprintf(perClient, sizeof perClient, "%.2f",
                              (usPerSample - idleUsPerSample) / clients);
            std::printf("  %7d %6d %10.1f %14.2f %18s\n", clients, batch, 100 * used / elapsed,
                        usPerSample, perClient);
        }
    }
    std::printf("  (per client-sample: above the run without clients)\n");
    rmdir(folder);
    return 0;
}

// Times the same read in two ways, one after the other: over the socket from a service that is
// sampling at the given rate, then by a direct call. The service is stopped before the direct
// part, so it does not compete for the processor there.
int runRoundtrip(const Options& o)
{
    char folder[] = "/tmp/kx-enc8d-bench-XXXXXX";
    if (!mkdtemp(folder))
        return 1;
    Child service = startService(folder, o.rate);
    if (!waitFor(service.socket))
        return 1;
    const int fd = connectTo(service.socket);
    std::vector<double> socketUs, directUs;
    char buffer[4096];
    const std::string request = "{\"cmd\":\"read\"}\n";
    for (int i = 0; i < o.count; ++i) {
        const auto t0 = Clock::now();
        [[maybe_unused]] const ssize_t w = write(fd, request.data(), request.size());
        std::size_t got = 0;
        // A stream socket may hand over an answer in pieces, so reading goes on until the last
        // byte is the newline. Testing got == 0 first keeps buffer[got - 1] within the array. If
        // 4096 bytes come without ending in a newline, the next read is asked for 0 bytes, returns
        // 0 and ends the run with 1.
        while (got == 0 || buffer[got - 1] != '\n') {
            const ssize_t r = read(fd, buffer + got, sizeof buffer - got);
            if (r <= 0)
                return 1;
            got += static_cast<std::size_t>(r);
        }
        socketUs.push_back(std::chrono::duration<double, std::micro>(Clock::now() - t0).count());
    }
    close(fd);
    stopService(service);
    rmdir(folder);
    // This process's own simulated card (KX_ENC8_SIMULATION=private, set in main).
    for (int i = 0; i < o.count; ++i) {
        const auto t0 = Clock::now();
        const CounterSample s = ReadCounters(kxenc8::DefaultBase);
        directUs.push_back(std::chrono::duration<double, std::micro>(Clock::now() - t0).count());
        (void)s;
    }
    std::printf("read round trip, %d each: socket median %.1f us p99 %.1f us; direct ReadCounters "
                "median %.1f us p99 %.1f us\n",
                o.count, percentile(socketUs, 0.5), percentile(socketUs, 0.99),
                percentile(directUs, 0.5), percentile(directUs, 0.99));
    return 0;
}

} // namespace

int main(int argc, char** argv)
{
    // The last argument, 0, keeps a value the caller has set; otherwise the samplers and
    // ReadCounters in this process use a private simulation. It comes before anything touches the
    // card.
    setenv("KX_ENC8_SIMULATION", "private", 0);
    // Writing to a service that has gone then fails with an error instead of killing the bench. An
    // ignored signal stays ignored across exec, so the child processes start with it ignored too.
    signal(SIGPIPE, SIG_IGN);
    Options o;
    // An option that needs a value counts as one only if an argument follows it; as the last
    // argument it is taken for the mode, or refused if there is one already. The rate is held to 1
    // to 10000: 0 or a word becomes 1 and 50000 becomes 10000, so dividing by the rate is defined.
    // A `--seconds` of 0 or less brings back the mode's default.
    for (int i = 1; i < argc; ++i) {
        const std::string a = argv[i];
        if (a == "--seconds" && i + 1 < argc)
            o.seconds = std::atof(argv[++i]);
        else if (a == "--rate" && i + 1 < argc)
            o.rate = static_cast<unsigned>(std::max(1, std::min(10000, std::atoi(argv[++i]))));
        else if (a == "--count" && i + 1 < argc)
            o.count = std::max(1, std::atoi(argv[++i]));
        else if (a == "--fifo")
            o.fifo = true;
        else if (o.mode.empty())
            o.mode = a;
        else {
            std::fprintf(stderr, "unexpected %s\n", a.c_str());
            return 2;
        }
    }
    if (o.mode == "sampler")
        return runSampler(o);
    if (o.mode == "fanout")
        return runFanout(o);
    if (o.mode == "roundtrip")
        return runRoundtrip(o);
    if (o.mode == "exports")
        return runExports(o);
    std::fprintf(
        stderr,
        "usage: bench_service sampler|fanout|roundtrip|exports [--seconds N] [--rate HZ] [--fifo] "
        "[--count N]\n");
    return 2;
}
