#pragma once

#include <sys/types.h>

#include <array>
#include <atomic>
#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <utility>
#include <vector>

#include "LockWord.h"
#include "SimulatedCard.h"

namespace tavix32 {

// The simulated card as the port library offers it: one card for all of a user's programs. Its
// whole state (registers, byte pointers, flags, latches, the board register, the moment it was
// powered on and the shafts' motions) lives in a shared memory object only that user may open,
// made by the first program that touches it; the shafts turn on the system's monotonic clock
// whether or not a program runs.
//
// A lock word in the object (a futex holding the holder's thread id, nothing else) makes each
// port access atomic against every other thread and program on the card, and a transaction
// (begin .. end) makes a whole sequence of accesses so: a latch and its reads, a preset's four
// writes. A holder that died is seen by its id (the kernel knows no such thread) and its lock
// taken over; one that lives but keeps the card past WaitBoundNs is not waited for any longer.
//
// The object is outside input: any of the user's processes may write it at any time. No pointer
// or size is ever taken from it. A transaction copies the head out once, and each channel's part
// once, at its first access, and checks every field before the model sees it; a damaged object,
// or one of another layout, is powered on afresh in place (one line to the report). A file cut
// short under the mapping is given its length back at the first access that meets the hole (a
// SIGBUS of our own mapping is taken, never passed on) and so reads as a damaged card; a file
// grown, cut or replaced is noticed within CheckPeriodNs of the card's clock (read by most
// latches, and at least every 64th transaction) and powered on afresh, or the new file used,
// with one line. A card of the process's own, in the same form, serves when sharing is not
// wanted or not possible.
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

    // The shared object. The head (magic, layout, size and the lock word) keeps its place in
    // every layout from 2 on, so a program of another layout can still take the lock and power
    // the card on afresh in its own.
    struct Object
    {
        char magic[8];
        std::uint32_t layout;
        std::uint32_t size;
        // 0: free; else the holder's thread id (LockHolderMask), and LockWaiters while someone
        // sleeps on the word.
        alignas(64) std::uint32_t lock;
        alignas(64) Payload payload;
    };
    static constexpr char Magic[8] = {'K', 'X', 'E', 'N', 'C', '8', 'S', 'C'};
    static constexpr std::uint32_t Layout = 3; // 3: the shafts carry an index and noise
    static constexpr std::uint32_t LockWaiters = lockword::Waiters;
    static constexpr std::uint32_t LockHolderMask = lockword::HolderMask;
    // How long a program waits for a card one living holder keeps (and five times that in all,
    // however often the card changes hands meanwhile): a transaction's begin then fails, a
    // single access goes on and takes the lock over.
    static constexpr std::int64_t WaitBoundNs = 2'000'000'000;
    // When a wait that began at `waitStartNs` gives up on a holder first seen at `holderSeenNs`:
    // one bound for that holder, and never past five bounds from the start. The same for the
    // file lock taken while the object is set up (one holder, one bound).
    static std::int64_t waitDeadline(std::int64_t waitStartNs, std::int64_t holderSeenNs);
    // How often (on the card's clock, at a latch) the file's length and identity are checked.
    static constexpr std::int64_t CheckPeriodNs = 250'000'000;

    // Where this user's shared card lives: $XDG_RUNTIME_DIR/kx-enc8-card when that folder is the
    // user's own and closed to others, else /dev/shm/kx-enc8-card-<uid>.
    static std::string defaultPath();

    // The user's shared card at `path`, made there if it is missing. A name owned by another
    // user, of another mode or kind, no usable shared memory, or a file lock another program
    // keeps past WaitBoundNs (or a signal while waiting for it) gives a card of the process's
    // own, after one line to `report` (and one before, when the wait for the lock is long).
    static std::unique_ptr<SharedCard> openShared(const std::string& path, Report report);
    // A card of the process's own: powered on now, gone with the process.
    static std::unique_ptr<SharedCard> openPrivate(Report report);
    // A card kept in `object`, which the caller owns, its lock word 0 (for checks that hand the
    // card any bytes).
    static std::unique_ptr<SharedCard> over(Object* object, Report report);

