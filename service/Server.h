#pragma once

// The socket clients' side of the service: one epoll loop on its own thread of control (the
// caller's), serving every connection without blocking. Each watching client reads the ring from
// its own position at its own pace; a client whose backlog passes the bound waits, and if it
// still lags when the ring has moved past it, it alone is told so with an overrun object and
// goes on from the latest sample. Requests are newline-delimited JSON objects, answered in
// order.

#include <sys/types.h>

#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <unordered_map>
#include <vector>

#include "Commands.h"
#include "Sampler.h"

namespace kxenc8d {

struct ServerSettings
{
    unsigned maxClients = 256;
    std::size_t clientBacklog = 256 * 1024;
    std::string controlGroup = "kx-enc8-control";
};

// The longest request line; a longer one is skipped with an overrun object.
inline constexpr std::size_t MaxRequestLine = 4096;

class Server
{
public:
    // `listeners`: listening Unix sockets (non-blocking is not needed). `stopFd`: a descriptor
    // that becomes readable when the service is to end (a signalfd).
    Server(Sampler& sampler, Commands& commands, std::vector<int> listeners, int stopFd,
           const ServerSettings& settings);
    ~Server();
    Server(const Server&) = delete;
    Server& operator=(const Server&) = delete;

    // Serves until stopFd is readable.
    void run();

private:
    struct Client;
    struct CachedSample
    {
        std::uint64_t seq = UINT64_MAX;
        bool gap = false;
        std::string text; // the sample object, no newline
    };

    void accept(int listener);
    void closeClient(int fd);
    void readFrom(Client& c);
    void handleLine(Client& c, std::string_view line);
    void watch(Client& c, const JsonValue& request);
    void endWatch(Client& c); // its pending batch sent first
    void feed(Client& c, std::uint64_t head);
    void flush(Client& c);
    void updateInterest(Client& c);
    const CachedSample* sampleAt(std::uint64_t seq);
    std::size_t pending(const Client& c) const;
    void watchCard();

    Sampler& m_sampler;
    Commands& m_commands;
    std::vector<int> m_listeners;
    bool m_listenersPaused = false;
    int m_stopFd;
    ServerSettings m_settings;
    int m_epoll = -1;
    uid_t m_serviceUid;
    std::optional<gid_t> m_controlGroup;
    std::unordered_map<int, std::unique_ptr<Client>> m_clients;
    std::vector<CachedSample> m_cache;
    std::vector<int> m_watchers; // the fan-out's list, reused at every sample
    std::uint64_t m_overruns = 0;
    bool m_cardSeen = false;
};

} // namespace kxenc8d
