// A program on the test build of the hardware library (its port instructions behind the seam),
// run by test_cardlock as several users at once. Transactions are logged to KX_PORT_SEAM_LOG,
// the file the seam logs the port accesses to, as "<pid> begin" and "<pid> end", each line one
// write, so that the file shows whether two processes ever held the card together.
//
//   lock_taker turns N    N transactions of a latch and three reads each; status 3 if refused
//   lock_taker hold MS    one transaction kept MS milliseconds ("held" on standard output first);
//                         with a third word "escapes", under a process name of terminal controls
//   lock_taker try        one transaction; status 3 if refused
//   lock_taker fork       one transaction, then one in a child of fork; the child's status
//   lock_taker fork-first one transaction in a child of fork, before the parent took any

#include <fcntl.h>
#include <sys/prctl.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <thread>

#include "tavix32.h"

extern "C" int BeginCardTransaction(void);
extern "C" void EndCardTransaction(void);

namespace {

void note(const char* what)
{
    const char* path = std::getenv("KX_PORT_SEAM_LOG");
    if (!path)
        return;
    const std::string line = std::to_string(getpid()) + " " + what + "\n";
    const int fd = open(path, O_WRONLY | O_APPEND | O_CLOEXEC);
    if (fd >= 0) {
        (void)!write(fd, line.data(), line.size());
        close(fd);
    }
}

} // namespace

int main(int argc, char** argv)
{
    if (argc < 2)
        return 2;
    const std::string command = argv[1];
    const long n = argc > 2 ? std::strtol(argv[2], nullptr, 10) : 1;
    if (command == "turns") {
        for (long i = 0; i < n; ++i) {
            if (BeginCardTransaction() != 1)
                return 3;
            note("begin");
            OutPortB(0x301, 0x91);
            for (int b = 0; b < 3; ++b)
                (void)InPortB(0x300);
            std::this_thread::sleep_for(std::chrono::microseconds(50));
            note("end");
            EndCardTransaction();
        }
        return 0;
    }
    if (command == "fork-first") {
        const pid_t child = fork();
        if (child == 0) {
            if (BeginCardTransaction() != 1)
                _exit(3);
            EndCardTransaction();
            _exit(0);
        }
        int status = 0;
        waitpid(child, &status, 0);
        return WIFEXITED(status) ? WEXITSTATUS(status) : 1;
    }
    if (BeginCardTransaction() != 1)
        return 3;
    if (command == "fork") {
        EndCardTransaction();
        const pid_t child = fork();
        if (child == 0) {
            if (BeginCardTransaction() != 1)
                _exit(3);
            EndCardTransaction();
            _exit(0);
        }
        int status = 0;
        waitpid(child, &status, 0);
        return WIFEXITED(status) ? WEXITSTATUS(status) : 1;
    }
    if (command == "hold") {
        // What any user can call their process: an OSC title, a bell, a C1 control sequence.
        if (argc > 3 && std::strcmp(argv[3], "escapes") == 0)
            prctl(PR_SET_NAME,
                  "lk\x1b]0;x\x07\x9b"
                  "2J",
                  0, 0, 0);
        std::printf("held\n");
        std::fflush(stdout);
        std::this_thread::sleep_for(std::chrono::milliseconds(n));
    }
    EndCardTransaction();
    return 0;
}
