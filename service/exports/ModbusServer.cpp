#include "ModbusServer.h"

#include <arpa/inet.h>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <poll.h>
#include <sys/eventfd.h>
#include <sys/socket.h>
#include <unistd.h>

#include <modbus/modbus.h>

#include <algorithm>
#include <array>
#include <cerrno>
#include <chrono>
#include <cstdio>
#include <cstring>
#include <thread>
#include <vector>

#include "ModbusMap.h"

namespace kxenc8d {

namespace {

using Clock = std::chrono::steady_clock;

// An ADU is at most 260 bytes: the 7-byte MBAP header and a PDU of up to 253. The MBAP length
// counts the unit id and the PDU, so 2 to 254 are the only lengths a peer may claim.
constexpr std::size_t MbapSize = 7;
constexpr std::size_t MaxAdu = 260;
constexpr unsigned MinMbapLength = 2;
constexpr unsigned MaxMbapLength = 254;
// A read request's PDU: function, start address, quantity.
constexpr unsigned ReadPduSize = 5;

struct Client
{
    int fd = -1;
    std::array<std::uint8_t, MaxAdu> buffer{};
    std::size_t length = 0;
    Clock::time_point lastHeard;
};

bool refusedBySandbox(int err)
{
    return err == EAFNOSUPPORT || err == EPERM || err == EACCES;
}

} // namespace

std::string endpointText(const std::string& address, int port)
{
    if (address.find(':') != std::string::npos)
        return "[" + address + "]:" + std::to_string(port);
    return address + ":" + std::to_string(port);
}

struct ModbusServer::Impl
{
    ModbusSettings settings;
    const SampleSource& source;
    int listener = -1;
    int wake = -1;
    int boundPort = 0;
    modbus_t* ctx = nullptr;
    std::vector<Client> clients;
    std::thread thread;

    Impl(const ModbusSettings& s, const SampleSource& src) : settings(s), source(src) {}

    ~Impl()
    {
        if (thread.joinable()) {
            const std::uint64_t one = 1;
            [[maybe_unused]] auto n = ::write(wake, &one, sizeof one);
            thread.join();
        }
        for (auto& c : clients)
            ::close(c.fd);
        if (ctx)
            modbus_free(ctx);
        if (listener >= 0)
            ::close(listener);
        if (wake >= 0)
            ::close(wake);
    }

    void say(const char* what, int err) const
    {
        std::fprintf(stderr, "kx-enc8d: modbus %s: %s: %s; going on without the Modbus export\n",
                     endpointText(settings.address, settings.port).c_str(), what,
                     std::strerror(err));
    }

