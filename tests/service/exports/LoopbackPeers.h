#pragma once

// The peers the exports' tests start for themselves on 127.0.0.1: a mosquitto broker in a
// folder of its own, a subscriber, and the exports in a child process (export_child). Every one
// is stopped and removed when the test ends, and dies with the test if the test is killed.

#include <mosquitto.h>

#include <chrono>
#include <condition_variable>
#include <functional>
#include <mutex>
#include <string>
#include <vector>

namespace loopback {

// A port the kernel had free a moment ago (bind to port 0, then let go).
int freePort();

class Broker
{
public:
    // `extraConfig` lines go into the broker's configuration (e.g. a password file), "{dir}"
    // standing for the broker's folder.
    explicit Broker(const std::string& extraConfig = "");
    ~Broker();
    Broker(const Broker&) = delete;
    Broker& operator=(const Broker&) = delete;

    bool start(); // on the same port each time; true once it accepts connections
    void stop();
    int port() const { return m_port; }
    const std::string& dir() const { return m_dir; }

private:
    bool launch();
    std::string m_dir;
    std::string m_extra;
    int m_port = 0;
    int m_pid = -1;
};

struct Message
{
    std::string topic, payload;
    bool retained = false;
    int qos = 0;
};

class Subscriber
{
public:
    Subscriber(int port, const std::string& filter);
    ~Subscriber();
    Subscriber(const Subscriber&) = delete;
    Subscriber& operator=(const Subscriber&) = delete;

    bool connected() const { return m_ok; }
    // Waits until `done` holds for the messages so far, at most `ms`.
    bool waitFor(const std::function<bool(const std::vector<Message>&)>& done, int ms);
    std::vector<Message> messages();

private:
    static void onMessage(mosquitto*, void*, const mosquitto_message*);
    mosquitto* m_client = nullptr;
    bool m_ok = false;
    std::mutex m_mutex;
    std::condition_variable m_changed;
    std::vector<Message> m_messages;
};

// The exports' child process, standard error into a file.
class Child
{
public:
    Child(const std::string& stderrFile, const std::vector<std::string>& args);
    ~Child(); // SIGKILL if still running
    bool waitForOutput(const std::string& line, int ms);
    void signal(int sig);
    int wait(int ms);           // exit status, or -1 if it had not ended
    std::string errors() const; // its standard error so far
    int pid() const { return m_pid; }

private:
    int m_pid = -1;
    int m_out = -1;
    std::string m_stdoutText;
    std::string m_errFile;
};

// The sequence numbers of the `…/sample` messages, in order.
std::vector<std::uint64_t> sampleSeqs(const std::vector<Message>& messages);
// The `…/state` payloads, in order.
std::vector<std::string> states(const std::vector<Message>& messages);

} // namespace loopback
