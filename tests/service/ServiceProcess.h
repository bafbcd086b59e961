#pragma once

// kx-enc8d (KX_ENC8D, the built program) started by a test on a simulated card of its own, its
// socket in a folder of the test's own under /tmp, and clients that speak to it line by line.
// Every wait has a deadline.

#include <dirent.h>
#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <optional>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "Json.h"
#include "TestFolder.h"

namespace servicetest {

using Clock = std::chrono::steady_clock;
using namespace std::chrono_literals;

// One connection to the service.
class Client
{
public:
    explicit Client(const std::string& socketPath)
    {
        m_fd = socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
        sockaddr_un address{};
        address.sun_family = AF_UNIX;
        std::strncpy(address.sun_path, socketPath.c_str(), sizeof address.sun_path - 1);
        if (connect(m_fd, reinterpret_cast<sockaddr*>(&address), sizeof address) != 0) {
            close(m_fd);
            m_fd = -1;
        }
    }
    ~Client()
    {
        if (m_fd >= 0)
            close(m_fd);
    }
    Client(const Client&) = delete;
    Client& operator=(const Client&) = delete;

    bool connected() const { return m_fd >= 0; }
    int fd() const { return m_fd; }

    bool send(const std::string& text)
    {
        std::size_t done = 0;
        while (done < text.size()) {
            const ssize_t n = ::send(m_fd, text.data() + done, text.size() - done, MSG_NOSIGNAL);
            if (n <= 0)
                return false;
            done += static_cast<std::size_t>(n);
        }
        return true;
    }

    // The next line (without its newline), or empty at the deadline or when the service closed.
    std::optional<std::string> line(std::chrono::milliseconds timeout = 3000ms)
    {
        const auto deadline = Clock::now() + timeout;
        for (;;) {
            const std::size_t newline = m_buffer.find('\n');
            if (newline != std::string::npos) {
                std::string out = m_buffer.substr(0, newline);
                m_buffer.erase(0, newline + 1);
                return out;
            }
            const auto left =
                std::chrono::duration_cast<std::chrono::milliseconds>(deadline - Clock::now());
            if (left.count() <= 0)
                return std::nullopt;
            pollfd p{m_fd, POLLIN, 0};
            if (poll(&p, 1, static_cast<int>(left.count())) <= 0)
                continue;
            char chunk[65536];
            const ssize_t n = recv(m_fd, chunk, sizeof chunk, 0);
            if (n <= 0)
                return std::nullopt;
            m_buffer.append(chunk, static_cast<std::size_t>(n));
        }
    }

    // The next line read as JSON (an object of class "none" when there is no line).
    kxenc8d::JsonValue object(std::chrono::milliseconds timeout = 3000ms)
    {
        const auto text = line(timeout);
        std::string error;
        std::optional<kxenc8d::JsonValue> value;
        if (text)
            value = kxenc8d::parseJson(*text, error);
        if (!value) {
            kxenc8d::JsonValue none;
            none.kind = kxenc8d::JsonValue::Kind::Object;
            kxenc8d::JsonValue cls;
            cls.kind = kxenc8d::JsonValue::Kind::String;
            cls.text = text ? "unreadable: " + *text : "none";
            none.members.push_back({"class", cls});
            return none;
        }
        return *value;
    }

    // Sends one request and reads its answer.
    kxenc8d::JsonValue ask(const std::string& request)
    {
        send(request + "\n");
        return object();
    }

private:
    int m_fd = -1;
    std::string m_buffer;
};

inline std::string classOf(const kxenc8d::JsonValue& v)
{
    const kxenc8d::JsonValue* c = v.find("class");
    return c && c->kind == kxenc8d::JsonValue::Kind::String ? c->text : "";
}

inline std::int64_t integerOf(const kxenc8d::JsonValue& v, const char* name)
{
    const kxenc8d::JsonValue* m = v.find(name);
    return m && m->integral ? m->integer : -1;
}

// The service as a child process. Its standard error goes to a file in the folder.
class ServiceProcess
{
public:
    ServiceProcess(const TestFolder& folder, std::vector<std::string> args,
                   const std::string& name = "s")
        : m_socket(folder.path() + "/" + name), m_log(folder.path() + "/" + logName(name))
    {
        std::vector<std::string> all{KX_ENC8D, "--config", "/dev/null", "--socket", m_socket};
        all.insert(all.end(), args.begin(), args.end());
        m_pid = fork();
        if (m_pid == 0) {
            const int err = open(m_log.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
            dup2(err, STDERR_FILENO);
            setenv("KX_ENC8_SIMULATION", "private", 1);
            std::vector<char*> argv;
            for (auto& a : all)
                argv.push_back(a.data());
            argv.push_back(nullptr);
            execv(KX_ENC8D, argv.data());
            _exit(127);
        }
    }
    ~ServiceProcess()
    {
        if (m_pid > 0 && !m_exited) {
            kill(m_pid, SIGKILL);
            waitpid(m_pid, nullptr, 0);
        }
    }
    ServiceProcess(const ServiceProcess&) = delete;
    ServiceProcess& operator=(const ServiceProcess&) = delete;

    const std::string& socket() const { return m_socket; }
    pid_t pid() const { return m_pid; }

    // Until a client can connect and the first sample is there.
    bool ready(std::chrono::milliseconds timeout = 5000ms)
    {
        const auto deadline = Clock::now() + timeout;
        while (Clock::now() < deadline) {
            if (exitStatus(0ms))
                return false;
            Client c(m_socket);
            if (c.connected() && classOf(c.ask(R"({"cmd":"read"})")) == "sample")
                return true;
            std::this_thread::sleep_for(10ms);
        }
        return false;
    }

    // The exit status once it ended (within the timeout), else empty.
    std::optional<int> exitStatus(std::chrono::milliseconds timeout)
    {
        if (m_exited)
            return m_status;
        const auto deadline = Clock::now() + timeout;
        for (;;) {
            int status = 0;
            if (waitpid(m_pid, &status, WNOHANG) == m_pid) {
                m_exited = true;
                m_status = WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
                return m_status;
            }
            if (Clock::now() >= deadline)
                return std::nullopt;
            std::this_thread::sleep_for(5ms);
        }
    }

    std::optional<int> terminate(int signal = SIGTERM)
    {
        kill(m_pid, signal);
        return exitStatus(5000ms);
    }

    std::string log() const
    {
        std::ifstream in(m_log);
        std::stringstream text;
        text << in.rdbuf();
        return text.str();
    }

private:
    // Beside the folder's other files, whatever folder the socket is in.
    static std::string logName(std::string name)
    {
        for (char& c : name)
            if (c == '/')
                c = '_';
        return name + ".log";
    }

    std::string m_socket;
    std::string m_log;
    pid_t m_pid = -1;
    bool m_exited = false;
    int m_status = -1;
};

} // namespace servicetest
