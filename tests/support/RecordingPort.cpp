#include "RecordingPort.h"

#include <deque>
#include <map>

#define KX_EXPORT extern "C" __attribute__((visibility("default")))

namespace {

struct Recorder
{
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
    auto queue = r.scripted.find(Port);
    if (queue != r.scripted.end() && !queue->second.empty()) {
        value = queue->second.front();
        queue->second.pop_front();
    } else if (r.handler) {
        value = r.handler(Port);
    }
    r.log.push_back({PortAccess::In, Port, value});
    return value;
}

KX_EXPORT void OutPortB(unsigned short Port, unsigned int Value)
{
    // Like the real library, only the low byte reaches the port.
    recorder().log.push_back({PortAccess::Out, Port, static_cast<unsigned char>(Value & 0xFF)});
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

KX_EXPORT int RecordingPortEntry(unsigned long index, char* kind, unsigned short* port, unsigned char* value)
{
    const std::vector<PortAccess>& log = recorder().log;
    if (index >= log.size())
        return 0;
    static constexpr char kinds[] = {'I', 'O', 'B', 'E'};
    *kind = kinds[log[index].kind];
    *port = log[index].port;
    *value = log[index].value;
    return 1;
}

KX_EXPORT void RecordingPortScriptRead(unsigned short port, const unsigned char* bytes, unsigned long count)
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
