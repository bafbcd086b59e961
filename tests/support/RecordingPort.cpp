/*
 * Keeps one record per process of port traffic and test setup, and answers the port calls from it.
 * Tests prepare answers through the RecordingPort functions or their C counterparts; the code
 * under test then calls InPortB and OutPortB, which append to the log. With a card set, a write
 * also changes that card's axes, so a later read returns what earlier commands latched. Setup and
 * log last until Reset, so a test that needs a clean start calls it first.
 */
#include "RecordingPort.h"

#include <array>
#include <deque>
#include <map>
#include <optional>

// Unmangled names let ctypes find the functions, and default visibility exports them even in a
// build that hides symbols.
#define KX_EXPORT extern "C" __attribute__((visibility("default")))

namespace {

// The registers of one chip axis that a round trip through the card moves.
struct AxisDouble
{
    unsigned preset = 0, counter = 0, latch = 0;
    int pointer = 0;

    // One byte can ask for several things at once: 0x91 has bit 0 set and 2 in bits 3-4, so it
    // resets the byte pointer and latches the counter.
    void command(unsigned char byte)
    {
        if ((byte & 0x60) != 0) // CMR, IOR, IDR: nothing here depends on them
            return;
        if (byte & 0x01)
            pointer = 0;
        if (((byte >> 1) & 3) == 1)
            counter = 0;
        // The transfer comes after the counter reset: 0x12 asks for both and so latches 0.
        switch ((byte >> 3) & 3) {
        case 1:
            counter = preset;
            break;
        case 2:
            latch = counter;
            break;
        default:
            break;
        }
    }
    void write(unsigned char value)
    {
        const int shift = 8 * pointer;
        // Replaces only the byte under the pointer: preset 0x001234 with pointer 1 and value 0xAB
        // becomes 0x00AB34. The pointer wraps after three bytes, which keeps the preset within 24
        // bits.
        preset = (preset & ~(0xFFu << shift)) | (unsigned(value) << shift);
        pointer = (pointer + 1) % 3;
    }
    unsigned char read()
    {
        // Comes from the latch, so counter changes stay unseen until the next latch command. Reads
        // and writes share the pointer, so a sequence starts at the low byte only after a pointer
        // reset or a full three bytes.
        const auto value = static_cast<unsigned char>(latch >> (8 * pointer));
        pointer = (pointer + 1) % 3;
        return value;
    }
};

struct Card
{
    RecordingPort::CardDouble wiring;
    std::array<AxisDouble, 8> axes{};

    unsigned char line(unsigned char value) const
    {
        // The low mask is applied last, so a line set in both masks gives 0.
        return static_cast<unsigned char>((value | wiring.stuckHigh) & ~wiring.stuckLow);
    }
    // The channel a port of the card's chips belongs to, when that chip is fitted.
    std::optional<int> channelOf(unsigned short port) const
    {
        // Signed, so a port below the base gives a negative offset. With base 0x300, port 0x305
        // has offset 5: chip 1, channel 2.
        const int offset = port - wiring.base;
        if (offset < 0 || offset >= 16 || !(wiring.presentChips & (1u << (offset / 4))))
            return std::nullopt;
        return offset / 2;
    }
    std::optional<unsigned char> read(unsigned short port)
    {
        const std::optional<int> channel = channelOf(port);
        if (!channel)
            return std::nullopt;
        return line((port & 1) ? 0x00 : axes[*channel].read());
    }
    void write(unsigned short port, unsigned char value)
    {
        const std::optional<int> channel = channelOf(port);
        if (!channel)
            return;
        // Applied before decoding, so a stuck line can turn a command into a different one.
        value = line(value);
        if (!(port & 1)) {
            axes[*channel].write(value);
        } else if (value & 0x80) {
            // Bit 7 addresses both axes of the chip: channel 5 reaches axes 4 and 5.
            axes[*channel & ~1].command(value);
            axes[*channel | 1].command(value);
        } else {
            axes[*channel].command(value);
        }
    }
};

struct Recorder
{
    std::optional<Card> card;
    std::vector<PortAccess> log;
    std::map<unsigned short, std::deque<unsigned char>> scripted;
    std::function<unsigned char(unsigned short)> handler;
    bool windowGiven = false;
    unsigned short windowFirst = 0, windowLast = 0;
    bool refuseTransactions = false;
};

Recorder& recorder()
{
    static Recorder instance;
    return instance;
}

} // namespace

