/*
 * Drives the card through a service on a Unix socket, with one JSON object per line in each
 * direction. ServiceConnection cuts the byte stream into objects, ServiceCard sends a request and
 * takes the next object as its answer, and ServiceStream turns the same connection into a flow of
 * samples. Because answers carry no mark of their request, nothing else may be asked on the
 * connection while a watch runs. The card also keeps the service's rate, its start time and the
 * moment of the last acknowledged command, which later readings and reconnections are checked
 * against.
 */
#include "ServiceCard.h"

#include <poll.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <thread>
#include <utility>

using kxenc8d::JsonValue;

namespace {

// Must be the clock behind a sample's "mono" value, since latest compares the two directly.
double monotonicMs()
{
    return std::chrono::duration<double, std::milli>(
               std::chrono::steady_clock::now().time_since_epoch())
        .count();
}

// A probe reprograms four chips and the service may be waiting for the card's lock: an answer
// gets this long before the service is taken for gone.
constexpr int AnswerTimeoutMs = 10'000;
// The watch's waits are cut into slices this long, so a stop is seen at once.
constexpr int StopSliceMs = 100;
// How often a service that went away is tried again.
constexpr int ReconnectMs = 100;
// A line of the service longer than this is no answer of the protocol.
constexpr std::size_t MaxLine = 1 << 20;

// A missing or non-text class gives an empty string, which matches none of the classes compared
// against, so such a message is neither an error nor a sample.
std::string classOf(const JsonValue& v)
{
    const JsonValue* c = v.find("class");
    return c && c->kind == JsonValue::Kind::String ? c->text : "";
}

std::string textOf(const JsonValue& v, const char* name)
{
    const JsonValue* m = v.find(name);
    return m && m->kind == JsonValue::Kind::String ? m->text : "";
}

std::optional<double> numberOf(const JsonValue& v, const char* name)
{
    const JsonValue* m = v.find(name);
    if (!m || m->kind != JsonValue::Kind::Number)
        return std::nullopt;
    return m->number;
}

// Negative, fractional or non-number values count as absent, so the conversion to unsigned cannot
// wrap. Chip numbers, bit masks and skip counts are read through it as well.
std::optional<std::uint64_t> seqOf(const JsonValue& v, const char* name)
{
    const JsonValue* m = v.find(name);
    if (!m || m->kind != JsonValue::Kind::Number || !m->integral || m->integer < 0)
        return std::nullopt;
    return std::uint64_t(m->integer);
}

std::string channelsJson(const std::vector<int>& channels)
{
    std::string out = "[";
    for (std::size_t i = 0; i < channels.size(); ++i)
        out += (i ? "," : "") + std::to_string(channels[i]);
    return out + "]";
}

// The set is a bit mask with channel 0 in the lowest bit: 0b101 gives channels 0 and 2, in rising
// order.
std::vector<int> channelsOf(ChannelSet set)
{
    std::vector<int> out;
    for (int ch = 0; ch < kxenc8::Channels; ++ch) {
        if (set & (1u << ch))
            out.push_back(ch);
    }
    return out;
}

} // namespace

std::string defaultServiceSocket(std::uint16_t base)
{
    char file[32];
    // The base goes into the name in upper-case hexadecimal without a prefix: 0x2A0 gives
    // "card-2A0.sock".
    std::snprintf(file, sizeof file, "card-%X.sock", unsigned(base));
    if (const char* runtime = std::getenv("XDG_RUNTIME_DIR"); runtime && runtime[0] == '/') {
        const std::string own = std::string(runtime) + "/kx-enc8/" + file;
        struct stat st
        {
        };
        // The user's own socket is preferred only when it is there and really is a socket. The
        // system path below is returned unchecked, so a missing service shows up when the
        // connection is opened.
        if (stat(own.c_str(), &st) == 0 && S_ISSOCK(st.st_mode))
            return own;
    }
    return std::string("/run/kx-enc8d/") + file;
}

ServiceConnection::~ServiceConnection()
{
    close();
}

