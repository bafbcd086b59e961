/*
 * Keeps a fixed table of file mappings and a process-wide SIGBUS handler that looks a faulting
 * address up in it. An entry is taken by guard and given back by forget, and a null start marks it
 * free.
 */
#include "BusErrorGuard.h"

#include <signal.h>
#include <sys/mman.h>
#include <unistd.h>

#include <cerrno>
#include <mutex>

namespace tavix32::bus {

namespace {

constexpr int MaxMappings = 8;
constexpr int MaxFaultsInARow = 1000;

Mapping mappings[MaxMappings];
struct sigaction previousBusAction;

void onBusError(int signal, siginfo_t* info, void* context)
{
    const int savedErrno = errno;
    const auto* address = static_cast<const char*>(info->si_addr);
    for (Mapping& m : mappings) {
        char* start = m.start.load();
        const std::size_t length = m.length.load();
        if (!start || address < start || address >= start + length)
            continue;
        // fetch_add returns the old count, so faults 1 to 1000 try to restore the length; the
        // 1001st, or one whose ftruncate fails, gets zero pages.
        if (m.faults.fetch_add(1) >= MaxFaultsInARow ||
            ftruncate(m.fd.load(), static_cast<off_t>(m.fileSize.load())) != 0) {
            // MAP_FIXED swaps the pages at the same address, so pointers into the mapping keep
            // their meaning.
            mmap(start, length, PROT_READ | PROT_WRITE, MAP_FIXED | MAP_PRIVATE | MAP_ANONYMOUS, -1,
                 0);
            m.lost.store(true);
        }
        errno = savedErrno;
        return;
    }
    if (previousBusAction.sa_flags & SA_SIGINFO) {
        previousBusAction.sa_sigaction(signal, info, context);
    } else if (previousBusAction.sa_handler != SIG_DFL && previousBusAction.sa_handler != SIG_IGN) {
        previousBusAction.sa_handler(signal);
    } else {
        // As if we had never been there: a fault comes again and ends the program, a SIGBUS
        // sent by someone is delivered again.
        ::signal(SIGBUS, SIG_DFL);
        // A code of zero or below marks a signal sent by a process: returning repeats no faulting
        // access, so it has to be raised anew.
        if (info->si_code <= 0)
            raise(SIGBUS);
    }
    errno = savedErrno;
}

} // namespace

Mapping* guard(void* start, std::size_t length, std::size_t fileSize, int fd)
{
    static std::once_flag installed;
    // A second installation would save onBusError as its own predecessor, and forwarding would
    // then call it without end.
    std::call_once(installed, [] {
        struct sigaction action
        {
        };
        action.sa_sigaction = onBusError;
        action.sa_flags = SA_SIGINFO | SA_NODEFER;
        sigemptyset(&action.sa_mask);
        sigaction(SIGBUS, &action, &previousBusAction);
    });
    // The handler reads the table at any moment; it is written by one thread at a time, an
    // entry's start last.
    static std::mutex writing;
    const std::lock_guard<std::mutex> hold(writing);
    for (Mapping& m : mappings) {
        if (m.start.load() == nullptr) {
            m.fd.store(fd);
            m.length.store(length);
            m.fileSize.store(fileSize);
            m.start.store(static_cast<char*>(start));
            return &m;
        }
    }
    return nullptr;
}

Mapping* find(const void* start)
{
    for (Mapping& m : mappings) {
        if (m.start.load() == start)
            return &m;
    }
    return nullptr;
}

void forget(Mapping& mapping)
{
    // Clearing start first takes the entry out of the handler's search before its counters are
    // reset.
    mapping.start.store(nullptr);
    mapping.faults.store(0);
    mapping.lost.store(false);
}

} // namespace tavix32::bus
