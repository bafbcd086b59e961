/*
 * Serves many socket clients from one thread: an epoll loop takes new connections, reads
 * newline-ended JSON requests and streams samples to the clients that watch. Nothing is sent where
 * it is produced: answers and samples are appended to a client's output text, and a flush sends
 * what the socket takes and then refills from the ring. What each client still has unsent steers
 * the rest, since it decides whether more input is read, whether more samples are formatted and
 * when the ring has overtaken the client. A flush may close its client and free its state, so
 * callers look the descriptor up again before they touch that client afterwards.
 */
#include "Server.h"

#include <fcntl.h>
#include <sys/epoll.h>
#include <sys/signalfd.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <system_error>

#include "Json.h"
#include "Peer.h"
#include "SampleJson.h"
#include "Settings.h"

namespace kxenc8d {

namespace {

// Samples formatted once for every client that sends them: enough for a second at the top rate,
// so clients a little apart still share the text.
constexpr std::size_t CacheSlots = 16384;

// A client is served this much input per wake-up, so one that floods cannot starve the others.
constexpr std::size_t ReadPerWake = 64 * 1024;

void say(const std::string& line)
{
    std::fprintf(stderr, "kx-enc8d: %s\n", line.c_str());
}

// Both numbers are in seqs: `skipped` is how many were passed over and `next` is where the stream
// resumes. `reason` goes in unescaped, so it must be a plain literal such as "ring" or "backlog".
std::string overrunLine(const char* reason, std::uint64_t skipped, std::uint64_t next)
{
    return std::string("{\"class\":\"overrun\",\"reason\":\"") + reason +
           "\",\"skipped\":" + std::to_string(skipped) + ",\"next\":" + std::to_string(next) +
           "}\n";
}

// Unlike `reason`, the message is put through the JSON quoting, so it may hold any text.
std::string overrunMessage(const char* reason, const std::string& message)
{
    std::string line =
        std::string("{\"class\":\"overrun\",\"reason\":\"") + reason + "\",\"message\":";
    appendJsonString(line, message);
    return line + "}\n";
}

} // namespace

// One connection's state, owned by m_clients and freed by closeClient. `out` up to `sent` has gone
// to the socket and the rest is pending. `interest` mirrors the event mask epoll holds for the
// descriptor. `next` is the first seq not yet considered for this watcher, and `batchText` holds
// `batchCount` sample objects joined by commas, so it is empty when the count is 0; `batchFirst`
// means something only while the count is above 0.
struct Server::Client
{
    int fd = -1;
    bool mayControl = false;
    std::optional<uid_t> uid;   // from the kernel, when it said
    bool refusalLogged = false; // one line a connection, however often it asks
    std::string in;
    bool discarding = false; // within a line too long, until its newline
    bool peerDone = false;   // the peer will send nothing more
    std::string out;
    std::size_t sent = 0;
    std::uint32_t interest = 0;