void ServiceConnection::close()
{
    if (m_fd >= 0)
        ::close(m_fd);
    m_fd = -1;
    // Half a line left from the old connection would otherwise be joined to the first line of the
    // next one and spoil it.
    m_buffer.clear();
}

// Returns an empty string on success, else the reason as text. A connection already open is
// dropped first, even when the new one then fails, which is how the watch reuses the same object
// to reconnect.
std::string ServiceConnection::open(const std::string& path)
{
    close();
    sockaddr_un address{};
    address.sun_family = AF_UNIX;
    // A path as long as the array is refused too: the zeroed structure then always keeps a
    // terminating zero after the copied bytes.
    if (path.size() >= sizeof address.sun_path)
        return "the socket's path is too long";
    std::memcpy(address.sun_path, path.c_str(), path.size());
    const int fd = socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
    if (fd < 0)
        return std::strerror(errno);
    if (connect(fd, reinterpret_cast<sockaddr*>(&address), sizeof address) != 0) {
        // Kept before the descriptor is closed, as close may change errno.
        const int e = errno;
        ::close(fd);
        return std::strerror(e);
    }
    m_fd = fd;
    return {};
}

bool ServiceConnection::send(const std::string& line)
{
    std::size_t done = 0;
    while (m_fd >= 0 && done < line.size()) {
        // The kernel may take only part of the line, so the loop goes on from what was accepted.
        // MSG_NOSIGNAL makes a vanished service an error return here, where SIGPIPE would by
        // default end the program.
        const ssize_t n = ::send(m_fd, line.data() + done, line.size() - done, MSG_NOSIGNAL);
        if (n < 0 && errno == EINTR)
            continue;
        if (n <= 0) {
            close();
            return false;
        }
        done += std::size_t(n);
    }
    return m_fd >= 0;
}

// Gives the next complete object, waiting up to the timeout. A line that has only partly come in
// stays buffered across a Timeout, so a later call can finish it. Closed means the connection is
// already shut on this side, and the caller must open it again before further use.
ServiceConnection::Got ServiceConnection::next(int timeoutMs, JsonValue& out)
{
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(timeoutMs);
    while (m_fd >= 0) {
        // The buffer is looked at before the clock and the socket: one recv can bring several
        // lines, which are handed out one per call, even with a timeout of 0.
        if (const std::size_t newline = m_buffer.find('\n'); newline != std::string::npos) {
            std::string error;
            std::optional<JsonValue> value =
                kxenc8d::parseJson(std::string_view(m_buffer).substr(0, newline), error);
            m_buffer.erase(0, newline + 1);
            // After a line that is not a JSON object the stream can no longer be matched to
            // requests, so it is treated as a lost connection.
            if (!value || value->kind != JsonValue::Kind::Object) {
                close();
                return Got::Closed;
            }
            out = std::move(*value);
            return Got::Object;
        }
        // Reached only when the buffer holds no newline, so it bounds an unfinished line; many
        // short lines that arrived together are not affected.
        if (m_buffer.size() > MaxLine) {
            close();
            return Got::Closed;
        }
        const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(
                              deadline - std::chrono::steady_clock::now())
                              .count();
        if (left <= 0)
            return Got::Timeout;
        pollfd p{m_fd, POLLIN, 0};
        const int ready = poll(&p, 1, int(left));
        if (ready < 0 && errno == EINTR)
            return Got::Timeout; // a signal: the caller looks whether it asked for a stop
        // Nothing came in this wait; the next round works out the time left and returns Timeout
        // once it is used up.
        if (ready <= 0)
            continue;
        char chunk[16384];
        const ssize_t n = recv(m_fd, chunk, sizeof chunk, 0);
        if (n < 0 && errno == EINTR)
            continue;
        // Zero bytes means the service closed its end in order, a negative result that the
        // connection failed; both end it here.
        if (n <= 0) {
            close();
            return Got::Closed;
        }
        m_buffer.append(chunk, std::size_t(n));
    }
    return Got::Closed;
}