    ~SharedCard();
    SharedCard(const SharedCard&) = delete;
    SharedCard& operator=(const SharedCard&) = delete;

    std::uint8_t read(std::uint16_t port);
    void write(std::uint16_t port, std::uint8_t value);

    // A transaction: no other thread or program comes between the accesses until the matching
    // end. Nests within a thread: only the outermost pair takes and gives back the card. False
    // when the card could not be had within WaitBoundNs (nothing is held then; no end follows).
    bool begin();
    // Ends the calling thread's transaction; nothing when it holds none.
    void end();

    bool shared() const { return !m_path.empty(); }
    const std::string& path() const { return m_path; }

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
    // Writes the head, a free lock word and a fresh card into `object`; nobody may be using the
    // object meanwhile.
    static void initialise(Object& object, std::int64_t nowNs);

private:
    SharedCard(Object* object, int fd, std::string path, Report report);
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

    // Runs `access` on the model brought to the object's state (the reached part of it), inside
    // a transaction of its own or the thread's open one.
    template <typename Access> auto locked(Reach reach, Access access);
    // The outermost begin: the lock word, then the head checked once. `force`: a living holder
    // past the bound loses the lock (a single access cannot fail).
    bool acquire(std::uint32_t me, bool force);
    bool acquireSlowly(std::uint32_t me, bool force);
    void releaseLock(Object* held, std::uint32_t me);
    // Brings the reached part of the object into the model, each part once per transaction.
    void touch(Reach reach);
    // Checks the head once per transaction, at its first access.
    void openTransaction();
    // The model's state of what this transaction loaded, back into the object.
    void putBack();
    // Powers the card on afresh in the object and the model, with one line (none when empty).
    void powerOnAfresh(const std::string& line);
    std::string cardName() const;
    // The file's length and identity against the mapping, under the lock at a transaction's end:
    // a resized file is powered on afresh, a replaced one taken up for the next transaction.
    void checkFile();
    // Maps the card at m_path into m_object/m_fd; the old mapping stays (threads may still wait on
    // its word). Empty on success, else why not.
    std::string mapShared(bool& initialised);
    // Takes the file lock of the object's set-up on `fd`, waiting up to WaitBoundNs (a line to the
    // report when the wait goes on past a tenth of a second); a handled signal ends the wait.
    // Empty when held, else why not.
    std::string lockForSetUp(int fd);
    void fallBackToPrivate(const std::string& why);
    // CLOCK_MONOTONIC as this access sees it, read at the first need: most accesses (a data
    // port's read) need no time, and the clock costs more than the rest of an access.
    std::int64_t now();

    std::atomic<Object*> m_object;
    std::unique_ptr<Object> m_owned; // a card of the process's own
    int m_fd = -1;             // the file mapped at m_object, kept open to give it its length back
    void* m_mapping = nullptr; // its entry among the mappings the SIGBUS handler knows
    std::string m_path;        // that file's name; empty for a card of the process's own
    Report m_report;
    // The transaction: the thread holding the lock word of `m_held` (0: none) and its depth,
    // and what of the object the model already holds.
    std::atomic<pid_t> m_holder{0};
    int m_depth = 0;
    Object* m_held = nullptr;
    std::uint32_t m_loadedChannels = 0;
    bool m_boardLoaded = false;
    bool m_headChecked = false;
    std::pair<dev_t, ino_t> m_fileId{};
    std::vector<std::pair<Object*, int>> m_oldMappings; // replaced, kept mapped until the end
    std::int64_t m_lastFileCheckNs = 0;
    std::array<std::int64_t, 2> m_earlierChecksNs{}; // the two looks before, older first
    std::int64_t m_lastAfreshNs = 0; // when this process last powered the card on afresh
    bool m_fileCheckDue = false;
    int m_transactionsUnclocked = 0;
    // The latest moment this process read: already past for every process. This access's
    // present once m_clockRead.
    std::int64_t m_nowNs = 0;
    bool m_clockRead = false;
    std::int64_t m_powerOnNs = 0;
    SimulatedCard m_model;
};

} // namespace tavix32
