#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <ostream>
#include <string>

#include "CardAccess.h"
#include "Json.h"

// The card through the card service kx-enc8d: one request a line on a Unix socket, one answer a
// line, and a watch that streams the service's samples.

// The socket a client uses when none is named: the user's own service on the simulated card if
// its socket is there, else the system's.
std::string defaultServiceSocket(std::uint16_t base);

// One connection to the service. Every wait is bounded; the service may vanish at any time.
class ServiceConnection
{
public:
    ServiceConnection() = default;
    ~ServiceConnection();
    ServiceConnection(const ServiceConnection&) = delete;
    ServiceConnection& operator=(const ServiceConnection&) = delete;

    // Connects; an empty text when done, or why not.
    std::string open(const std::string& path);
    bool isOpen() const { return m_fd >= 0; }
    void close();

    bool send(const std::string& line);

    enum class Got
    {
        Object,
        Timeout,
        Closed // the service closed the connection, or said something that is no JSON object;
               // the connection is closed here too
    };
    // The next answer, waiting at most timeoutMs.
    Got next(int timeoutMs, kxenc8d::JsonValue& out);

private:
    int m_fd = -1;
    std::string m_buffer;
};

// What a watching reader is told besides its samples, and what it is asked.
struct WatchHooks
{
    // One line for the user (the service went away, a gap): standard error.
    std::function<void(const std::string&)> say;
    // A stop was asked for: a wait for the next sample ends.
    std::function<bool()> stopRequested;
    // Waits about the milliseconds, or less if a stop was asked for.
    std::function<void(int)> pause;
};

class ServiceCard : public CardAccess
{
public:
    // Connects and asks the service's status; throws RunError when it cannot be reached.
    explicit ServiceCard(std::string path);

    const std::string& path() const { return m_path; }
    double rate() const { return m_rate; }

    void init(int multiplier) override;
    void reset(const std::vector<int>& channels) override;
    void preset(const std::vector<int>& channels, std::uint32_t value) override;
    void mode(const std::vector<int>& channels, int multiplier) override;
    void setIndex(const std::vector<int>& channels, const IndexSetting& setting) override;
    std::string clearError(const std::vector<int>& channels) override;
    CardProbe probe(int multiplier) override;
    std::vector<std::uint8_t> flags(const std::vector<int>& channels) override;
    void requireAnswer(ChannelSet channels) override;
    CardReading latest(ChannelSet channels) override;

    // Every `every`-th sample of the service, from the next one on. A service that goes away is
    // said in one line and connected to again; the stream resumes where it was while the
    // service still holds the samples, and says in one line what it could not get.
    std::unique_ptr<ReadingStream> watch(std::uint64_t every, WatchHooks hooks);

    // Sends one request and returns its answer; an error answer throws RunError with the
    // service's words.
    kxenc8d::JsonValue request(const std::string& line);

private:
    friend class ServiceStream;
    std::string m_path;
    ServiceConnection m_connection;
    double m_rate = 0;
    double m_started = 0;
    double m_changedAtMs =
        0; // when the service last said a change was done, on the monotonic clock
};

// A sample object of the service as a reading; empty when it is not one.
std::optional<CardReading> readingOf(const kxenc8d::JsonValue& sample);