// Gives nothing unless the object has a sequence number, both times and exactly one count and one
// speed per channel of the card. Callers can thus index every channel of the result without
// checking again.
std::optional<CardReading> readingOf(const JsonValue& sample)
{
    const JsonValue* counts = sample.find("counts");
    const JsonValue* speeds = sample.find("speeds");
    const auto seq = seqOf(sample, "seq");
    const auto time = numberOf(sample, "time");
    const auto mono = numberOf(sample, "mono");
    if (!counts || !speeds || !seq || !time || !mono || counts->items.size() != kxenc8::Channels ||
        speeds->items.size() != kxenc8::Channels)
        return std::nullopt;
    CardReading reading;
    for (int ch = 0; ch < kxenc8::Channels; ++ch) {
        const JsonValue& c = counts->items[ch];
        const JsonValue& s = speeds->items[ch];
        // One bad entry discards the whole reading, so a partly filled one never gets out.
        if (!c.integral || s.kind != JsonValue::Kind::Number)
            return std::nullopt;
        reading.counts[ch] = std::int32_t(c.integer);
        reading.speeds[ch] = s.number;
    }
    reading.seq = *seq;
    reading.wallS = *time;
    // The service gives seconds and the rest of this code works in milliseconds: 12.5 becomes
    // 12500.
    reading.monoMs = *mono * 1000;
    return reading;
}

ServiceCard::ServiceCard(std::string path) : m_path(std::move(path))
{
    if (const std::string why = m_connection.open(m_path); !why.empty())
        throw RunError("cannot reach the card service at " + m_path + ": " + why +
                       " (is kx-enc8d running, and may you open its socket?)");
    // Asked at once, so a service that accepts connections but does not answer is found out here.
    // The rate and start time are also the base for telling later whether the same service came
    // back.
    const JsonValue status = request(R"({"cmd":"status"})");
    m_rate = numberOf(status, "rate").value_or(0);
    m_started = numberOf(status, "started").value_or(0);
    // A missing rate reads as 0 and ends here as well. Later code divides by the rate, so every
    // finished ServiceCard has one above zero.
    if (m_rate <= 0)
        throw RunError("the card service at " + m_path + " gave no rate in its status");
}

// Sends one line and waits for its answer. Any class but "error" is returned, so a caller that
// needs particular fields must check for them itself. An error answer becomes a RunError with the
// service's own message and leaves the connection open, which reconnect relies on to tell a
// refusal from a lost connection.
JsonValue ServiceCard::request(const std::string& line)
{
    if (!m_connection.send(line + "\n"))
        throw RunError("the card service at " + m_path + " closed the connection");
    JsonValue answer;
    // One deadline for the whole wait: a signal ends a single call of next early, but does not
    // start the ten seconds anew.
    const auto deadline =
        std::chrono::steady_clock::now() + std::chrono::milliseconds(AnswerTimeoutMs);
    for (;;) {
        const int left = int(std::chrono::duration_cast<std::chrono::milliseconds>(
                                 deadline - std::chrono::steady_clock::now())
                                 .count());
        switch (m_connection.next(std::max(left, 0), answer)) {
        case ServiceConnection::Got::Timeout:
            // Time was left when this wait began, so it was cut short by a signal or has just run
            // out. Another round settles which: with nothing left, next is called with 0 and a
            // further Timeout throws.
            if (left > 0)
                continue;
            throw RunError("the card service at " + m_path + " did not answer within " +
                           std::to_string(AnswerTimeoutMs / 1000) + " s");
        case ServiceConnection::Got::Closed:
            throw RunError("the card service at " + m_path + " closed the connection");
        case ServiceConnection::Got::Object:
            break;
        }
        // Requests are answered in order and none is sent while watching, so this is the answer.
        if (classOf(answer) == "error")
            throw RunError(textOf(answer, "message"));
        if (classOf(answer) == "ok")
            m_changedAtMs = monotonicMs();
        return answer;
    }
}

void ServiceCard::init(int multiplier)
{
    request(R"({"cmd":"init","multiplier":)" + std::to_string(multiplier) + "}");
}

void ServiceCard::reset(const std::vector<int>& channels)
{
    request(R"({"cmd":"reset","channels":)" + channelsJson(channels) + "}");
}

