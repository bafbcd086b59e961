/*
 * Runs a mosquitto broker and a test program as child processes on loopback, and collects what
 * they publish or print. Broker and Child both start their process through spawn and reap it
 * through waitPid; a pid of -1 in either means there is nothing to signal or reap. A broker counts
 * as started once a TCP connection to its port succeeds. Subscriber receives on the mosquitto
 * library's own thread, so its messages are shared under a mutex and a condition variable wakes
 * the waiting test. sampleSeqs and states then pick payloads out of the collected messages.
 */
#include "LoopbackPeers.h"

#include <arpa/inet.h>
#include <fcntl.h>
#include <netinet/in.h>
#include <poll.h>
#include <signal.h>
#include <sys/prctl.h>
#include <sys/socket.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cctype>
#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <thread>

namespace fs = std::filesystem;
using Clock = std::chrono::steady_clock;

namespace loopback {

namespace {

constexpr const char* DirStem = "kx-exports-test-";

// Folders of earlier runs killed before they could remove their own: named by their pid.
void removeLeftovers()
{
    std::error_code ec;
    for (const auto& e : fs::directory_iterator(fs::temp_directory_path(), ec)) {
        const std::string name = e.path().filename().string();
        if (name.rfind(DirStem, 0) != 0)
            continue;
        // The conversion stops at the dash after the pid: "kx-exports-test-1234-AbCdEf" gives
        // 1234. A name with no number there gives 0 and is left alone.
        const long pid = std::strtol(name.c_str() + std::strlen(DirStem), nullptr, 10);
        // Signal 0 delivers nothing and just tests for the process. ESRCH means it is gone; EPERM
        // would mean another user's live process, whose folder must stay.
        if (pid > 0 && ::kill(static_cast<pid_t>(pid), 0) < 0 && errno == ESRCH)
            fs::remove_all(e.path(), ec);
    }
}

bool accepts(int port)
{
    const int fd = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    sockaddr_in a{};
    a.sin_family = AF_INET;
    a.sin_port = htons(static_cast<std::uint16_t>(port));
    a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    const bool ok = ::connect(fd, reinterpret_cast<sockaddr*>(&a), sizeof a) == 0;
    ::close(fd);
    return ok;
}

// fork and exec `argv`, its standard output to `out` and standard error to `err` (or /dev/null).
pid_t spawn(const std::vector<std::string>& argv, int out, const std::string& err)
{
    const pid_t parent = ::getpid();
    const pid_t pid = ::fork();
    if (pid != 0)
        return pid;
    ::prctl(PR_SET_PDEATHSIG, SIGKILL);
    // The death signal covers a parent that dies after the prctl call. One that died between fork
    // and that call shows up as a changed parent pid, so the child ends by itself.
    if (::getppid() != parent)
        _exit(127);
    // The dup2 copies do not inherit close-on-exec, so descriptors 1 and 2 survive the exec while
    // this one closes. O_APPEND keeps the log of earlier launches when a broker is restarted.
    const int errFd = ::open(err.empty() ? "/dev/null" : err.c_str(),
                             O_WRONLY | O_CREAT | O_APPEND | O_CLOEXEC, 0600);
    ::dup2(out >= 0 ? out : errFd, 1);
    ::dup2(errFd, 2);
    std::vector<char*> args;
    for (const auto& a : argv)
        args.push_back(const_cast<char*>(a.c_str()));
    args.push_back(nullptr);
    ::execvp(args[0], args.data());
    // Reached when exec failed. _exit leaves out the exit handlers and stdio buffers that fork
    // copied from the test.
    _exit(127);
}

// Polls every 5 ms and returns the exit code, 128 plus the signal number (143 for SIGTERM), or -1
// at the deadline. With ms = 0 it looks once. A result of 0 or more means the process is reaped
// and its pid may be reused, so the caller must forget it.
int waitPid(pid_t pid, int ms)
{
    const auto deadline = Clock::now() + std::chrono::milliseconds(ms);
    for (;;) {
        int status = 0;
        if (::waitpid(pid, &status, WNOHANG) == pid)
            return WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
        if (Clock::now() >= deadline)
            return -1;
        std::this_thread::sleep_for(std::chrono::milliseconds(5));
    }
}

} // namespace

// Nothing reserves the port after the close, so another process can take it before the caller
// binds; Broker::start retries for that reason.
int freePort()
{
    const int fd = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    sockaddr_in a{};
    a.sin_family = AF_INET;
    a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    ::bind(fd, reinterpret_cast<sockaddr*>(&a), sizeof a);
    socklen_t len = sizeof a;
    ::getsockname(fd, reinterpret_cast<sockaddr*>(&a), &len);
    ::close(fd);
    return ntohs(a.sin_port);
}

Broker::Broker(const std::string& extraConfig) : m_extra(extraConfig)
{
    removeLeftovers();
    std::string templ =
        (fs::temp_directory_path() / (DirStem + std::to_string(::getpid()) + "-XXXXXX")).string();
    // If mkdtemp fails, m_dir stays empty and start() returns false.
    if (::mkdtemp(templ.data()))
        m_dir = templ;
}

Broker::~Broker()
{
    // The broker must end before its folder goes, since its configuration and log are in there.
    stop();
    std::error_code ec;
    if (!m_dir.empty())
        fs::remove_all(m_dir, ec);
}

bool Broker::launch()
{
    std::string extra = m_extra;
    for (auto at = extra.find("{dir}"); at != std::string::npos; at = extra.find("{dir}"))
        extra.replace(at, 5, m_dir);
    {
        // The enclosing block closes the stream, so the whole configuration is on disk before the
        // broker is spawned to read it.
        std::ofstream conf(m_dir + "/mosquitto.conf");
        conf << "listener " << m_port << " 127.0.0.1\n"
             << "persistence false\n"
             // Run as root (a CI container), mosquitto would switch to its own user, which
             // cannot read this folder; as anyone else this line does nothing.
             << "user root\n"
             << (m_extra.find("allow_anonymous") == std::string::npos ? "allow_anonymous true\n"
                                                                      : "")
             << extra << "\n";
    }
    // Debian installs the broker in /usr/sbin, which an ordinary user's PATH leaves out.
    const std::string program =
        ::access("/usr/sbin/mosquitto", X_OK) == 0 ? "/usr/sbin/mosquitto" : "mosquitto";
    m_pid = spawn({program, "-c", m_dir + "/mosquitto.conf"}, -1, m_dir + "/broker.log");
    const auto deadline = Clock::now() + std::chrono::seconds(5);
    while (Clock::now() < deadline) {
        if (accepts(m_port))
            return true;
        if (waitPid(m_pid, 0) >= 0) { // it ended: the port was taken meanwhile, or no mosquitto
            // waitPid has reaped it, so stop() must not signal this pid.
            m_pid = -1;
            return false;
        }
        std::this_thread::sleep_for(std::chrono::milliseconds(5));
    }
    return false;
}

bool Broker::start()
{
    if (m_dir.empty())
        return false;
    // A port once chosen is kept, so clients can reconnect to a restarted broker.
    if (m_port != 0)
        return launch();
    for (int attempt = 0; attempt < 3; ++attempt) {
        m_port = freePort();
        if (launch())
            return true;
    }
    return false;
}

void Broker::stop()
{
    if (m_pid <= 0)
        return;
    ::kill(m_pid, SIGTERM);
    // A broker that outlasts SIGTERM by 3 seconds is killed; the second wait reaps it so that no
    // zombie stays.
    if (waitPid(m_pid, 3000) < 0) {
        ::kill(m_pid, SIGKILL);
        waitPid(m_pid, 3000);
    }
    m_pid = -1;
}

Subscriber::Subscriber(int port, const std::string& filter)
{
    mosquitto_lib_init();
    // The null id makes the library generate one, which it allows with a clean session. `this`
    // comes back as the second argument of onMessage.
    m_client = mosquitto_new(nullptr, true, this);
    mosquitto_message_callback_set(m_client, &Subscriber::onMessage);
    if (mosquitto_connect(m_client, "127.0.0.1", port, 10) != MOSQ_ERR_SUCCESS)
        return;
    mosquitto_subscribe(m_client, nullptr, filter.c_str(), 1);
    // m_ok says that the network thread runs, not that the broker has confirmed the subscription.
    m_ok = mosquitto_loop_start(m_client) == MOSQ_ERR_SUCCESS;
}

Subscriber::~Subscriber()
{
    mosquitto_disconnect(m_client);
    // Stopping joins the network thread, so no callback can touch the client or this object once
    // they are destroyed.
    mosquitto_loop_stop(m_client, true);
    mosquitto_destroy(m_client);
}

void Subscriber::onMessage(mosquitto*, void* self, const mosquitto_message* msg)
{
    auto* s = static_cast<Subscriber*>(self);
    // Topic and payload belong to the library and are valid during the callback, so both are
    // copied. The payload has no terminator, hence the explicit length.
    Message m{msg->topic,
              std::string(static_cast<const char*>(msg->payload),
                          static_cast<std::size_t>(msg->payloadlen)),
              msg->retain, msg->qos};
    {
        std::lock_guard lock(s->m_mutex);
        s->m_messages.push_back(std::move(m));
    }
    s->m_changed.notify_all();
}

bool Subscriber::waitFor(const std::function<bool(const std::vector<Message>&)>& done, int ms)
{
    std::unique_lock lock(m_mutex);
    // `done` runs with m_mutex held, so it must not call messages() on this subscriber, which
    // would deadlock. It is tested before the first wait, so messages already there count.
    return m_changed.wait_for(lock, std::chrono::milliseconds(ms),
                              [&] { return done(m_messages); });
}

std::vector<Message> Subscriber::messages()
{
    std::lock_guard lock(m_mutex);
    return m_messages;
}

Child::Child(const std::string& stderrFile, const std::vector<std::string>& args)
    : m_errFile(stderrFile)
{
    int p[2];
    if (::pipe2(p, O_CLOEXEC) < 0)
        return;
    // The parent has to close its write end after the fork; while it stayed open, reading m_out
    // would not reach end of file when the child ends.
    m_pid = spawn(args, p[1], m_errFile);
    ::close(p[1]);
    m_out = p[0];
}

Child::~Child()
{
    if (m_pid > 0 && waitPid(m_pid, 0) < 0) {
        ::kill(m_pid, SIGKILL);
        waitPid(m_pid, 3000);
    }
    if (m_out >= 0)
        ::close(m_out);
}

bool Child::waitForOutput(const std::string& line, int ms)
{
    const auto deadline = Clock::now() + std::chrono::milliseconds(ms);
    // The newline keeps a line that has arrived in part from matching. The search covers
    // everything read so far, so a line that came with an earlier read is found without waiting.
    while (m_stdoutText.find(line + "\n") == std::string::npos) {
        const auto left =
            std::chrono::duration_cast<std::chrono::milliseconds>(deadline - Clock::now());
        if (left.count() <= 0)
            return false;
        pollfd p{m_out, POLLIN, 0};
        if (::poll(&p, 1, static_cast<int>(left.count())) <= 0)
            return false;
        char buf[256];
        const ssize_t n = ::read(m_out, buf, sizeof buf);
        if (n <= 0)
            return false;
        m_stdoutText.append(buf, static_cast<std::size_t>(n));
    }
    return true;
}

void Child::signal(int sig)
{
    if (m_pid > 0)
        ::kill(m_pid, sig);
}

int Child::wait(int ms)
{
    const int status = waitPid(m_pid, ms);
    // Forgetting a reaped pid keeps signal() and the destructor from hitting a process that reuses
    // it. After a timeout the pid stays, so the caller can wait again.
    if (status >= 0)
        m_pid = -1;
    return status;
}

std::string Child::errors() const
{
    std::ifstream in(m_errFile);
    std::stringstream s;
    s << in.rdbuf();
    return s.str();
}

std::vector<std::uint64_t> sampleSeqs(const std::vector<Message>& messages)
{
    const std::string head = "{\"seq\":";
    std::vector<std::uint64_t> out;
    // A payload starting {"seq":42, gives 42, as the conversion stops at the comma. The digit test
    // drops a negative number, and a payload that ends after the head, where the index reads the
    // string's terminator.
    for (const auto& m : messages)
        if (m.topic.ends_with("/sample") && m.payload.rfind(head, 0) == 0 &&
            std::isdigit(static_cast<unsigned char>(m.payload[head.size()])))
            out.push_back(std::strtoull(m.payload.c_str() + head.size(), nullptr, 10));
    return out;
}

std::vector<std::string> states(const std::vector<Message>& messages)
{
    std::vector<std::string> out;
    for (const auto& m : messages)
        if (m.topic.ends_with("/state"))
            out.push_back(m.payload);
    return out;
}

} // namespace loopback