    bool watching = false;
    std::uint64_t next = 0;
    std::uint64_t every = 1;
    unsigned batch = 1;
    std::string batchText;
    unsigned batchCount = 0;
    std::uint64_t batchFirst = 0;
    bool lagging = false;          // the ring moved past it: an overrun to send once drained
    std::uint64_t skippedFrom = 0; // the first seq it did not get
};

// Registers the listeners, the sampler's eventfd and the stop descriptor in one epoll set, each
// told apart later by its number alone. Throws std::system_error if epoll refuses any of them. A
// missing control group or a silent card is only logged.
Server::Server(Sampler& sampler, Commands& commands, std::vector<int> listeners, int stopFd,
               const ServerSettings& settings)
    : m_sampler(sampler), m_commands(commands), m_listeners(std::move(listeners)), m_stopFd(stopFd),
      m_settings(settings), m_serviceUid(geteuid()), m_controlGroup(groupId(settings.controlGroup)),
      m_cache(CacheSlots)
{
    m_epoll = epoll_create1(EPOLL_CLOEXEC);
    if (m_epoll < 0)
        throw std::system_error(errno, std::generic_category(), "epoll_create1");
    auto add = [&](int fd) {
        epoll_event ev{};
        ev.events = EPOLLIN;
        ev.data.fd = fd;
        if (epoll_ctl(m_epoll, EPOLL_CTL_ADD, fd, &ev) != 0)
            throw std::system_error(errno, std::generic_category(), "epoll_ctl");
    };
    for (const int fd : m_listeners) {
        // Accepted until EAGAIN: a listener systemd passed may well be blocking.
        fcntl(fd, F_SETFL, fcntl(fd, F_GETFL) | O_NONBLOCK);
        add(fd);
    }
    add(m_sampler.wakeFd());
    add(m_stopFd);
    if (!m_controlGroup)
        say("no group " + settings.controlGroup +
            ": only root and the service's user may change the card");
    // Remembered here so that watchCard logs changes from this state on and does not repeat the
    // start-up line.
    m_cardSeen = m_sampler.cardAnswers();
    if (!m_cardSeen)
        say("no card answers at base " + baseText(m_sampler.base()) + "; sampling goes on");
}

// Closes the clients and the epoll descriptor, which this class opened. The listeners, the stop
// descriptor and the sampler's eventfd are left open.
Server::~Server()
{
    for (auto& [fd, client] : m_clients)
        close(fd);
    close(m_epoll);
}

// Returns only when the stop descriptor becomes readable; the events left in that round are then
// not handled, and the clients stay open until the destructor.
void Server::run()
{
    epoll_event events[64];
    for (;;) {
        // The timeout of one second lets watchCard run even when no descriptor stirs. If more than
        // 64 descriptors are ready, the others are reported by a later wait.
        const int n = epoll_wait(m_epoll, events, 64, 1000);
        if (n < 0) {
            if (errno == EINTR)
                continue;
            throw std::system_error(errno, std::generic_category(), "epoll_wait");
        }
        bool sampled = false;
        for (int i = 0; i < n; ++i) {
            const int fd = events[i].data.fd;
            if (fd == m_stopFd)
                return;
            if (fd == m_sampler.wakeFd()) {
                // Reading an eventfd sets its counter back to 0, without which the level-triggered
                // wait would return at once for ever. Several samples may hide behind one wake-up,
                // so the count is ignored and the watchers are fed up to the ring's latest seq.
                std::uint64_t count;
                [[maybe_unused]] const ssize_t r = read(fd, &count, sizeof count);
                sampled = true;
                continue;
            }
            if (std::find(m_listeners.begin(), m_listeners.end(), fd) != m_listeners.end()) {
                accept(fd);
                continue;
            }
            const auto it = m_clients.find(fd);
            if (it == m_clients.end())
                continue; // closed earlier in this round
            Client& c = *it->second;
            // Tested before input: with the connection gone in both directions, requests still
            // unread would have nobody to take the answers.
            if (events[i].events & (EPOLLERR | EPOLLHUP)) {
                closeClient(fd);
                continue;
            }
            // Output goes first, which may bring the backlog under its bound before more requests
            // are read. The flush may free `c`, hence the lookup by descriptor in the next
            // condition.
            if (events[i].events & EPOLLOUT)
                flush(c);
            if (m_clients.count(fd) && (events[i].events & EPOLLIN))
                readFrom(c);
        }
        // Done once after all events of the round, so a client that has just started or ended its
        // watch is treated by its new state.
        if (sampled) {
            if (const auto head = m_sampler.ring().latestSeq()) {
                // By descriptor, not by client: a flush may close the client it sends to.
                m_watchers.clear();
                for (auto& [fd, client] : m_clients)
                    if (client->watching)
                        m_watchers.push_back(fd);
                for (const int fd : m_watchers)
                    if (const auto it = m_clients.find(fd); it != m_clients.end()) {
                        feed(*it->second, *head);
                        if (m_clients.count(fd))
                            flush(*it->second);
                    }
            }
        }
        watchCard();
    }
}

// Logs only when the sampler's once-a-second presence test changes its result, so a card that
// stays away gives one line.
void Server::watchCard()
{
    const bool answers = m_sampler.cardAnswers();
    if (answers == m_cardSeen)
        return;
    m_cardSeen = answers;
    say(answers ? "the card at base " + baseText(m_sampler.base()) + " answers again"
                : "no card answers at base " + baseText(m_sampler.base()) +
                      " any more; sampling goes on");
}

void Server::accept(int listener)
{
    for (;;) {
        const int fd = accept4(listener, nullptr, nullptr, SOCK_NONBLOCK | SOCK_CLOEXEC);
        if (fd < 0) {
            if (errno == EMFILE || errno == ENFILE) {
                // Out of descriptors: stop listening until a client leaves, or the loop spins.
                say("out of file descriptors: new clients wait until one leaves");
                for (const int l : m_listeners)
                    epoll_ctl(m_epoll, EPOLL_CTL_DEL, l, nullptr);
                m_listenersPaused = true;
            }
            return; // EAGAIN, or an aborted connection: nothing to serve
        }
        // The connection is accepted and then turned away, so the client learns why instead of
        // hanging in the queue. The line gets one non-blocking try, and MSG_NOSIGNAL keeps a peer
        // already gone from raising SIGPIPE.
        if (m_clients.size() >= m_settings.maxClients) {
            const std::string line = overrunMessage(
                "clients", "too many clients (" + std::to_string(m_settings.maxClients) +
                               "); try again later");
            [[maybe_unused]] const ssize_t w =
                send(fd, line.data(), line.size(), MSG_NOSIGNAL | MSG_DONTWAIT);
            close(fd);
            ++m_overruns;
            continue;
        }
        auto client = std::make_unique<Client>();
        client->fd = fd;
        // The right to change the card is settled once, here, and holds for the whole connection.
        // Without an identity from the kernel it stays false.
        if (const auto peer = peerIdentity(fd)) {
            client->mayControl = mayControl(*peer, m_serviceUid, m_controlGroup);
            client->uid = peer->uid;
        }
        epoll_event ev{};
        ev.events = EPOLLIN;
        ev.data.fd = fd;
        if (epoll_ctl(m_epoll, EPOLL_CTL_ADD, fd, &ev) != 0) {
            close(fd);
            continue;
        }
        client->interest = ev.events;
        m_clients.emplace(fd, std::move(client));
    }
}

// Every `Client&` for this descriptor dangles after this call. The freed descriptor is also what
// paused listeners were waiting for, so they are registered again; connections queued meanwhile
// are then reported by the next wait.
void Server::closeClient(int fd)
{
    epoll_ctl(m_epoll, EPOLL_CTL_DEL, fd, nullptr);
    close(fd);
    m_clients.erase(fd);
    if (m_listenersPaused) {
        for (const int l : m_listeners) {
            epoll_event ev{};
            ev.events = EPOLLIN;
            ev.data.fd = l;
            epoll_ctl(m_epoll, EPOLL_CTL_ADD, l, &ev);
        }
        m_listenersPaused = false;
    }
}

std::size_t Server::pending(const Client& c) const
{
    return c.out.size() - c.sent;
}

// Brings epoll's mask in line with the client's state; called at the end of each flush that leaves
// the client open. Input is no longer asked for once the peer is done, since end of file stays
// readable and would wake the loop without pause.
void Server::updateInterest(Client& c)
{
    // No EPOLLRDHUP: a peer that only shut its writing side may still read its stream, and the
    // condition, level-triggered, would wake the loop for ever. A peer gone altogether is EPOLLHUP.
    std::uint32_t want = 0;
    // Input waits while the answers pile up: a client that sends and never reads holds only the
    // backlog's bound.
    if (!c.peerDone && pending(c) < m_settings.clientBacklog)
        want |= EPOLLIN;
    // Asked for only while bytes are pending: an idle socket is nearly always writable and would
    // wake the loop at once each time.
    if (pending(c) > 0)
        want |= EPOLLOUT;
    if (want == c.interest)
        return;
    epoll_event ev{};
    ev.events = want;
    ev.data.fd = c.fd;
    epoll_ctl(m_epoll, EPOLL_CTL_MOD, c.fd, &ev);
    c.interest = want;
}

// Alternates between sending and refilling until the socket is full or there is nothing more to
// send. May close the client, on a send error or when a finished peer has had its last answer, so
// `c` must not be used afterwards without a lookup.
void Server::flush(Client& c)
{
    for (;;) {
        while (pending(c) > 0) {
            const ssize_t n =
                send(c.fd, c.out.data() + c.sent, pending(c), MSG_NOSIGNAL | MSG_DONTWAIT);
            if (n < 0) {
                if (errno == EINTR)
                    continue;
                if (errno == EAGAIN || errno == EWOULDBLOCK)
                    break;
                closeClient(c.fd); // EPIPE, ECONNRESET: gone
                return;
            }
            c.sent += static_cast<std::size_t>(n);
        }
        if (pending(c) > 0) {
            // The sent part is cut off only once it is more than half, so fewer bytes are moved
            // than were sent. With 100000 bytes in `out`, 60000 sent leads to moving the other
            // 40000 down; with 40000 sent the text stays and only `sent` advances.
            if (c.sent > c.out.size() / 2) {
                c.out.erase(0, c.sent);
                c.sent = 0;
            }
            break;
        }
        c.out.clear();
        c.sent = 0;
        // Reached only with everything sent. A peer that closed its writing side but still watches
        // is kept, and its stream goes on.
        if (c.peerDone && !c.watching) {
            closeClient(c.fd);
            return;
        }
        // Drained: a watcher that waited on its backlog (or owes its overrun) goes on at once.
        const auto head = m_sampler.ring().latestSeq();
        if (!c.watching || !head || (!c.lagging && c.next > *head))
            break;
        feed(c, *head);
        // Nothing was added, for instance because a batch is still filling or the samples were
        // gaps; going round again would spin.
        if (pending(c) == 0)
            break;
    }
    updateInterest(c);
}

// Splits the input into lines, keeping an unfinished one in `in` for the next call. If one recv
// brings "A\nB", A is handled now and B waits for its newline. What is left in the socket when the
// loop stops early is reported again by epoll.
void Server::readFrom(Client& c)
{
    const int fd = c.fd;
    char chunk[4096];
    std::size_t taken = 0;
    while (taken < ReadPerWake) {
        const ssize_t n = recv(fd, chunk, sizeof chunk, MSG_DONTWAIT);
        if (n < 0) {
            if (errno == EINTR)
                continue;
            if (errno == EAGAIN || errno == EWOULDBLOCK)
                break;
            closeClient(fd);
            return;
        }
        if (n == 0) {
            c.peerDone = true;
            break;
        }
        taken += static_cast<std::size_t>(n);
        std::string_view data(chunk, static_cast<std::size_t>(n));
        while (!data.empty()) {
            // Without a newline `find` gives npos, and `substr` then takes all the remaining data
            // as part of an unfinished line.
            const std::size_t newline = data.find('\n');
            const std::string_view part = data.substr(0, newline);
            if (c.discarding) {
                if (newline != std::string_view::npos)
                    c.discarding = false;
            } else if (c.in.size() + part.size() > MaxRequestLine) {
                c.in.clear();
                c.out += overrunMessage("line", "a request line longer than " +
                                                    std::to_string(MaxRequestLine) +
                                                    " bytes was skipped");
                ++m_overruns;
                // If the newline is already in this piece, the long line ends here and the next
                // one is read as usual; otherwise the rest is dropped until the newline comes.
                c.discarding = newline == std::string_view::npos;
            } else if (newline == std::string_view::npos) {
                c.in.append(part);
            } else {
                std::string line = std::move(c.in);
                // A moved-from string has an unspecified value, so it is emptied explicitly before
                // the next line is gathered in it.
                c.in.clear();
                line.append(part);
                handleLine(c, line);
                if (!m_clients.count(fd))
                    return;
            }
            if (newline == std::string_view::npos)
                break;
            data.remove_prefix(newline + 1);
        }
        // Checked after a whole chunk, so the answers to the requests in one chunk may carry the
        // output past the bound.
        if (pending(c) >= m_settings.clientBacklog)
            break;
    }
    if (c.peerDone && !c.in.empty() && !c.discarding) {
        // The last line without its newline: still a request.
        std::string line = std::move(c.in);
        c.in.clear();
        handleLine(c, line);
        if (!m_clients.count(fd))
            return;
    }
    flush(c);
}

// Only appends to `out`; the flush at the end of readFrom sends it. Answers therefore leave in the
// order of the requests.
void Server::handleLine(Client& c, std::string_view line)
{
    if (!line.empty() && line.back() == '\r')
        line.remove_suffix(1);
    if (line.find_first_not_of(" \t") == std::string_view::npos)
        return; // a blank line asks nothing
    std::string error;
    const auto request = parseJson(line, error);
    if (!request) {
        c.out += errorLine("malformed request: " + error);
        return;
    }
    const JsonValue* cmd = request->find("cmd");
    if (!cmd || cmd->kind != JsonValue::Kind::String) {
        c.out += errorLine("a request is an object with a \"cmd\" string");
        return;
    }
    if (cmd->text == "watch") {
        watch(c, *request);
    } else if (cmd->text == "unwatch") {
        endWatch(c);
        c.out += "{\"class\":\"ok\",\"cmd\":\"unwatch\"}\n";
    } else if (Commands::handles(cmd->text)) {
        // This only writes the log line. The request still goes to `answer`, which is given the
        // client's right and produces the reply.
        if (Commands::changesCard(cmd->text) && !c.mayControl && !c.refusalLogged) {
            c.refusalLogged = true;
            say("refused " + cmd->text + " to " +
                (c.uid ? "uid " + std::to_string(*c.uid)
                       : std::string("a peer the kernel did not name")) +
                ", not in the group " + m_settings.controlGroup);
        }
        ServerFigures figures;
        figures.clients = m_clients.size();
        figures.overruns = m_overruns;
        c.out += m_commands.answer(*request, cmd->text, c.mayControl, figures);
    } else {
        std::string name;
        appendJsonString(name, cmd->text.substr(0, 40));
        c.out += errorLine("unknown command " + name + "; see kx-enc8d(8)");
    }
}

// All members are checked before the client is touched, so a refused request leaves a running
// watch as it was.
void Server::watch(Client& c, const JsonValue& request)
{
    std::uint64_t every = 1, since = 0;
    unsigned batch = 1;
    bool hasSince = false;
    for (const auto& [name, value] : request.members) {
        if (name == "cmd")
            continue;
        const bool whole = value.kind == JsonValue::Kind::Number && value.integral;
        if (name == "every" && whole && value.integer >= 1 && value.integer <= 1000000) {
            every = static_cast<std::uint64_t>(value.integer);
        } else if (name == "batch" && whole && value.integer >= 1 && value.integer <= 1000) {
            batch = static_cast<unsigned>(value.integer);
        } else if (name == "since" && whole && value.integer >= 0) {
            since = static_cast<std::uint64_t>(value.integer);
            hasSince = true;
        } else if (name == "every" || name == "batch" || name == "since") {
            c.out +=
                errorLine(name == "every"   ? "\"every\" must be a whole number from 1 to 1000000"
                          : name == "batch" ? "\"batch\" must be a whole number from 1 to 1000"
                                            : "\"since\" must be a sequence number (0 or more)");
            return;
        } else {
            std::string quoted;
            appendJsonString(quoted, name.substr(0, 40));
            c.out += errorLine("watch takes no member " + quoted);
            return;
        }
    }
    const auto head = m_sampler.ring().latestSeq();
    const std::uint64_t upcoming = head ? *head + 1 : 0;
    // `since` may name the very next sample but none after it: with 41 as the latest seq, 42 is
    // accepted and 43 refused. Before the first sample only 0 passes.
    if (hasSince && since > upcoming) {
        c.out += errorLine("since " + std::to_string(since) + " is ahead of the next sample " +
                           std::to_string(upcoming) + " (the service may have restarted)");
        return;
    }
    endWatch(c); // a new watch replaces the old one, its pending batch sent first
    c.watching = true;
    c.every = every;
    c.batch = batch;
    c.lagging = false;
    c.next = hasSince ? since : upcoming;
    c.out += "{\"class\":\"ok\",\"cmd\":\"watch\",\"next\":" + std::to_string(c.next) + "}\n";
    const std::uint64_t oldest = m_sampler.ring().oldestHeld();
    // The ring has already dropped the start of what was asked for. With `since` 100 and 250 the
    // oldest held, the client gets the ok line with next 100, then an overrun with skipped 150 and
    // next 250.
    if (hasSince && since < oldest) {
        c.out += overrunLine("ring", oldest - since, oldest);
        c.next = oldest;
    }
    if (head)
        feed(c, *head);
}

// A batch not yet full goes out short, so samples already gathered are not lost when the watch
// ends.
void Server::endWatch(Client& c)
{
    if (c.watching && c.batchCount > 0) {
        c.out += "{\"class\":\"samples\",\"samples\":[" + c.batchText + "]}\n";
        c.batchText.clear();
        c.batchCount = 0;
    }
    c.watching = false;
    c.lagging = false;
}

// Looks a seq up in the shared text cache and fills the entry from the ring on a miss. Seqs 16384
// apart share an entry, so the stored seq decides whether it fits: 3616 and 20000 both map to
// entry 3616. The pointer holds only until another seq takes the entry. For a gap the text is
// stale and must not be used.
const Server::CachedSample* Server::sampleAt(std::uint64_t seq)
{
    CachedSample& slot = m_cache[seq % m_cache.size()];
    if (slot.seq == seq)
        return &slot;
    Sample sample;
    switch (m_sampler.ring().at(seq, sample)) {
    case SampleRing::Found::Sample:
        slot.text.clear();
        appendSampleObject(slot.text, sample);
        slot.gap = false;
        break;
    case SampleRing::Found::Gap:
        slot.gap = true;
        break;
    case SampleRing::Found::Gone:
    case SampleRing::Found::NotYet:
        // The entry is left untouched, so it still fits the seq it held. A seq that is not yet
        // taken must not be remembered, as it may be there on the next call.
        return nullptr;
    }
    slot.seq = seq;
    return &slot;
}

// Moves a watcher on towards `head`, appending to `out` and never sending or closing. It stops at
// the backlog bound, and flush calls it again once the output has drained.
void Server::feed(Client& c, std::uint64_t head)
{
    if (!c.watching)
        return;
    if (!c.lagging && c.next <= head && c.next < m_sampler.ring().oldestHeld()) {
        // The ring went past what this client had yet to take: it alone loses them.
        c.lagging = true;
        // Samples in an unfinished batch never reached the client, so the loss is counted from the
        // first of them and the batch is dropped.
        c.skippedFrom = c.batchCount ? c.batchFirst : c.next;
        c.batchText.clear();
        c.batchCount = 0;
        ++m_overruns;
        say("a client reading too slowly skips samples from " + std::to_string(c.skippedFrom));
    }
    if (c.lagging) {
        // The overrun waits until older output has left. Then the client jumps to the newest end:
        // if it lost track at 150 and the latest is 10200, it is told skipped 10051 and next
        // 10201. Waiting first makes the jump cover all that passed meanwhile.
        if (pending(c) > 0)
            return;
        c.out += overrunLine("backlog", head + 1 - c.skippedFrom, head + 1);
        c.lagging = false;
        c.next = head + 1;
        return;
    }
    while (c.next <= head && pending(c) < m_settings.clientBacklog) {
        const std::uint64_t seq = c.next;
        if (seq % c.every != 0) {
            // Goes to the next multiple of `every`, counted from seq 0 and not from the start of
            // the watch: with `every` 10, seq 23 leads to 30. Clients with equal steps thus pick
            // the same seqs and share the cached text.
            c.next = seq + (c.every - seq % c.every);
            continue;
        }
        const CachedSample* s = sampleAt(seq);
        if (!s)
            return; // gone meanwhile: noticed at the next sample
        // Advanced only after the lookup succeeded, so a seq the ring has lost stays in `next` and
        // is found to be behind the oldest held one. Gaps are passed without a line; the client
        // sees them from the seqs.
        ++c.next;
        if (s->gap)
            continue;
        if (c.batch == 1) {
            c.out += s->text;
            c.out += '\n';
            continue;
        }
        if (c.batchCount == 0) {
            c.batchFirst = seq;
        } else {
            c.batchText += ',';
        }
        c.batchText += s->text;
        // A batch counts samples delivered, not seqs passed, so gaps and seqs left out by `every`
        // do not fill it. Until it is full its text is outside `out` and does not count as
        // pending.
        if (++c.batchCount == c.batch) {
            c.out += "{\"class\":\"samples\",\"samples\":[";
            c.out += c.batchText;
            c.out += "]}\n";
            c.batchText.clear();
            c.batchCount = 0;
        }
    }
}

} // namespace kxenc8d