void ServiceCard::preset(const std::vector<int>& channels, std::uint32_t value)
{
    // For channels 0 and 2 and value 500 the line is
    // {"cmd":"preset","channels":[0,2],"value":500}.
    request(R"({"cmd":"preset","channels":)" + channelsJson(channels) + R"(,"value":)" +
            std::to_string(value) + "}");
}

void ServiceCard::mode(const std::vector<int>& channels, int multiplier)
{
    request(R"({"cmd":"mode","channels":)" + channelsJson(channels) + R"(,"multiplier":)" +
            std::to_string(multiplier) + "}");
}

void ServiceCard::setIndex(const std::vector<int>& channels, const IndexSetting& setting)
{
    // The words are part of the protocol. Any function other than Off and Load goes out as "home",
    // so a new IndexFunction value needs its own case here.
    const char* function = setting.function == IndexFunction::Off    ? "off"
                           : setting.function == IndexFunction::Load ? "load"
                                                                     : "home";
    // The quotes around the function and polarity lie in the raw strings on either side of them,
    // so these pieces must be changed together. A result looks like
    // {"cmd":"index","channels":[1],"function":"load","resolution":1000,"multiplier":4,"polarity":"positive"}.
    request(R"({"cmd":"index","channels":)" + channelsJson(channels) + R"(,"function":")" +
            function + R"(","resolution":)" + std::to_string(setting.resolution) +
            R"(,"multiplier":)" + std::to_string(setting.multiplier) + R"(,"polarity":")" +
            (setting.polarity == IndexPolarity::Positive ? "positive" : "negative") + "\"}");
}

std::string ServiceCard::clearError(const std::vector<int>& channels)
{
    // Only the control group may change the card; anyone else's check goes on, told why.
    requireAnswer(ChannelSetOf(channels));
    try {
        request(R"({"cmd":"clear-error","channels":)" + channelsJson(channels) + "}");
    } catch (const RunError& e) {
        // A failure of this request is returned as text, with an empty string meaning success. The
        // check above stands outside the try, so a silent chip still throws.
        return e.what();
    }
    return {};
}

// The argument is not used: the request carries no parameter, and the service decides how it
// probes.
CardProbe ServiceCard::probe(int)
{
    const JsonValue answer = request(R"({"cmd":"probe"})");
    const JsonValue* chips = answer.find("chips");
    if (classOf(answer) != "probe" || !chips || chips->items.size() != kxenc8::Chips)
        throw RunError("the card service at " + m_path + " gave no probe's answer");
    CardProbe probe;
    for (const JsonValue& chip : chips->items) {
        // The chip's own number picks its slot, not its place in the list, so the service may list
        // the chips in any order. The range check keeps the index inside the array.
        const auto k = seqOf(chip, "chip");
        if (!k || *k >= kxenc8::Chips)
            throw RunError("the card service at " + m_path + " gave no probe's answer");
        const std::string verdict = textOf(chip, "verdict");
        ChipProbe& c = probe.chips[*k];
        // Silent unless the text matches one of the two other names, so a missing or unknown
        // verdict is never taken for an answering chip.
        c.verdict = ChipVerdict::Silent;
        for (const ChipVerdict v : {ChipVerdict::Answers, ChipVerdict::AnswersWrongly}) {
            if (verdict == ChipVerdictName(v))
                c.verdict = v;
        }
        // Only the 24 bits a chip's registers hold can differ.
        c.differingBits = std::uint32_t(seqOf(chip, "differing").value_or(0) & MaxPreset);
    }
    return probe;
}

// The result has one entry per channel asked for, in the same order; the length check holds the
// service to that.
std::vector<std::uint8_t> ServiceCard::flags(const std::vector<int>& channels)
{
    const JsonValue answer =
        request(R"({"cmd":"flags","channels":)" + channelsJson(channels) + "}");
    const JsonValue* flags = answer.find("flags");
    if (!flags || flags->items.size() != channels.size())
        throw RunError("the card service at " + m_path + " gave no flags");
    std::vector<std::uint8_t> out;
    // An entry that is not a whole number becomes 0xFF, which keeps the later entries lined up
    // with their channels.
    for (const JsonValue& f : flags->items)
        out.push_back(std::uint8_t(f.integral ? f.integer : 0xFF));
    return out;
}

