// The shared simulated card's state object as any of the user's processes may have left it, then
// port accesses, shaft changes and power-offs on it.
#include <pthread.h>
#include <time.h>

#include <algorithm>
#include <cstring>
#include <memory>

#include "FuzzChecks.h"
#include "FuzzInput.h"
#include "KxEnc8Card.h"
#include "SharedCard.h"

using tavix32::SharedCard;

namespace {

std::int64_t monotonicNs()
{
    timespec now{};
    clock_gettime(CLOCK_MONOTONIC, &now);
    return std::int64_t(now.tv_sec) * 1'000'000'000 + now.tv_nsec;
}

bool sameAxis(const tavix32::CounterAxis::State& a, const tavix32::CounterAxis::State& b)
{
    return a.lastEdge == b.lastEdge && a.preset == b.preset && a.counter == b.counter &&
           a.latch == b.latch && a.bytePointer == b.bytePointer && a.prescaler == b.prescaler &&
           a.flags == b.flags && a.cmr == b.cmr && a.ior == b.ior && a.idr == b.idr &&
           a.frozen == b.frozen && a.stopped == b.stopped;
}

// Field by field: the padding between them is nobody's business.
bool samePayload(const SharedCard::Payload& a, const SharedCard::Payload& b)
{
    if (a.powerOnNs != b.powerOnNs || a.card.boardRegister != b.card.boardRegister)
        return false;
    for (int ch = 0; ch < kxenc8::Channels; ++ch) {
        const auto& x = a.card.encoders[ch];
        const auto& y = b.card.encoders[ch];
        if (!sameAxis(a.card.axes[ch], b.card.axes[ch]) ||
            std::memcmp(&x.linesPerSecond, &y.linesPerSecond, 8) != 0 ||
            std::memcmp(&x.swingLines, &y.swingLines, 8) != 0 ||
            std::memcmp(&x.swingPeriod, &y.swingPeriod, 8) != 0 || x.index != y.index ||
            x.noise != y.noise)
            return false;
    }
    return true;
}

double anyDouble(FuzzInput& in)
{
    const std::uint64_t bits = in.u64();
    double value;
    std::memcpy(&value, &bits, sizeof value);
    return value;
}

} // namespace

// The first byte: bit 0 writes a head of this layout over the image, so the payload's checks are
// reached without the fuzzer guessing the magic. Then the object's bytes (its lock word aside:
// a free one), then operations. Whatever the object held, the first access must keep a
// state the checks accept exactly as it was and report nothing, or power the card on afresh with
// one line; no access may read or write outside the object, and every access leaves a state the
// checks accept.
std::string checkCardState(const std::uint8_t* data, std::size_t size)
{
    if (size == 0)
        return {};
    const bool ourHead = data[0] & 1;
    ++data;
    --size;
    auto object = std::make_unique<SharedCard::Object>();
    const std::size_t image = std::min(size, sizeof(SharedCard::Object));
    std::memset(static_cast<void*>(object.get()), 0, sizeof *object);
    std::memcpy(static_cast<void*>(object.get()), data, image);
    SharedCard::Object reference;
    SharedCard::initialise(reference, 0);
    if (ourHead) {
        std::memcpy(object->magic, reference.magic, sizeof reference.magic);
        object->layout = reference.layout;
        object->size = reference.size;
    }
    object->lock = 0; // the lock word is free: what the bytes say of its holder is another test's

    const SharedCard::Payload before = object->payload;
    const bool headFits =
        std::memcmp(object->magic, reference.magic, sizeof reference.magic) == 0 &&
        object->layout == reference.layout && object->size == reference.size;
    const bool fits = headFits && SharedCard::acceptable(before, monotonicNs());

    int lines = 0;
    auto card = SharedCard::over(object.get(), [&](const std::string&) { ++lines; });
    // A question about every channel: the whole state is reached, and nothing changes.
    card->countingChannels();
    if (fits && (lines != 0 || !samePayload(before, object->payload)))
        return "a state the checks accept was not kept as it was";
    if (!fits && lines != 1)
        return "a state the checks refuse gave " + std::to_string(lines) + " lines";
    const int linesAfterFirst = lines;

    FuzzInput in(data + image, size - image);
    for (int op = 0; !in.empty(); ++op) {
        const std::uint8_t kind = in.byte();
        // Ports from just below the card to just past it.
        const auto port = static_cast<std::uint16_t>(kxenc8::DefaultBase - 2 +
                                                     in.byte() % (kxenc8::PortCount + 4));
        switch (kind % 8) {
        case 0:
        case 1:
        case 2:
            card->read(port);
            break;
        case 3:
        case 4:
        case 5:
            card->write(port, in.byte());
            break;
        case 6: {
            const int channel = static_cast<int>(in.byte() % (kxenc8::Channels + 2)) - 1;
            tavix32::SimulatedEncoder e{anyDouble(in), anyDouble(in), anyDouble(in)};
            // An index and noise of 0 or 1, now and then a value the checks refuse.
            const std::uint8_t wires = in.byte();
            e.index = static_cast<std::uint8_t>(wires % 3);
            e.noise = static_cast<std::uint8_t>(wires / 3 % 3);
            const bool allowed = channel >= 0 && channel < kxenc8::Channels && e.valid();
            if (card->setEncoder(channel, e) != allowed)
                return "op " + std::to_string(op) + ": a shaft's motion taken or refused wrongly";
            break;
        }
        case 7:
            if (in.byte() % 4 == 0)
                card->powerOff();
            else
                card->countingChannels();
            break;
        }
        if (lines != linesAfterFirst)
            return "op " + std::to_string(op) + ": a state the card itself left was refused";
        if (!SharedCard::acceptable(object->payload, monotonicNs()))
            return "op " + std::to_string(op) + ": the card left a state the checks refuse";
    }
    return {};
}
