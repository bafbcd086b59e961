// The counter chip model driven by arbitrary commands, data and movements.
#include <algorithm>

#include "CounterAxis.h"
#include "FuzzChecks.h"
#include "FuzzInput.h"

using tavix32::CounterAxis;

namespace {

// Names each value in which the two axes differ, with both readings, and gives the empty text when
// they agree. Each entry starts with a space, so the caller can append the result straight after a
// colon.
std::string differences(const CounterAxis& a, const CounterAxis& b)
{
    std::string out;
    auto compare = [&](const char* name, long long x, long long y) {
        if (x != y)
            out += std::string(" ") + name + " " + std::to_string(x) + " vs " + std::to_string(y);
    };
    compare("counter", a.counter(), b.counter());
    compare("preset", a.preset(), b.preset());
    compare("latch", a.latch(), b.latch());
    compare("flags", a.flags(), b.flags());
    compare("byte pointer", a.bytePointer(), b.bytePointer());
    compare("prescaler", a.prescaler(), b.prescaler());
    return out;
}

// Returns the first rule found broken, or the empty text. The caller passes one axis only, as
// differences() has just found the other equal in each value tested here.
std::string brokenInvariant(const CounterAxis& a, bool noiseGiven)
{
    if (a.counter() > CounterAxis::Mask || a.preset() > CounterAxis::Mask ||
        a.latch() > CounterAxis::Mask)
        return "a register beyond 24 bits";
    if (a.bytePointer() < 0 || a.bytePointer() > 2)
        return "byte pointer " + std::to_string(a.bytePointer());
    if (a.flags() & CounterAxis::IDX)
        return "the index flag stored: it follows the pin";
    if ((a.flags() & CounterAxis::E) && !noiseGiven)
        return "the error flag set with clean inputs";
    return {};
}

} // namespace

// Two axes get the same commands and data; each movement reaches one axis in one step and the
// other in up to 16 steps the same way, with or without an index pulse every revolution and
// noise. Both must end every operation in the same state.
std::string checkCounterAxis(const std::uint8_t* data, std::size_t size)
{
    FuzzInput in(data, size);
    CounterAxis whole, pieces;
    // 128 bits, as position + delta can leave the 64-bit range before it is clamped, and the
    // distance times the step number can reach about 16 times 2^64.
    __int128 position = 0;
    bool noiseGiven = false;
    for (int op = 0; !in.empty(); ++op) {
        const std::uint8_t kind = in.byte();
        std::string what;
        switch (kind % 5) {
        case 0: {
            const std::uint8_t byte = in.byte();
            whole.command(byte);
            pieces.command(byte);
            what = "command " + std::to_string(byte);
            break;
        }
        case 1: {
            const std::uint8_t byte = in.byte();
            whole.writeData(byte);
            pieces.writeData(byte);
            what = "write " + std::to_string(byte);
            break;
        }
        case 2: {
            // Taken before the reads, since a read may move the pointer. With pointer 1 and latch
            // 0x123456 the byte expected is 0x34.
            const int pointer = whole.bytePointer();
            const std::uint8_t a = whole.readData(), b = pieces.readData();
            if (a != b)
                return "op " + std::to_string(op) + ": reads differ";
            if (a != std::uint8_t(whole.latch() >> (8 * pointer)))
                return "op " + std::to_string(op) + ": read " + std::to_string(a) +
                       " is not latch byte " + std::to_string(pointer);
            what = "read";
            break;
        }
        case 3: {
            // Any distance, kept within the 64-bit positions the interface takes.
            const auto delta = static_cast<std::int64_t>(in.u64());
            // One byte sets the manner of the move: the low four bits give 1 to 16 steps, 0x10 the
            // index pulse, 0x20 the noise. So 0x23 means four steps with noise and no index.
            const std::uint8_t how = in.byte();
            const int steps = 1 + how % 16;
            // The simulated encoders' revolution: 1000 lines of four edges.
            const CounterAxis::Inputs inputs{how & 0x10 ? 4000 : 0, (how & 0x20) != 0};
            // Kept for the whole run, not just this move: E may still be set from an earlier noisy
            // one.
            noiseGiven = noiseGiven || inputs.noise;
            const __int128 target = std::clamp<__int128>(position + delta, INT64_MIN, INT64_MAX);
            whole.advanceTo(static_cast<std::int64_t>(target), inputs);
            // Multiplying before dividing makes the last step land exactly on target. From 0 to 10
            // in four steps the stops are 2, 5, 7 and 10; a very short move repeats some stops.
            for (int i = 1; i <= steps; ++i)
                pieces.advanceTo(
                    static_cast<std::int64_t>(position + (target - position) * i / steps), inputs);
            // Compared here because the index flag follows the pin and is not stored, so
            // differences() would miss it.
            if (whole.flagsRead(inputs) != pieces.flagsRead(inputs))
                return "op " + std::to_string(op) + ": the flags read differ";
            position = target;
            what = "move by " + std::to_string(delta) + " in " + std::to_string(steps) + " steps";
            break;
        }
        case 4: {
            // The next move is reckoned from position, so it has to follow the anchor given to
            // both axes.
            position = static_cast<std::int64_t>(in.u64());
            whole.anchorAt(static_cast<std::int64_t>(position));
            pieces.anchorAt(static_cast<std::int64_t>(position));
            what = "anchor";
            break;
        }
        }
        if (std::string d = differences(whole, pieces); !d.empty())
            return "op " + std::to_string(op) + " (" + what + "): one step and many differ:" + d;
        if (std::string b = brokenInvariant(whole, noiseGiven); !b.empty())
            return "op " + std::to_string(op) + " (" + what + "): " + b;
    }
    return {};
}
