// The exports in a process of their own, as the service runs them: for the tests that kill it,
// read its standard error, or shut its network away.
//
//   export_child [--refuse-inet] [--rate HZ] [--reconnect-cap-ms MS] NAME=VALUE...
//
// Applies each setting (a refused one: exit 2), starts the exports on a clock-driven source,
// prints "running" on standard output, and on SIGTERM stops them and exits 0.

#include <linux/audit.h>
#include <linux/filter.h>
#include <linux/seccomp.h>
#include <sys/prctl.h>
#include <sys/socket.h>
#include <sys/syscall.h>

#include <csignal>
#include <cstddef>
#include <cstdio>
#include <cstring>
#include <string>

#include "Exports.h"
#include "FakeSource.h"

namespace {

// What a unit with RestrictAddressFamilies=AF_UNIX does: socket() of any other family fails
// with EAFNOSUPPORT.
bool refuseInternetSockets()
{
#if defined(__x86_64__)
    constexpr unsigned arch = AUDIT_ARCH_X86_64;
#elif defined(__aarch64__)
    constexpr unsigned arch = AUDIT_ARCH_AARCH64;
#else
    return false;
#endif
    sock_filter filter[] = {
        BPF_STMT(BPF_LD | BPF_W | BPF_ABS, offsetof(seccomp_data, arch)),
        BPF_JUMP(BPF_JMP | BPF_JEQ | BPF_K, arch, 1, 0),
        BPF_STMT(BPF_RET | BPF_K, SECCOMP_RET_ALLOW),
        BPF_STMT(BPF_LD | BPF_W | BPF_ABS, offsetof(seccomp_data, nr)),
        BPF_JUMP(BPF_JMP | BPF_JEQ | BPF_K, __NR_socket, 0, 3),
        BPF_STMT(BPF_LD | BPF_W | BPF_ABS, offsetof(seccomp_data, args[0])),
        BPF_JUMP(BPF_JMP | BPF_JEQ | BPF_K, AF_UNIX, 1, 0),
        BPF_STMT(BPF_RET | BPF_K, SECCOMP_RET_ERRNO | EAFNOSUPPORT),
        BPF_STMT(BPF_RET | BPF_K, SECCOMP_RET_ALLOW),
    };
    sock_fprog prog{static_cast<unsigned short>(sizeof filter / sizeof filter[0]), filter};
    return prctl(PR_SET_NO_NEW_PRIVS, 1, 0, 0, 0) == 0 &&
           prctl(PR_SET_SECCOMP, SECCOMP_MODE_FILTER, &prog) == 0;
}

} // namespace

int main(int argc, char** argv)
{
    // Dies with the test that started it, even when the test is killed.
    prctl(PR_SET_PDEATHSIG, SIGKILL);
    sigset_t term;
    sigemptyset(&term);
    sigaddset(&term, SIGTERM);
    sigaddset(&term, SIGINT);
    pthread_sigmask(SIG_BLOCK, &term, nullptr); // before any thread, which inherit the mask

    kxenc8d::ExportSettings settings;
    double rate = 100;
    for (int i = 1; i < argc; ++i) {
        const std::string arg = argv[i];
        if (arg == "--refuse-inet") {
            if (!refuseInternetSockets()) {
                std::printf("no-seccomp\n");
                return 77;
            }
        } else if (arg == "--rate" && i + 1 < argc) {
            rate = std::stod(argv[++i]);
        } else if (arg == "--reconnect-cap-ms" && i + 1 < argc) {
            settings.mqtt.reconnectCapMs = std::stoi(argv[++i]);
        } else if (const auto eq = arg.find('='); eq != std::string::npos) {
            const auto error =
                kxenc8d::applyExportSetting(settings, arg.substr(0, eq), arg.substr(eq + 1));
            if (!error.empty()) {
                std::fprintf(stderr, "export_child: %s\n", error.c_str());
                return 2;
            }
        } else {
            std::fprintf(stderr, "export_child: what is '%s'?\n", arg.c_str());
            return 2;
        }
    }
    ClockSource source(rate);
    auto exports = kxenc8d::startExports(settings, source, 0x300, rate);
    std::printf("running\n");
    std::fflush(stdout);
    int sig = 0;
    sigwait(&term, &sig);
    exports->stop();
    std::printf("stopped\n");
    return 0;
}
