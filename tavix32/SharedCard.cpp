#include "SharedCard.h"

#include <fcntl.h>
#include <linux/futex.h>
#include <poll.h>
#include <pthread.h>
#include <signal.h>
#include <sys/file.h>
#include <sys/mman.h>
#include <sys/stat.h>
#include <sys/syscall.h>
#include <time.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <climits>
#include <cstddef>
#include <cstdlib>
#include <cstring>
#include <mutex>
#include <type_traits>

#include "BusErrorGuard.h"

namespace tavix32 {

namespace {

// The head's places are promised to every layout.
static_assert(offsetof(SharedCard::Object, magic) == 0 &&
              offsetof(SharedCard::Object, layout) == 8 &&
              offsetof(SharedCard::Object, size) == 12 && offsetof(SharedCard::Object, lock) == 64);
static_assert(std::is_trivially_copyable_v<SharedCard::Payload>);

using lockword::monotonicNs;
using lockword::threadId;

std::string errorText(int error)
{
    return std::strerror(error);
}

// The same lines for every program on this card.
std::string ownCardLine(const std::string& why)
{
    return why + "; this program simulates a card of its own (KX_ENC8_SIMULATION=private)";
}

std::atomic_ref<std::uint32_t> lockWord(SharedCard::Object* object)
{
    return std::atomic_ref<std::uint32_t>(object->lock);
}

std::size_t mappedLength()
{
    const auto page = static_cast<std::size_t>(sysconf(_SC_PAGESIZE));
    return (sizeof(SharedCard::Object) + page - 1) / page * page;
}

} // namespace

std::int64_t SharedCard::waitDeadline(std::int64_t waitStartNs, std::int64_t holderSeenNs)
{
    return std::min(holderSeenNs + WaitBoundNs, waitStartNs + 5 * WaitBoundNs);
}

std::string SharedCard::lockForSetUp(int fd)
{
    // Held for the moments a program sets the object up, so a wait of a bound means a holder
    // that keeps it (stopped, or any of the user's processes holding the file's lock on purpose);
    // one of a tenth of a second already is said, so that a program standing still says why.
    // The file lock has no timed wait: it is tried in slices. A signal the program handles (Ctrl+C
    // in kx-enc8 and the Python module) ends the wait, so that the program can end at once; the
    // thread's signals are held back between the slices, so that one coming then is not lost
    // until the bound but ends the next slice.
    constexpr std::int64_t SayWaitingAfterNs = 100'000'000;
    const std::string bound = std::to_string(WaitBoundNs / 1'000'000'000) + " s";
    sigset_t all, before;
    sigfillset(&all);
    pthread_sigmask(SIG_BLOCK, &all, &before);
    const std::int64_t start = monotonicNs();
    const std::int64_t deadline = waitDeadline(start, start);
    long sliceNs = 1'000'000;
    bool told = false;
    std::string why;
    for (;;) {
        if (flock(fd, LOCK_EX | LOCK_NB) == 0)
            break;
        if (errno != EWOULDBLOCK && errno != EINTR) {
            why = "cannot lock the shared simulated card " + m_path + " (" + errorText(errno) + ")";
            break;
        }
        const std::int64_t now = monotonicNs();
        if (now >= deadline) {
            why = "the shared simulated card " + m_path +
                  " is kept by another of this user's programs (its file lock, held for over " +
                  bound + ")";
            break;
        }
        if (!told && now - start >= SayWaitingAfterNs && m_report) {
            told = true;
            m_report("the shared simulated card " + m_path +
                     " is locked by another of this user's programs; waiting up to " + bound +
                     " for it (Ctrl+C ends the wait)");
        }
        const timespec slice{0, std::min<long>(sliceNs, static_cast<long>(deadline - now))};
        if (ppoll(nullptr, 0, &slice, &before) != 0 && errno == EINTR) {
            why = "waiting for the shared simulated card " + m_path +
                  ", which another of this user's programs keeps locked, was interrupted";
            break;
        }
        sliceNs = std::min(2 * sliceNs, 50'000'000L);
    }
    pthread_sigmask(SIG_SETMASK, &before, nullptr);
    return why;
}

std::string SharedCard::defaultPath()
{
    // The runtime folder is the user's own and closed to others (0700): no other user can
    // have put a name there first. Anything less and the uid-named object in /dev/shm serves.
    if (const char* dir = std::getenv("XDG_RUNTIME_DIR");
        dir && dir[0] == '/' && std::strlen(dir) < 200) {
        struct stat st
        {
        };
        if (stat(dir, &st) == 0 && S_ISDIR(st.st_mode) && st.st_uid == geteuid() &&
            (st.st_mode & 077) == 0)
            return std::string(dir) + "/kx-enc8-card";
    }
    return "/dev/shm/kx-enc8-card-" + std::to_string(geteuid());
}

std::string SharedCard::mapShared(bool& initialised)
{
    initialised = false;
    // Made here with O_EXCL, or opened as it is; never through a symbolic link, never blocking
    // on something that is not a file.
    bool made = true;
    int fd =
        open(m_path.c_str(), O_RDWR | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC | O_NONBLOCK, 0600);
    if (fd < 0 && errno == EEXIST) {
        made = false;
        fd = open(m_path.c_str(), O_RDWR | O_NOFOLLOW | O_CLOEXEC | O_NONBLOCK);
    }
    if (fd < 0)
        return "cannot open the shared simulated card " + m_path + " (" + errorText(errno) + ")";
    if (made)
        fchmod(fd, 0600); // whatever the umask took away
    struct stat st
    {
    };
    // One name only: a second link would let this card write over whatever file it also names.
    if (fstat(fd, &st) != 0 || !S_ISREG(st.st_mode) || st.st_uid != geteuid() ||
        (st.st_mode & 07777) != 0600 || st.st_nlink != 1) {
        close(fd);
        return m_path + " is not this user's simulated card (owner, mode, kind or links)";
    }
    // Setting the object up is the only step that needs more than the object's own lock: the
    // lock itself may not be a lock yet. Once per program, so a file lock costs nothing here.
    if (const std::string why = lockForSetUp(fd); !why.empty()) {
        close(fd);
        return why;
    }
    // Blocks allocated now (holes of a longer file too), so that a full tmpfs is an error here
    // and not a SIGBUS later; a file of another length is cut to the object's.
    int error = fstat(fd, &st) != 0 ? errno : 0;
    const bool empty = st.st_size == 0; // just made, here or by a program a moment ahead of us
    if (error == 0 && st.st_size != off_t(sizeof(Object)) && ftruncate(fd, sizeof(Object)) != 0)
        error = errno;
    if (error == 0)
        error = posix_fallocate(fd, 0, sizeof(Object));
    void* mapped = error == 0
                       ? mmap(nullptr, mappedLength(), PROT_READ | PROT_WRITE, MAP_SHARED, fd, 0)
                       : MAP_FAILED;
    if (error == 0 && mapped == MAP_FAILED)
        error = errno;
    bus::Mapping* mapping =
        error == 0 ? bus::guard(mapped, mappedLength(), sizeof(Object), fd) : nullptr;
    if (error == 0 && !mapping) {
        munmap(mapped, mappedLength());
        error = EMFILE;
    }
    if (error != 0) {
        close(fd);
        return "no shared memory for the simulated card " + m_path + " (" + errorText(error) + ")";
    }
    auto* object = static_cast<Object*>(mapped);
    // Without the magic the lock word cannot be trusted either: a new or foreign object is set
    // up whole. With it, the layout and the state are checked under the lock at every access.
    if (std::memcmp(object->magic, Magic, sizeof Magic) != 0) {
        initialised = !empty;
        initialise(*object, monotonicNs());
    }
    flock(fd, LOCK_UN);
    struct stat mappedFile
    {
    };
    fstat(fd, &mappedFile);
    m_fileId = {mappedFile.st_dev, mappedFile.st_ino};
    if (Object* old = m_object.load())
        m_oldMappings.push_back({old, m_fd});
    m_fd = fd;
    m_mapping = mapping;
    m_object.store(object);
    return {};
}

std::unique_ptr<SharedCard> SharedCard::openShared(const std::string& path, Report report)
{
    std::unique_ptr<SharedCard> card(new SharedCard(nullptr, -1, path, report));
    bool initialised = false;
    const std::string why = card->mapShared(initialised);
    if (!why.empty()) {
        if (report)
            report(ownCardLine(why));
        return openPrivate(report);
    }
    if (initialised && report)
        report(path + " was not a simulated card; it is powered on afresh");
    return card;
}

std::unique_ptr<SharedCard> SharedCard::openPrivate(Report report)
{
    auto object = std::make_unique<Object>();
    initialise(*object, monotonicNs());
    std::unique_ptr<SharedCard> card(new SharedCard(object.get(), -1, {}, std::move(report)));
    card->m_owned = std::move(object);
    return card;
}

std::unique_ptr<SharedCard> SharedCard::over(Object* object, Report report)
{
    return std::unique_ptr<SharedCard>(new SharedCard(object, -1, {}, std::move(report)));
}

SharedCard::SharedCard(Object* object, int fd, std::string path, Report report)
    : m_object(object), m_fd(fd), m_path(std::move(path)), m_report(std::move(report)),
      m_model([this] { return double(now() - m_powerOnNs) * 1e-9; })
{
}

SharedCard::~SharedCard()
{
    release();
}

void SharedCard::release()
{
    m_oldMappings.push_back({m_object.load(), m_fd});
    for (const auto& [object, fd] : m_oldMappings) {
        if (fd < 0)
            continue;
        if (bus::Mapping* m = bus::find(object))
            bus::forget(*m);
        munmap(object, mappedLength());
        close(fd);
    }
    m_oldMappings.clear();
    m_fd = -1;
    m_mapping = nullptr;
    m_owned.reset();
    m_object.store(nullptr);
}

void SharedCard::fallBackToPrivate(const std::string& why)
{
    if (m_report)
        m_report(ownCardLine(why));
    // Threads of this process may still wait on the old word: it stays mapped until the end.
    if (Object* old = m_object.load(); old && m_fd >= 0)
        m_oldMappings.push_back({old, m_fd});
    m_fd = -1;
    m_mapping = nullptr;
    m_owned = std::make_unique<Object>();
    initialise(*m_owned, monotonicNs());
    m_object.store(m_owned.get());
    m_path.clear();
}

inline bool SharedCard::acquire(std::uint32_t me, bool force)
{
    // The common case first: a free word, taken at once.
    {
        Object* object = m_object.load(std::memory_order_relaxed);
        std::uint32_t free = 0;
        if (lockWord(object).compare_exchange_strong(free, me, std::memory_order_acquire) &&
            object == m_object.load(std::memory_order_relaxed)) {
            m_held = object;
            return true;
        }
        if (free == 0) // ours, on a card this process just left
            lockWord(object).store(0, std::memory_order_release);
    }
    return acquireSlowly(me, force);
}

bool SharedCard::acquireSlowly(std::uint32_t me, bool force)
{
    Object* object = lockword::take(m_object, me, force, waitDeadline);
    if (!object)
        return false;
    m_held = object;
    return true;
}

inline void SharedCard::releaseLock(Object* held, std::uint32_t me)
{
    lockword::release(held->lock, me);
}

bool SharedCard::begin()
{
    const pid_t me = threadId();
    if (m_holder.load(std::memory_order_relaxed) == me) {
        ++m_depth;
        return true;
    }
    if (!acquire(std::uint32_t(me), false))
        return false;
    m_holder.store(me, std::memory_order_relaxed);
    m_depth = 1;
    return true;
}

void SharedCard::end()
{
    const pid_t me = threadId();
    if (m_holder.load(std::memory_order_relaxed) != me || --m_depth > 0)
        return;
    if (m_headChecked) {
        // Still under the lock, so that no thread of ours is on the card while it may move.
        if (m_fileCheckDue)
            checkFile();
        putBack();
    }
    // Everything of this transaction is put away before the word is given back: the next
    // holder may be another thread of this process.
    Object* held = m_held;
    m_held = nullptr;
    m_holder.store(0, std::memory_order_relaxed);
    releaseLock(held, std::uint32_t(me));
}

void SharedCard::powerOnAfresh(const std::string& line)
{
    Object* object = m_held;
    const Payload payload = fresh(now());
    m_model.restore(payload.card);
    m_powerOnNs = payload.powerOnNs;
    std::memcpy(static_cast<void*>(&object->payload), &payload, sizeof payload);
    object->layout = Layout;
    object->size = sizeof(Object);
    std::memcpy(object->magic, Magic, sizeof Magic);
    m_loadedChannels = (1u << kxenc8::Channels) - 1;
    m_boardLoaded = true;
    if (m_fd >= 0) {
        // A file cut to a part of a page keeps its mapping; its length comes back here, so that
        // the check of its length does not power it on a second time.
        struct stat st
        {
        };
        // Should it fail, the next check of the length finds the file resized and says so.
        if (fstat(m_fd, &st) == 0 && st.st_size != off_t(sizeof(Object))) {
            [[maybe_unused]] const int given = ftruncate(m_fd, sizeof(Object));
        }
    }
    m_lastAfreshNs = m_nowNs;
    if (m_report && !line.empty())
        m_report(line);
}

std::string SharedCard::cardName() const
{
    return m_path.empty() ? std::string("this program") : m_path;
}

void SharedCard::checkFile()
{
    m_fileCheckDue = false;
    if (m_fd < 0)
        return;
    bus::Mapping* m = bus::find(m_held);
    struct stat named
    {
    }, mapped{};
    const bool replaced = stat(m_path.c_str(), &named) != 0 || named.st_dev != m_fileId.first ||
                          named.st_ino != m_fileId.second || (m && m->lost.load());
    if (replaced) {
        bool initialised = false;
        const std::string why = mapShared(initialised);
        if (!why.empty()) {
            fallBackToPrivate(why);
            return;
        }
        if (m_report)
            m_report("the simulated card in " + m_path +
                     " was replaced while in use; this program now uses the card there" +
                     (initialised ? ", powered on afresh" : ""));
        return;
    }
    if (fstat(m_fd, &mapped) == 0 && mapped.st_size != off_t(sizeof(Object))) {
        // A cut the model met first as a damaged state (here, or at an access since the looks
        // before this one) is one event: one line for it.
        touch(Everything);
        const bool reported = m_lastAfreshNs != 0 && m_lastAfreshNs >= m_earlierChecksNs[0];
        powerOnAfresh(reported ? std::string()
                               : "the simulated card in " + m_path +
                                     " was resized while in use; it is powered on afresh");
    }
}

std::int64_t SharedCard::now()
{
    if (!m_clockRead) {
        m_nowNs = monotonicNs();
        m_clockRead = true;
        m_transactionsUnclocked = 0;
        if (m_nowNs - m_lastFileCheckNs >= CheckPeriodNs) {
            m_earlierChecksNs = {m_earlierChecksNs[1], m_lastFileCheckNs};
            m_lastFileCheckNs = m_nowNs;
            m_fileCheckDue = m_fd >= 0;
        }
    }
    return m_nowNs;
}

SharedCard::Reach SharedCard::reachOf(std::uint16_t port, bool bothAxes)
{
    const SimulatedCard::DecodedPort decoded = SimulatedCard::decode(port);
    using Kind = SimulatedCard::DecodedPort::Kind;
    if (decoded.kind == Kind::Data || decoded.kind == Kind::Control) {
        const int channel = decoded.channel;
        // A command with bit 7 goes to both axes of the chip; everything else to one.
        return bothAxes ? Reach{2 * kxenc8::chipOf(channel), 2, false} : Reach{channel, 1, false};
    }
    return {0, 0, decoded.kind == Kind::Board};
}

template <typename Access> auto SharedCard::locked(Reach reach, Access access)
{
    // A single access cannot fail: past the bound it takes the card from a holder that keeps it.
    const pid_t me = threadId();
    if (m_holder.load(std::memory_order_relaxed) == me) {
        ++m_depth;
    } else {
        acquire(std::uint32_t(me), true);
        m_holder.store(me, std::memory_order_relaxed);
        m_depth = 1;
    }
    struct Ending
    {
        SharedCard* card;
        ~Ending() { card->end(); }
    } ending{this};
    touch(reach);
    return access();
}

std::uint8_t SharedCard::read(std::uint16_t port)
{
    return locked(reachOf(port, false), [&] { return m_model.read(port); });
}

void SharedCard::write(std::uint16_t port, std::uint8_t value)
{
    const bool command = SimulatedCard::decode(port).kind == SimulatedCard::DecodedPort::Control;
    locked(reachOf(port, command && (value & 0x80) != 0), [&] {
        m_model.write(port, value);
        return 0;
    });
}

SimulatedEncoder SharedCard::encoder(int channel)
{
    return locked({channel, 1, false}, [&] { return m_model.encoder(channel); });
}

bool SharedCard::setEncoder(int channel, const SimulatedEncoder& encoder)
{
    if (channel < 0 || channel >= kxenc8::Channels || !encoder.valid())
        return false;
    return locked({channel, 1, false}, [&] {
        m_model.setEncoder(channel, encoder);
        return true;
    });
}

unsigned SharedCard::countingChannels()
{
    return locked(Everything, [&] {
        unsigned channels = 0;
        for (int channel = 0; channel < kxenc8::Channels; ++channel) {
            if (m_model.chip(kxenc8::chipOf(channel)).axis(channel % 2).inputsEnabled())
                channels |= 1u << channel;
        }
        return channels;
    });
}

void SharedCard::powerOff()
{
    locked(Everything, [&] {
        const Payload payload = fresh(now());
        m_model.restore(payload.card);
        m_powerOnNs = payload.powerOnNs;
        return 0;
    });
}

} // namespace tavix32