    bool open()
    {
        sockaddr_storage addr{};
        socklen_t addrLen = 0;
        int family = AF_INET;
        auto* v4 = reinterpret_cast<sockaddr_in*>(&addr);
        auto* v6 = reinterpret_cast<sockaddr_in6*>(&addr);
        if (inet_pton(AF_INET, settings.address.c_str(), &v4->sin_addr) == 1) {
            v4->sin_family = AF_INET;
            v4->sin_port = htons(static_cast<std::uint16_t>(settings.port));
            addrLen = sizeof *v4;
        } else if (inet_pton(AF_INET6, settings.address.c_str(), &v6->sin6_addr) == 1) {
            family = AF_INET6;
            v6->sin6_family = AF_INET6;
            v6->sin6_port = htons(static_cast<std::uint16_t>(settings.port));
            addrLen = sizeof *v6;
        } else {
            say("not a numeric address", EINVAL);
            return false;
        }
        listener = ::socket(family, SOCK_STREAM | SOCK_NONBLOCK | SOCK_CLOEXEC, 0);
        if (listener < 0) {
            const int err = errno;
            say(refusedBySandbox(err) ? "the address family is refused (a sandboxed unit needs "
                                        "its network drop-in)"
                                      : "cannot open a socket",
                err);
            return false;
        }
        const int on = 1;
        ::setsockopt(listener, SOL_SOCKET, SO_REUSEADDR, &on, sizeof on);
        if (family == AF_INET6)
            ::setsockopt(listener, IPPROTO_IPV6, IPV6_V6ONLY, &on, sizeof on);
        if (::bind(listener, reinterpret_cast<sockaddr*>(&addr), addrLen) < 0) {
            say("cannot bind", errno);
            return false;
        }
        // Room for a burst of connections beyond the limit, which are accepted only to be
        // closed: a full backlog would make the kernel drop a rightful client's SYN.
        if (::listen(listener, 128) < 0) {
            say("cannot listen", errno);
            return false;
        }
        sockaddr_storage bound{};
        socklen_t boundLen = sizeof bound;
        ::getsockname(listener, reinterpret_cast<sockaddr*>(&bound), &boundLen);
        boundPort = ntohs(family == AF_INET ? reinterpret_cast<sockaddr_in*>(&bound)->sin_port
                                            : reinterpret_cast<sockaddr_in6*>(&bound)->sin6_port);
        wake = ::eventfd(0, EFD_NONBLOCK | EFD_CLOEXEC);
        // The context only frames the answers (modbus_reply); it never opens a socket itself.
        ctx = modbus_new_tcp_pi(nullptr, "0");
        if (wake < 0 || !ctx) {
            say("cannot set up", errno);
            return false;
        }
        return true;
    }

    void closeClient(std::size_t i)
    {
        ::close(clients[i].fd);
        clients.erase(clients.begin() + static_cast<std::ptrdiff_t>(i));
    }

    void acceptAll()
    {
        for (;;) {
            const int fd = ::accept4(listener, nullptr, nullptr, SOCK_NONBLOCK | SOCK_CLOEXEC);
            if (fd < 0)
                return; // EAGAIN, or an aborted connection: nothing to do either way
            if (static_cast<int>(clients.size()) >= settings.maxClients) {
                // Closed at once rather than left in the backlog, so the client knows.
                ::close(fd);
                continue;
            }
            const int on = 1;
            ::setsockopt(fd, IPPROTO_TCP, TCP_NODELAY, &on, sizeof on);
            Client c;
            c.fd = fd;
            c.lastHeard = Clock::now();
            clients.push_back(c);
        }
    }

    // Answers one whole frame; false when the connection is to be closed.
    bool answer(Client& c, const std::uint8_t* frame, std::size_t size)
    {
        modbus_set_socket(ctx, c.fd);
        const std::uint8_t function = frame[MbapSize];
        int rc;
        if (function != 0x03 && function != 0x04) {
            // Before modbus_reply, which would carry out a write on its own table.
            rc = modbus_reply_exception(ctx, frame, MODBUS_EXCEPTION_ILLEGAL_FUNCTION);
        } else if (size != MbapSize - 1 + ReadPduSize + 1) {
            // A read of the wrong length: modbus_reply would read past what was sent.
            rc = modbus_reply_exception(ctx, frame, MODBUS_EXCEPTION_ILLEGAL_DATA_VALUE);
        } else if (const unsigned start = (frame[8] << 8) | frame[9],
                   count = (frame[10] << 8) | frame[11];
                   count < 1 || count > MODBUS_MAX_READ_REGISTERS) {
            // Checked here, not left to modbus_reply: on a bad request it sleeps for its
            // response timeout and flushes the socket, which stalls everyone and eats the
            // client's next requests.
            rc = modbus_reply_exception(ctx, frame, MODBUS_EXCEPTION_ILLEGAL_DATA_VALUE);
        } else if (start + count > static_cast<unsigned>(modbusmap::RegisterCount)) {
            rc = modbus_reply_exception(ctx, frame, MODBUS_EXCEPTION_ILLEGAL_DATA_ADDRESS);
        } else {
            auto registers = modbusmap::registersFor(source.latest(), source.state());
            modbus_mapping_t map{};
            map.nb_registers = map.nb_input_registers = modbusmap::RegisterCount;
            map.tab_registers = map.tab_input_registers = registers.data();
            rc = modbus_reply(ctx, frame, static_cast<int>(size), &map);
        }
        modbus_set_socket(ctx, -1);
        // A failed send is a client that stopped reading (its socket buffer full) or left.
        return rc >= 0;
    }

