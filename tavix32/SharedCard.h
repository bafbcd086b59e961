#pragma once

#include <pthread.h>

#include <cstdint>
#include <functional>
#include <memory>
#include <string>

#include "SimulatedCard.h"

namespace tavix32 {

// The simulated card as the port library offers it: one card for all of a user's programs. Its
// whole state (registers, byte pointers, flags, latches, the board register, the moment it was
// powered on and the shafts' motions) lives in a shared memory object only that user may open,
// made by the first program that touches it; the shafts turn on the system's monotonic clock
// whether or not a program runs. A process-shared robust mutex in the object makes each port
// access atomic against the other programs, and nothing more, as on the bus.
//
// The object is outside input: any of the user's processes may write it at any time. Each
// access copies the state out under the lock and checks every field before the model sees it;
// a damaged object, or one of another layout, is powered on afresh in place (one line to the
// report). A card of the process's own, in the same form, serves when sharing is not wanted or
// not possible.
class SharedCard
{
public:
    // One line about the card for the user (the library writes it to standard error).
    using Report = std::function<void(const std::string& line)>;

    // What a program sees of the card between two accesses. Fixed-size plain fields only.
    struct Payload
    {
        std::int64_t powerOnNs; // CLOCK_MONOTONIC when the card was powered on
        SimulatedCard::State card;
    };

    // The shared object. The head (magic, layout, size and the lock) keeps its place in every
    // layout, so a program of another layout can still take the lock and power the card on
    // afresh in its own.
    struct Object
    {
        char magic[8];
        std::uint32_t layout;
        std::uint32_t size;
        alignas(64) pthread_mutex_t lock;
        alignas(64) Payload payload;
    };
    static constexpr std::uint32_t Layout = 1;

    // Where this user's shared card lives: $XDG_RUNTIME_DIR/kx-enc8-card when that folder is the
    // user's own and closed to others, else /dev/shm/kx-enc8-card-<uid>.
    static std::string defaultPath();

    // The user's shared card at `path`, made there if it is missing. A name owned by another
    // user, of another mode or kind, or no usable shared memory gives a card of the process's
    // own, after one line to `report`.
    static std::unique_ptr<SharedCard> openShared(const std::string& path, Report report);
    // A card of the process's own: powered on now, gone with the process.
    static std::unique_ptr<SharedCard> openPrivate(Report report);
    // A card kept in `object`, which the caller owns and has made with its lock initialised
    // (for checks that hand the card any bytes).
    static std::unique_ptr<SharedCard> over(Object* object, Report report);

    ~SharedCard();
    SharedCard(const SharedCard&) = delete;
    SharedCard& operator=(const SharedCard&) = delete;

    std::uint8_t read(std::uint16_t port);
    void write(std::uint16_t port, std::uint8_t value);

    bool shared() const { return !path_.empty(); }
    const std::string& path() const { return path_; }

    SimulatedEncoder encoder(int channel);
    // False for a motion outside SimulatedEncoder's limits.
    bool setEncoder(int channel, const SimulatedEncoder& encoder);
    // Channels whose count inputs are on: 0 for a card nobody programmed since power-on.
    unsigned countingChannels();
    // Every register 0, inputs off, the shafts back to their first motions, powered on now.
    void powerOff();

    // Whether a payload copied out of the object at CLOCK_MONOTONIC `nowNs` may be used: every
    // field in range and a power-on moment that is not in the future.
    static bool acceptable(const Payload& payload, std::int64_t nowNs);
    // A card powered on at `nowNs`, unprogrammed, with the demo's shafts.
    static Payload fresh(std::int64_t nowNs);
    // Writes the head and a fresh card into `object` and initialises its lock (process-shared,
    // robust); nobody may be using the object meanwhile.
    static void initialise(Object& object, std::int64_t nowNs);

private:
    SharedCard(Object* object, std::string path, Report report);
    void release();

    // The part of the card one access may touch: channels first to first + count - 1 (one, a
    // chip's two, all or none) and perhaps the board register.
    struct Reach
    {
        int first;
        int count;
        bool board;
    };
    static constexpr Reach Everything{0, kxenc8::Channels, true};
    static Reach reachOf(std::uint16_t port, bool bothAxes);

    // Runs `access` on the model brought to the object's state (the reached part of it), under
    // the lock, and stores that part back.
    template <typename Access>
    auto locked(Reach reach, Access access);
    // Takes the object's lock, or moves the program to a card of its own when it has none.
    void lock();
    void fallBackToPrivate(const std::string& why);
    // CLOCK_MONOTONIC as this access sees it, read at the first need: most accesses (a data
    // port's read) need no time, and the clock costs more than the rest of an access.
    std::int64_t now();

    Object* object_;
    std::unique_ptr<Object> owned_; // a card of the process's own
    std::string path_;   // the file mapped at object_; empty for a card of the process's own
    Report report_;
    // The latest moment this process read: already past for every process. This access's
    // present once clockRead_.
    std::int64_t nowNs_ = 0;
    bool clockRead_ = false;
    std::int64_t powerOnNs_ = 0;
    SimulatedCard model_;
};

} // namespace tavix32
