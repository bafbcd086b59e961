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
        fd_ = socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
        sockaddr_un address{};
        address.sun_family = AF_UNIX;
        std::strncpy(address.sun_path, socketPath.c_str(), sizeof address.sun_path - 1);
        if (connect(fd_, reinterpret_cast<sockaddr*>(&address), sizeof address) != 0) {
            close(fd_);
            fd_ = -1;
        }
    }
    ~Client()
    {
        if (fd_ >= 0)
            close(fd_);
    }
    Client(const Client&) = delete;
    Client& operator=(const Client&) = delete;

    bool connected() const { return fd_ >= 0; }
    int fd() const { return fd_; }

    bool send(const std::string& text)
    {
        std::size_t done = 0;
        while (done < text.size()) {
            const ssize_t n = ::send(fd_, text.data() + done, text.size() - done, MSG_NOSIGNAL);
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
            const std::size_t newline = buffer_.find('\n');
            if (newline != std::string::npos) {
                std::string out = buffer_.substr(0, newline);
                buffer_.erase(0, newline + 1);
                return out;
            }
            const auto left =
                std::chrono::duration_cast<std::chrono::milliseconds>(deadline - Clock::now());
            if (left.count() <= 0)
                return std::nullopt;
            pollfd p{fd_, POLLIN, 0};
            if (poll(&p, 1, static_cast<int>(left.count())) <= 0)
                continue;
            char chunk[65536];
            const ssize_t n = recv(fd_, chunk, sizeof chunk, 0);
            if (n <= 0)
                return std::nullopt;
            buffer_.append(chunk, static_cast<std::size_t>(n));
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
    int fd_ = -1;
    std::string buffer_;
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
        : socket_(folder.path() + "/" + name), log_(folder.path() + "/" + logName(name))
    {
        std::vector<std::string> all{KX_ENC8D, "--config", "/dev/null", "--socket", socket_};
        all.insert(all.end(), args.begin(), args.end());
        pid_ = fork();
        if (pid_ == 0) {
            const int err = open(log_.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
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
        if (pid_ > 0 && !exited_) {
            kill(pid_, SIGKILL);
            waitpid(pid_, nullptr, 0);
        }
    }
    ServiceProcess(const ServiceProcess&) = delete;
    ServiceProcess& operator=(const ServiceProcess&) = delete;

    const std::string& socket() const { return socket_; }
    pid_t pid() const { return pid_; }

    // Until a client can connect and the first sample is there.
    bool ready(std::chrono::milliseconds timeout = 5000ms)
    {
        const auto deadline = Clock::now() + timeout;
        while (Clock::now() < deadline) {
            if (exitStatus(0ms))
                return false;
            Client c(socket_);
            if (c.connected() && classOf(c.ask(R"({"cmd":"read"})")) == "sample")
                return true;
            std::this_thread::sleep_for(10ms);
        }
        return false;
    }

    // The exit status once it ended (within the timeout), else empty.
    std::optional<int> exitStatus(std::chrono::milliseconds timeout)
    {
        if (exited_)
            return status_;
        const auto deadline = Clock::now() + timeout;
        for (;;) {
            int status = 0;
            if (waitpid(pid_, &status, WNOHANG) == pid_) {
                exited_ = true;
                status_ = WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
                return status_;
            }
            if (Clock::now() >= deadline)
                return std::nullopt;
            std::this_thread::sleep_for(5ms);
        }
    }

    std::optional<int> terminate(int signal = SIGTERM)
    {
        kill(pid_, signal);
        return exitStatus(5000ms);
    }

    std::string log() const
    {
        std::ifstream in(log_);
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

    std::string socket_;
    std::string log_;
    pid_t pid_ = -1;
    bool exited_ = false;
    int status_ = -1;
};

} // namespace servicetest
