#include "SharedCard.h"

#include <fcntl.h>
#include <sys/file.h>
#include <sys/mman.h>
#include <sys/stat.h>
#include <time.h>
#include <unistd.h>

#include <cerrno>
#include <cstddef>
#include <cstdlib>
#include <cstring>
#include <type_traits>

namespace tavix32 {

namespace {

constexpr char Magic[8] = {'K', 'X', 'E', 'N', 'C', '8', 'S', 'C'};

// The head's places are promised to every layout.
static_assert(offsetof(SharedCard::Object, magic) == 0 && offsetof(SharedCard::Object, layout) == 8
              && offsetof(SharedCard::Object, size) == 12 && offsetof(SharedCard::Object, lock) == 64);
static_assert(std::is_trivially_copyable_v<SharedCard::Payload>);

std::int64_t monotonicNs()
{
    timespec now{};
    clock_gettime(CLOCK_MONOTONIC, &now);
    return std::int64_t(now.tv_sec) * 1'000'000'000 + now.tv_nsec;
}

std::string errorText(int error) { return std::strerror(error); }

// The same lines for every program on this card.
std::string ownCardLine(const std::string& why)
{
    return why + "; this program simulates a card of its own (KX_ENC8_SIMULATION=private)";
}

} // namespace

std::string SharedCard::defaultPath()
{
    // The runtime folder is the user's own and closed to others (0700): no other user can
    // have put a name there first. Anything less and the uid-named object in /dev/shm serves.
    if (const char* dir = std::getenv("XDG_RUNTIME_DIR"); dir && dir[0] == '/' && std::strlen(dir) < 200) {
        struct stat st{};
        if (stat(dir, &st) == 0 && S_ISDIR(st.st_mode) && st.st_uid == geteuid() && (st.st_mode & 077) == 0)
            return std::string(dir) + "/kx-enc8-card";
    }
    return "/dev/shm/kx-enc8-card-" + std::to_string(geteuid());
}

SharedCard::Payload SharedCard::fresh(std::int64_t nowNs)
{
    // Powered on at this moment: second 0 of the card's clock.
    const SimulatedCard card([] { return 0.0; });
    return {nowNs, card.state()};
}

bool SharedCard::acceptable(const Payload& payload, std::int64_t nowNs)
{
    return payload.powerOnNs >= 0 && payload.powerOnNs <= nowNs && SimulatedCard::valid(payload.card);
}

void SharedCard::initialise(Object& object, std::int64_t nowNs)
{
    std::memset(static_cast<void*>(&object), 0, sizeof object);
    pthread_mutexattr_t attributes;
    pthread_mutexattr_init(&attributes);
    pthread_mutexattr_setpshared(&attributes, PTHREAD_PROCESS_SHARED);
    pthread_mutexattr_setrobust(&attributes, PTHREAD_MUTEX_ROBUST);
    pthread_mutex_init(&object.lock, &attributes);
    pthread_mutexattr_destroy(&attributes);
    object.payload = fresh(nowNs);
    object.layout = Layout;
    object.size = sizeof(Object);
    std::memcpy(object.magic, Magic, sizeof Magic);
}

std::unique_ptr<SharedCard> SharedCard::openShared(const std::string& path, Report report)
{
    const auto ownCard = [&](const std::string& why) {
        if (report)
            report(ownCardLine(why));
        return openPrivate(report);
    };
    // Made here with O_EXCL, or opened as it is; never through a symbolic link, never blocking
    // on something that is not a file.
    bool made = true;
    int fd = open(path.c_str(), O_RDWR | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC | O_NONBLOCK, 0600);
    if (fd < 0 && errno == EEXIST) {
        made = false;
        fd = open(path.c_str(), O_RDWR | O_NOFOLLOW | O_CLOEXEC | O_NONBLOCK);
    }
    if (fd < 0)
        return ownCard("cannot open the shared simulated card " + path + " (" + errorText(errno) + ")");
    if (made)
        fchmod(fd, 0600); // whatever the umask took away
    struct stat st{};
    // One name only: a second link would let this card write over whatever file it also names.
    if (fstat(fd, &st) != 0 || !S_ISREG(st.st_mode) || st.st_uid != geteuid() || (st.st_mode & 07777) != 0600
        || st.st_nlink != 1) {
        close(fd);
        return ownCard(path + " is not this user's simulated card (owner, mode, kind or links)");
    }
    // Setting the object up is the only step that needs more than the object's own lock: the
    // lock itself may not exist yet. Once per program, so a file lock costs nothing here.
    while (flock(fd, LOCK_EX) != 0 && errno == EINTR) {
    }
    // Blocks allocated now (holes of a longer file too), so that a full tmpfs is an error here
    // and not a SIGBUS later. A truncation by another of the user's processes still makes the
    // mapping SIGBUS: it takes no lock, so no check here or at an access could rule it out,
    // only narrow its window (at a system call per access). Such a process can kill ours anyway.
    int error = fstat(fd, &st) != 0 ? errno : 0;
    const bool empty = st.st_size == 0; // just made, here or by a program a moment ahead of us
    if (error == 0)
        error = posix_fallocate(fd, 0, sizeof(Object));
    void* mapped = error == 0 ? mmap(nullptr, sizeof(Object), PROT_READ | PROT_WRITE, MAP_SHARED, fd, 0) : MAP_FAILED;
    if (error == 0 && mapped == MAP_FAILED)
        error = errno;
    if (error != 0) {
        close(fd);
        return ownCard("no shared memory for the simulated card " + path + " (" + errorText(error) + ")");
    }
    auto* object = static_cast<Object*>(mapped);
    // Without the magic the lock cannot be trusted either: a new or foreign object is set up
    // whole. With it, the layout and the state are checked under the lock at every access.
    if (std::memcmp(object->magic, Magic, sizeof Magic) != 0) {
        if (!empty && report)
            report(path + " was not a simulated card; it is powered on afresh");
        initialise(*object, monotonicNs());
    }
    flock(fd, LOCK_UN);
    close(fd);
    return std::unique_ptr<SharedCard>(new SharedCard(object, path, std::move(report)));
}

std::unique_ptr<SharedCard> SharedCard::openPrivate(Report report)
{
    auto object = std::make_unique<Object>();
    initialise(*object, monotonicNs());
    std::unique_ptr<SharedCard> card(new SharedCard(object.get(), {}, std::move(report)));
    card->owned_ = std::move(object);
    return card;
}

std::unique_ptr<SharedCard> SharedCard::over(Object* object, Report report)
{
    return std::unique_ptr<SharedCard>(new SharedCard(object, {}, std::move(report)));
}

SharedCard::SharedCard(Object* object, std::string path, Report report)
    : object_(object), path_(std::move(path)), report_(std::move(report)),
      model_([this] { return double(now() - powerOnNs_) * 1e-9; })
{
}

SharedCard::~SharedCard() { release(); }

void SharedCard::release()
{
    if (!path_.empty())
        munmap(object_, sizeof(Object));
    owned_.reset();
    object_ = nullptr;
}

void SharedCard::fallBackToPrivate(const std::string& why)
{
    if (report_)
        report_(ownCardLine(why));
    release();
    owned_ = std::make_unique<Object>();
    initialise(*owned_, monotonicNs());
    object_ = owned_.get();
    path_.clear();
}

void SharedCard::lock()
{
    for (;;) {
        const int result = pthread_mutex_lock(&object_->lock);
        if (result == 0)
            return;
        if (result == EOWNERDEAD) {
            // Its holder died mid-access. What it left is checked like any state below.
            pthread_mutex_consistent(&object_->lock);
            return;
        }
        // Not a lock at all any more (someone wrote over it): a card that can be locked.
        fallBackToPrivate("the shared simulated card's lock in " + path_ + " is unusable (" + errorText(result) + ")");
    }
}

std::int64_t SharedCard::now()
{
    if (!clockRead_) {
        nowNs_ = monotonicNs();
        clockRead_ = true;
    }
    return nowNs_;
}

SharedCard::Reach SharedCard::reachOf(std::uint16_t port, bool bothAxes)
{
    const auto offset = static_cast<std::uint16_t>(port - kxenc8::DefaultBase);
    if (offset < 4 * kxenc8::Chips) {
        const int channel = offset / 2;
        // A command with bit 7 goes to both axes of the chip; everything else to one.
        return bothAxes ? Reach{2 * kxenc8::chipOf(channel), 2, false} : Reach{channel, 1, false};
    }
    return {0, 0, offset == kxenc8::BoardRegisterOffset};
}

template <typename Access>
auto SharedCard::locked(Reach reach, Access access)
{
    lock();
    clockRead_ = false;
    // What the access reaches is copied out once, checked, and used from the copy: a process
    // writing the object while we look cannot slip an unchecked value in between. Only that
    // much: a port access moves one chip's part, not the whole card.
    char magic[sizeof Magic];
    std::uint32_t layout = 0, size = 0;
    std::int64_t powerOnNs = 0;
    std::memcpy(magic, object_->magic, sizeof magic);
    std::memcpy(&layout, &object_->layout, sizeof layout);
    std::memcpy(&size, &object_->size, sizeof size);
    std::memcpy(&powerOnNs, &object_->payload.powerOnNs, sizeof powerOnNs);
    Payload& stored = object_->payload;
    // A power-on no later than a moment this process already read is past (the monotonic clock
    // is one for all processes): the clock is read only for a later one.
    bool fits = std::memcmp(magic, Magic, sizeof Magic) == 0 && layout == Layout && size == sizeof(Object)
             && powerOnNs >= 0 && (powerOnNs <= nowNs_ || powerOnNs <= now());
    for (int channel = reach.first; fits && channel < reach.first + reach.count; ++channel) {
        CounterAxis::State axis;
        SimulatedEncoder encoder;
        std::memcpy(static_cast<void*>(&axis), &stored.card.axes[channel], sizeof axis);
        std::memcpy(static_cast<void*>(&encoder), &stored.card.encoders[channel], sizeof encoder);
        fits = model_.restoreChannel(channel, axis, encoder);
    }
    if (!fits) {
        const Payload payload = fresh(now());
        model_.restore(payload.card);
        powerOnNs = payload.powerOnNs;
        std::memcpy(static_cast<void*>(&stored), &payload, sizeof payload);
        object_->layout = Layout;
        object_->size = sizeof(Object);
        std::memcpy(object_->magic, Magic, sizeof Magic);
        if (report_)
            report_("the simulated card in " + (path_.empty() ? std::string("this program") : path_)
                    + " was damaged or of another layout; it is powered on afresh");
    }
    if (reach.board)
        model_.restoreBoardRegister(stored.card.boardRegister); // every byte is a valid register
    powerOnNs_ = powerOnNs;
    const auto result = access();
    for (int channel = reach.first; channel < reach.first + reach.count; ++channel) {
        CounterAxis::State axis;
        SimulatedEncoder encoder;
        model_.channelState(channel, axis, encoder);
        std::memcpy(static_cast<void*>(&stored.card.axes[channel]), &axis, sizeof axis);
        std::memcpy(static_cast<void*>(&stored.card.encoders[channel]), &encoder, sizeof encoder);
    }
    if (reach.board)
        stored.card.boardRegister = model_.boardRegister();
    stored.powerOnNs = powerOnNs_;
    pthread_mutex_unlock(&object_->lock);
    return result;
}

std::uint8_t SharedCard::read(std::uint16_t port)
{
    return locked(reachOf(port, false), [&] { return model_.read(port); });
}

void SharedCard::write(std::uint16_t port, std::uint8_t value)
{
    const bool command = ((port - kxenc8::DefaultBase) & 1) != 0;
    locked(reachOf(port, command && (value & 0x80) != 0), [&] {
        model_.write(port, value);
        return 0;
    });
}

SimulatedEncoder SharedCard::encoder(int channel)
{
    return locked({channel, 1, false}, [&] { return model_.encoder(channel); });
}

bool SharedCard::setEncoder(int channel, const SimulatedEncoder& encoder)
{
    if (channel < 0 || channel >= kxenc8::Channels || !encoder.valid())
        return false;
    return locked({channel, 1, false}, [&] {
        model_.setEncoder(channel, encoder);
        return true;
    });
}

unsigned SharedCard::countingChannels()
{
    return locked(Everything, [&] {
        unsigned channels = 0;
        for (int channel = 0; channel < kxenc8::Channels; ++channel) {
            if (model_.chip(kxenc8::chipOf(channel)).axis(channel % 2).inputsEnabled())
                channels |= 1u << channel;
        }
        return channels;
    });
}

void SharedCard::powerOff()
{
    locked(Everything, [&] {
        const Payload payload = fresh(now());
        model_.restore(payload.card);
        powerOnNs_ = payload.powerOnNs;
        return 0;
    });
}

} // namespace tavix32