namespace RecordingPort {

void Reset()
{
    recorder() = Recorder{};
}

const std::vector<PortAccess>& Log()
{
    // The reference is live: later accesses show up in it and may invalidate iterators.
    return recorder().log;
}

std::vector<PortAccess> PortLog()
{
    std::vector<PortAccess> ports;
    for (const PortAccess& a : recorder().log) {
        if (a.kind == PortAccess::In || a.kind == PortAccess::Out)
            ports.push_back(a);
    }
    return ports;
}

void ScriptRead(unsigned short port, std::vector<unsigned char> bytes)
{
    auto& queue = recorder().scripted[port];
    queue.insert(queue.end(), bytes.begin(), bytes.end());
}

void SetReadHandler(std::function<unsigned char(unsigned short)> handler)
{
    recorder().handler = std::move(handler);
}

void SetGrantedWindow(unsigned short first, unsigned short last)
{
    recorder().windowGiven = true;
    recorder().windowFirst = first;
    recorder().windowLast = last;
}

void AnswerAsCard(const CardDouble& card)
{
    // The axes start at zero, even when a card was already set; log and scripted bytes stay.
    recorder().card = Card{card, {}};
}

void RefuseTransactions(bool refuse)
{
    recorder().refuseTransactions = refuse;
}

} // namespace RecordingPort

KX_EXPORT int GrantedPortWindow(unsigned short* First, unsigned short* Last)
{
    const Recorder& r = recorder();
    if (!r.windowGiven)
        return 0;
    *First = r.windowFirst;
    *Last = r.windowLast;
    return 1;
}

KX_EXPORT unsigned char InPortB(unsigned short Port)
{
    Recorder& r = recorder();
    unsigned char value = 0xFF;
    // A scripted byte goes before the card and leaves its byte pointer unmoved.
    auto queue = r.scripted.find(Port);
    if (queue != r.scripted.end() && !queue->second.empty()) {
        value = queue->second.front();
        queue->second.pop_front();
    } else if (const std::optional<unsigned char> answer =
                   r.card ? r.card->read(Port) : std::nullopt) {
        value = *answer;
    } else if (r.handler) {
        value = r.handler(Port);
    }
    r.log.push_back({PortAccess::In, Port, value});
    return value;
}

KX_EXPORT void OutPortB(unsigned short Port, unsigned int Value)
{
    // Like the real library, only the low byte reaches the port.
    Recorder& r = recorder();
    // Logs the byte as sent, before any stuck line of the card alters it.
    r.log.push_back({PortAccess::Out, Port, static_cast<unsigned char>(Value & 0xFF)});
    if (r.card)
        r.card->write(Port, static_cast<unsigned char>(Value & 0xFF));
}

KX_EXPORT int BeginCardTransaction(void)
{
    recorder().log.push_back(TransactionBegin());
    return recorder().refuseTransactions ? 0 : 1;
}

KX_EXPORT void EndCardTransaction(void)
{
    recorder().log.push_back(TransactionEnd());
}

KX_EXPORT void RecordingPortReset(void)
{
    RecordingPort::Reset();
}

KX_EXPORT unsigned long RecordingPortLogSize(void)
{
    return recorder().log.size();
}

KX_EXPORT int RecordingPortEntry(unsigned long index, char* kind, unsigned short* port,
                                 unsigned char* value)
{
    const std::vector<PortAccess>& log = recorder().log;
    if (index >= log.size())
        return 0;
    // Indexed by PortAccess::Kind, so the letters must keep the order of that enum.
    static constexpr char kinds[] = {'I', 'O', 'B', 'E'};
    *kind = kinds[log[index].kind];
    *port = log[index].port;
    *value = log[index].value;
    return 1;
}

KX_EXPORT void RecordingPortScriptRead(unsigned short port, const unsigned char* bytes,
                                       unsigned long count)
{
    RecordingPort::ScriptRead(port, std::vector<unsigned char>(bytes, bytes + count));
}

KX_EXPORT void RecordingPortSetGrantedWindow(unsigned short first, unsigned short last)
{
    RecordingPort::SetGrantedWindow(first, last);
}

KX_EXPORT void RecordingPortRefuseTransactions(int refuse)
{
    RecordingPort::RefuseTransactions(refuse != 0);
}

KX_EXPORT void RecordingPortAnswerAsCard(unsigned short base, unsigned char presentChips,
                                         unsigned char stuckHigh, unsigned char stuckLow)
{
    // Filled by position, so the arguments must follow the field order of CardDouble.
    RecordingPort::AnswerAsCard({base, presentChips, stuckHigh, stuckLow});
}
