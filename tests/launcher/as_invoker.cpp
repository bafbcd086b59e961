// Stands for the user who started sudo, in the launcher's process tests: forks, and while the
// child, still root, runs PROGRAM, becomes UID itself. The launcher, started by PROGRAM as root
// with sudo's variables, then finds a process of that user above it, as it finds one above a
// real sudo.
//
//   as_invoker UID [NAME=VALUE...] PROGRAM [ARGS...]
//
// The variables are set for PROGRAM, as env(1) sets them. The exit status is PROGRAM's (128 + N
// for signal N).

#include <grp.h>
#include <sys/wait.h>
#include <unistd.h>

#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <cstring>

int main(int argc, char** argv)
{
    if (argc < 3) {
        std::fprintf(stderr, "usage: as_invoker UID PROGRAM [ARGS...]\n");
        return 2;
    }
    const auto uid = static_cast<uid_t>(std::strtoul(argv[1], nullptr, 10));
    int program = 2;
    while (program < argc && std::strchr(argv[program], '=') && argv[program][0] != '/')
        ++program;
    if (program == argc)
        return 2;
    int go[2];
    if (pipe(go) != 0)
        return 126;
    const pid_t child = fork();
    if (child < 0)
        return 126;
    if (child == 0) {
        close(go[1]);
        char ready = 0;
        // Started only once the parent is the user: the launcher looks at once.
        if (read(go[0], &ready, 1) != 1)
            _exit(126);
        close(go[0]);
        for (int i = 2; i < program; ++i)
            putenv(argv[i]);
        execvp(argv[program], argv + program);
        _exit(127);
    }
    close(go[0]);
    if (setgroups(0, nullptr) != 0 || setresgid(uid, uid, uid) != 0 ||
        setresuid(uid, uid, uid) != 0) {
        std::perror("as_invoker");
        kill(child, SIGKILL);
        waitpid(child, nullptr, 0);
        return 126;
    }
    (void)!write(go[1], "x", 1);
    close(go[1]);
    int status = 0;
    while (waitpid(child, &status, 0) < 0) {
    }
    // Straight out: having changed its ids, this process is no longer dumpable, which a leak
    // checker at exit (the sanitized build's) would take for its own failure.
    _exit(WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status));
}