    // Reads what the client sent and answers every whole frame in it; false to close.
    bool serve(Client& c)
    {
        const ssize_t n = ::recv(c.fd, c.buffer.data() + c.length, c.buffer.size() - c.length, 0);
        if (n == 0)
            return false;
        if (n < 0)
            return errno == EAGAIN || errno == EWOULDBLOCK || errno == EINTR;
        c.length += static_cast<std::size_t>(n);
        c.lastHeard = Clock::now();
        std::size_t at = 0;
        while (c.length - at >= MbapSize) {
            const std::uint8_t* f = c.buffer.data() + at;
            const unsigned protocol = (f[2] << 8) | f[3];
            const unsigned length = (f[4] << 8) | f[5];
            if (protocol != 0 || length < MinMbapLength || length > MaxMbapLength)
                return false; // not Modbus: there is no frame boundary left to trust
            const std::size_t size = 6 + length;
            if (c.length - at < size)
                break;
            if (!answer(c, f, size))
                return false;
            at += size;
        }
        std::memmove(c.buffer.data(), c.buffer.data() + at, c.length - at);
        c.length -= at;
        return true;
    }

    void run()
    {
        const auto idle = std::chrono::milliseconds(settings.idleTimeoutMs);
        std::vector<pollfd> fds;
        for (;;) {
            auto now = Clock::now();
            for (std::size_t i = clients.size(); i-- > 0;)
                if (now - clients[i].lastHeard >= idle)
                    closeClient(i);
            auto wait = std::chrono::milliseconds(1000);
            for (auto& c : clients)
                wait = std::min(
                    wait, std::chrono::ceil<std::chrono::milliseconds>(c.lastHeard + idle - now));
            fds.clear();
            fds.push_back({wake, POLLIN, 0});
            // At the limit the listener is still watched: a new client is closed at once.
            fds.push_back({listener, POLLIN, 0});
            for (auto& c : clients)
                fds.push_back({c.fd, POLLIN, 0});
            const int rc = ::poll(fds.data(), fds.size(), static_cast<int>(wait.count()) + 1);
            if (rc < 0 && errno != EINTR)
                return;
            if (fds[0].revents)
                return;
            // Clients first, by index into the poll list, before accepting adds any.
            for (std::size_t i = clients.size(); i-- > 0;) {
                const short ev = fds[2 + i].revents;
                if (ev & (POLLERR | POLLNVAL)) {
                    closeClient(i);
                } else if (ev & (POLLIN | POLLHUP)) {
                    if (!serve(clients[i]))
                        closeClient(i);
                }
            }
            if (fds[1].revents & POLLIN)
                acceptAll();
        }
    }
};

ModbusServer::ModbusServer(std::unique_ptr<Impl> impl) : m_impl(std::move(impl)) {}

ModbusServer::~ModbusServer() = default;

int ModbusServer::port() const
{
    return m_impl->boundPort;
}

std::unique_ptr<ModbusServer> ModbusServer::start(const ModbusSettings& settings,
                                                  const SampleSource& source)
{
    auto impl = std::make_unique<Impl>(settings, source);
    if (!impl->open())
        return nullptr;
    std::fprintf(stderr, "kx-enc8d: modbus: serving on %s\n",
                 endpointText(settings.address, impl->boundPort).c_str());
    impl->thread = std::thread([p = impl.get()] { p->run(); });
    return std::unique_ptr<ModbusServer>(new ModbusServer(std::move(impl)));
}

} // namespace kxenc8d
