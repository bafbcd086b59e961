/*
 * Stands in for the port library: InPortB and OutPortB touch no hardware but append each access to
 * one log shared by the whole process. That state outlives a single test, so call Reset first, or
 * bytes, handlers and a window left by an earlier test still apply. Nothing locks it, so keep all
 * accesses on one thread.
 */
#include "RecordingPort.h"

#include <deque>
#include <map>

namespace {

struct Recorder
{
    std::vector<PortAccess> log;
    std::map<unsigned short, std::deque<unsigned char>> scripted;
    std::function<unsigned char(unsigned short)> handler;
    bool windowGiven = false;
    unsigned short windowFirst = 0, windowLast = 0;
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
    // Assigns over the same object, so a reference obtained from Log() stays valid and shows the
    // emptied log.
    recorder() = Recorder{};
}

const std::vector<PortAccess>& Log()
{
    return recorder().log;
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

} // namespace RecordingPort

// Found by programs through dlsym, hence exported from the test executable (see
// support-recording.cmake).
extern "C" __attribute__((visibility("default"))) int GrantedPortWindow(unsigned short* First,
                                                                        unsigned short* Last)
{
    const Recorder& r = recorder();
    if (!r.windowGiven)
        return 0;
    *First = r.windowFirst;
    *Last = r.windowLast;
    return 1;
}

extern "C" unsigned char InPortB(unsigned short Port)
{
    Recorder& r = recorder();
    unsigned char value = 0xFF;
    // A drained queue stays in the map, hence the second check: with 1 and 2 scripted, reads give
    // 1, 2, then the handler's answer or 0xFF.
    auto queue = r.scripted.find(Port);
    if (queue != r.scripted.end() && !queue->second.empty()) {
        value = queue->second.front();
        queue->second.pop_front();
    } else if (r.handler) {
        value = r.handler(Port);
    }
    // Logged after the handler returns, so accesses the handler itself makes come earlier in the
    // log.
    r.log.push_back({PortAccess::In, Port, value});
    return value;
}

extern "C" void OutPortB(unsigned short Port, unsigned int Value)
{
    // Like the real library, only the low byte reaches the port.
    recorder().log.push_back({PortAccess::Out, Port, static_cast<unsigned char>(Value & 0xFF)});
}