// The flags request fails, in the service's words, where a chip the channels need is silent.
void ServiceCard::requireAnswer(ChannelSet channels)
{
    // The flags themselves are dropped; only the error that request throws matters here.
    flags(channelsOf(channels));
}

// The set is not used, as a reading from the service covers every channel of the card.
CardReading ServiceCard::latest(ChannelSet)
{
    // The latest sample may have been latched before a change this client just made: a reading
    // after a change is one latched after it (the service's clock is the machine's monotonic one).
    const auto deadline =
        std::chrono::steady_clock::now() + std::chrono::milliseconds(AnswerTimeoutMs);
    for (;;) {
        const auto reading = readingOf(request(R"({"cmd":"read"})"));
        if (!reading)
            throw RunError("the card service at " + m_path + " has no sample yet");
        // Past the deadline the newest reading is returned even if it is older than the change, so
        // the loop ends although samples have stopped coming. Without a recent change the first
        // reading passes at once.
        if (reading->monoMs > m_changedAtMs || std::chrono::steady_clock::now() > deadline)
            return *reading;
        // Half a sample period, so a new sample is noticed soon without flooding the service: at
        // 1000 Hz this waits 500 us.
        std::this_thread::sleep_for(std::chrono::microseconds(std::int64_t(500'000 / m_rate)));
    }
}

// The watch: samples as the service sends them; a connection lost is taken up again.
class ServiceStream : public ReadingStream
{
public:
    ServiceStream(ServiceCard& card, std::uint64_t every, WatchHooks hooks)
        : m_card(card), m_every(every), m_hooks(std::move(hooks))
    {
        // The watch begins in the constructor, so a refusal by the service reaches the caller of
        // watch as a RunError before any stream exists.
        start(std::nullopt);
    }

    // Waits for the next sample, however long that takes, and gives nothing only when a stop was
    // asked for. Losing the service does not end the stream, but an error message from it, or its
    // return at another rate, throws.
    std::optional<CardReading> next() override
    {
        JsonValue message;
        for (;;) {
            if (stopped())
                return std::nullopt;
            switch (m_card.m_connection.next(StopSliceMs, message)) {
            case ServiceConnection::Got::Timeout:
                continue;
            case ServiceConnection::Got::Closed:
                m_hooks.say("the card service at " + m_card.m_path +
                            " went away; connecting again");
                if (!reconnect())
                    return std::nullopt;
                continue;
            case ServiceConnection::Got::Object:
                break;
            }
            const std::string cls = classOf(message);
            if (cls == "sample") {
                if (auto reading = readingOf(message)) {
                    // The number and time are kept as a pair from the same sample, as sameSchedule
                    // reckons forward from both. A sample that cannot be read leaves them alone
                    // and is passed over.
                    m_last = reading->seq;
                    m_lastMonoMs = reading->monoMs;
                    return reading;
                }
            } else if (cls == "overrun") {
                const auto skipped = seqOf(message, "skipped").value_or(0);
                const auto next = seqOf(message, "next").value_or(0);
                // "next" is the first sample after the gap: with next 120 and skipped 20, the ring
                // message names samples 100 to 119.
                m_hooks.say(textOf(message, "reason") == "ring"
                                ? "the card service no longer held samples " +
                                      std::to_string(next - skipped) + " to " +
                                      std::to_string(next - 1) + ": they are missing here"
                                : "this reader fell behind the card service, which skipped " +
                                      std::to_string(skipped) + " samples (up to seq " +
                                      std::to_string(next) + ")");
            } else if (cls == "error") {
                throw RunError(textOf(message, "message"));
            }
        }
    }

private:
    // The hook may be left empty, and the watch then runs without a way to be stopped through it.
    bool stopped() const { return m_hooks.stopRequested && m_hooks.stopRequested(); }

    // The service's start time has whole seconds only: one started again within the second is
    // told by its schedule. The same service latches seq N at its start plus N periods (give or
    // take a latch's delay); another one began its count elsewhere.
    bool sameSchedule(const CardReading& newest) const
    {
        // A lower number means the count began again. The check also has to come first, because
        // the unsigned subtraction below would wrap. The caller makes sure that both numbers are
        // present.
        if (*newest.seq < *m_last)
            return false;
        const double periodMs = 1000 / m_card.m_rate;
        const double expectedMs = m_lastMonoMs + double(*newest.seq - *m_last) * periodMs;
        // At 1000 Hz, with seq 5000 last seen at 20000 ms, seq 5300 is expected at 20300 ms and
        // accepted within 5 ms. At 100 Hz two periods are the larger bound, so 20 ms are allowed.
        return std::abs(newest.monoMs - expectedMs) <= std::max(2 * periodMs, 5.0);
    }

    // Without a number the "since" field is left out. With one, the line reads for example
    // {"cmd":"watch","every":10,"since":5010}.
    void start(std::optional<std::uint64_t> since)
    {
        std::string line = R"({"cmd":"watch","every":)" + std::to_string(m_every);
        if (since)
            line += R"(,"since":)" + std::to_string(*since);
        m_card.request(line + "}");
    }

    // Until the service is back (or a stop), then the watch again: from where it was while the
    // same service still runs, else from its first sample, said in one line.
    bool reconnect()
    {
        for (;;) {
            if (stopped())
                return false;
            // Pausing before every attempt, the first included, keeps a service that accepts and
            // drops connections from being tried in a tight loop.
            m_hooks.pause(ReconnectMs);
            if (!m_card.m_connection.open(m_card.m_path).empty())
                continue;
            JsonValue status;
            std::optional<CardReading> newest;
            try {
                status = m_card.request(R"({"cmd":"status"})");
                // Status and reading must both be fetched before the watch starts, because
                // afterwards samples could arrive in place of an answer.
                newest = readingOf(m_card.request(R"({"cmd":"read"})"));
            } catch (const RunError&) {
                m_card.m_connection.close(); // gone again before it answered
                continue;
            }
            const double started = numberOf(status, "started").value_or(0);
            // The interval is held as a number of samples, so it depends on the rate: every 100th
            // sample is 100 ms at 1000 Hz but 200 ms at 500 Hz.
            if (const double rate = numberOf(status, "rate").value_or(0); rate != m_card.m_rate)
                throw RunError("the card service at " + m_card.m_path +
                               " came back at another rate (" + std::to_string(int(rate)) +
                               " Hz): the interval no longer holds");
            // The start time alone is not enough, so the schedule must fit as well. If no sample
            // was seen before the loss, or the service has none yet, there is nothing to compare
            // and the watch begins afresh.
            const bool same =
                started == m_card.m_started && m_last && newest && sameSchedule(*newest);
            try {
                // Resumes at the next sample due, which keeps the spacing and repeats nothing:
                // after seq 5000 with every 10 it asks from 5010.
                start(same ? std::optional<std::uint64_t>(*m_last + m_every) : std::nullopt);
            } catch (const RunError&) {
                if (m_card.m_connection.isOpen())
                    throw; // the service refused the watch
                continue;  // gone again before the watch began
            }
            if (!same) {
                // Stored so that the next loss is judged against this run of the service and not
                // the earlier one.
                m_card.m_started = started;
                m_hooks.say("the card service started again, its samples numbered from 0: those "
                            "taken while it was away are missing here");
            }
            return true;
        }
    }

    // The stream uses the card's own connection, rate and start time, so the card must outlive it
    // and send no requests of its own meanwhile.
    ServiceCard& m_card;
    std::uint64_t m_every;
    WatchHooks m_hooks;
    // Empty until the first sample has arrived; m_lastMonoMs means nothing before then.
    std::optional<std::uint64_t> m_last;
    double m_lastMonoMs = 0;
};

// "every" counts the service's samples, not milliseconds; the caller converts its interval using
// the rate.
std::unique_ptr<ReadingStream> ServiceCard::watch(std::uint64_t every, WatchHooks hooks)
{
    return std::make_unique<ServiceStream>(*this, every, std::move(hooks));
}
