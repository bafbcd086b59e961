// kx-enc8 through the card service: kx-enc8d started here on the simulated card this test's
// processes share (in a folder of the test's own), so the same command can be run on the card's
// ports and through the service and the two compared.

#include <gtest/gtest.h>

#include <fcntl.h>
#include <pwd.h>
#include <signal.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QRegularExpression>
#include <QString>
#include <QStringList>
#include <array>
#include <atomic>
#include <chrono>
#include <cstdio>
#include <fstream>
#include <map>
#include <sstream>
#include <string>
#include <thread>

#include "ServiceProcess.h"
#include "Staging.h"
#include "TestFolder.h"

namespace {

using namespace std::chrono_literals;
using servicetest::Client;
using servicetest::TestFolder;

struct Result
{
    int status = -1;
    std::string out;
    std::string err;
};

std::string fileText(const std::string& path)
{
    std::ifstream in(path);
    std::stringstream text;
    text << in.rdbuf();
    return text.str();
}

// kx-enc8d on the shared simulated card of the folder, its socket and log in the folder.
class Service
{
public:
    Service(const std::string& dir, std::vector<std::string> args = {})
        : m_socket(dir + "/s"), m_dir(dir)
    {
        start(args);
    }
    ~Service() { kill(); }

    void start(std::vector<std::string> args = {})
    {
        std::vector<std::string> all{KX_ENC8D, "--config", "/dev/null", "--socket", m_socket};
        all.insert(all.end(), args.begin(), args.end());
        m_pid = fork();
        if (m_pid == 0) {
            const int err =
                open((m_dir + "/service.log").c_str(), O_WRONLY | O_CREAT | O_APPEND, 0600);
            dup2(err, STDERR_FILENO);
            setenv("XDG_RUNTIME_DIR", m_dir.c_str(), 1);
            setenv("KX_ENC8_SIMULATION", "shared", 1);
            std::vector<char*> argv;
            for (auto& a : all)
                argv.push_back(a.data());
            argv.push_back(nullptr);
            execv(KX_ENC8D, argv.data());
            _exit(127);
        }
    }

    // Until a client gets a sample.
    bool ready()
    {
        const auto deadline = std::chrono::steady_clock::now() + 5s;
        while (std::chrono::steady_clock::now() < deadline) {
            Client c(m_socket);
            if (c.connected() && servicetest::classOf(c.ask(R"({"cmd":"read"})")) == "sample")
                return true;
            std::this_thread::sleep_for(10ms);
        }
        return false;
    }

    void kill()
    {
        if (m_pid > 0) {
            ::kill(m_pid, SIGKILL);
            waitpid(m_pid, nullptr, 0);
        }
        m_pid = -1;
    }

    std::int64_t late()
    {
        Client c(m_socket);
        return servicetest::integerOf(c.ask(R"({"cmd":"status"})"), "late");
    }

    const std::string& socket() const { return m_socket; }

private:
    std::string m_socket;
    std::string m_dir;
    pid_t m_pid = -1;
};

class CliService : public ::testing::Test
{
protected:
    void SetUp() override
    {
        ASSERT_FALSE(m_folder.path().empty());
        m_dir = m_folder.path();
    }

    // kx-enc8 with the shared card of the folder; `service`: through the test's service.
    std::string command(const std::string& args, bool service, const std::string& prefix = {}) const
    {
        return prefix + "env XDG_RUNTIME_DIR=" + m_dir + " KX_ENC8_SIMULATION=shared " + m_tool +
               (service ? " --service=" + m_dir + "/s " : " ") + args;
    }

    // `prefix`: a command the tool is run through (another user's).
    Result run(const std::string& args, bool service, const std::string& prefix = {})
    {
        const std::string errFile = m_dir + "/stderr-" + std::to_string(++m_runs);
        Result result;
        FILE* pipe = popen((command(args, service, prefix) + " 2>" + errFile).c_str(), "r");
        if (!pipe)
            return result;
        std::array<char, 4096> buffer;
        while (std::fgets(buffer.data(), buffer.size(), pipe))
            result.out += buffer.data();
        const int status = pclose(pipe);
        result.status = WIFEXITED(status) ? WEXITSTATUS(status) : -1;
        result.err = fileText(errFile);
        return result;
    }

    TestFolder m_folder;
    std::string m_dir;
    std::string m_tool = KX_ENC8; // the kx-enc8 the commands run
    int m_runs = 0;
};

// A JSON row without what only the service's rows carry, for comparing the two.
QJsonObject withoutSeq(const std::string& line)
{
    QJsonObject row = QJsonDocument::fromJson(QByteArray::fromStdString(line)).object();
    row.remove("seq");
    return row;
}

QStringList linesOf(const std::string& text)
{
    return QString::fromStdString(text).split('\n', Qt::SkipEmptyParts);
}

TEST_F(CliService, EachCommandAnswersAsOnTheCardsPorts)
{
    Service service(m_dir);
    ASSERT_TRUE(service.ready()) << fileText(m_dir + "/service.log");
    struct Case
    {
        const char* name;
        const char* args;
    };
    const Case cases[] = {
        {"init", "init"},
        {"probe", "probe"},
        {"probe_json", "probe --format json"},
        {"flags", "flags 0,3"},
        {"reset", "reset 2"},
        {"preset", "preset 1 F9F"},
        {"mode", "mode 0,5 -m 2"},
        {"index_home", "index 3 home -r 1000 -m 4"},
        {"index_off", "index 3 off"},
        {"no_such_channel", "flags 8"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const Result direct = run(c.args, false);
        const Result served = run(c.args, true);
        EXPECT_EQ(served.status, direct.status) << served.err;
        EXPECT_EQ(served.out, direct.out);
        EXPECT_EQ(served.err, direct.err);
    }
}

TEST_F(CliService, ReadPrintsTheSameRowsWithTheSamplesSeq)
{
    Service service(m_dir);
    ASSERT_TRUE(service.ready());
    ASSERT_EQ(run("init", true).status, 0);
    ASSERT_EQ(run("sim 0 --rpm 60", false).status, 0);

    const Result directJson = run("read -c 0,3 -n 3 -i 20 -f json", false);
    const Result servedJson = run("read -c 0,3 -n 3 -i 20 -f json", true);
    ASSERT_EQ(servedJson.status, 0) << servedJson.err;
    const QStringList direct = linesOf(directJson.out);
    const QStringList served = linesOf(servedJson.out);
    ASSERT_EQ(served.size(), 3);
    ASSERT_EQ(direct.size(), 3);
    for (int i = 0; i < 3; ++i) {
        const QJsonObject row = QJsonDocument::fromJson(served[i].toUtf8()).object();
        EXPECT_TRUE(row.value("seq").isDouble()) << served[i].toStdString();
        EXPECT_EQ(withoutSeq(served[i].toStdString()).keys(),
                  withoutSeq(direct[i].toStdString()).keys());
        const QJsonArray channels = row.value("channels").toArray();
        ASSERT_EQ(channels.size(), 2);
        EXPECT_EQ(channels[1].toObject().value("channel").toInt(), 3);
        // The service's own speed of a shaft at 60 rpm (over its last 100 ms: one only just
        // started may show less).
        EXPECT_GT(channels[0].toObject().value("rpm").toDouble(), 0) << served[i].toStdString();
        EXPECT_LT(channels[0].toObject().value("rpm").toDouble(), 62) << served[i].toStdString();
    }
    // One interval of 20 ms is 20 of the service's periods at 1 kHz.
    const auto seqOf = [&](int i) {
        return QJsonDocument::fromJson(served[i].toUtf8()).object().value("seq").toInteger();
    };
    EXPECT_EQ(seqOf(1) - seqOf(0), 20);
    EXPECT_EQ(seqOf(0) % 20, 0);

    const Result directCsv = run("read -c 0 -n 1 -f csv --time iso", false);
    const Result servedCsv = run("read -c 0 -n 1 -f csv --time iso", true);
    EXPECT_EQ(linesOf(servedCsv.out).value(0), "seq," + linesOf(directCsv.out).value(0));
    EXPECT_TRUE(linesOf(servedCsv.out)
                    .value(1)
                    .contains(QRegularExpression(
                        "^\\d+,20\\d\\d-\\d\\d-\\d\\dT\\d\\d:\\d\\d:\\d\\d\\.\\d{6}Z,")))
        << servedCsv.out;
}

TEST_F(CliService, RefusesInOneLineWhatTheServiceKeepsOrCannotDo)
{
    // 400 samples a second: a period of 2.5 ms.
    Service service(m_dir, {"--rate", "400"});
    ASSERT_TRUE(service.ready());
    struct Case
    {
        const char* name;
        const char* args;
        const char* words;
    };
    const Case cases[] = {
        {"interval_not_whole_periods", "read -n 1 -i 3", "whole number of its periods of 2.5 ms"},
        {"interval_below_a_period", "read -n 1 -i 1", "whole number of its periods"},
        {"resolution_kept", "read -n 1 -i 5 -r 500", "leave out --resolution"},
        {"multiplier_kept", "read -n 1 -i 5 -m 2", "leave out --multiplier"},
        {"preset_kept", "read -n 1 -i 5 -p 0=F9F", "leave out --preset"},
        {"sim_is_the_cards_own", "sim", "not through the card service"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const Result r = run(c.args, true);
        EXPECT_EQ(r.status, 2);
        EXPECT_EQ(r.out, "");
        EXPECT_EQ(std::count(r.err.begin(), r.err.end(), '\n'), 1) << r.err;
        EXPECT_NE(r.err.find(c.words), std::string::npos) << r.err;
    }
    const Result fine = run("read -n 2 -i 5 -f csv", true);
    EXPECT_EQ(fine.status, 0) << fine.err;
    EXPECT_EQ(linesOf(fine.out).size(), 3);
}

// Two readers at once at every sample: where their seqs overlap the same counts and times, and a
// seq missing in one only where the service took no sample (its late ones).
TEST_F(CliService, TwoReadersAtOnceSeeTheSameSamples)
{
    Service service(m_dir);
    ASSERT_TRUE(service.ready());
    ASSERT_EQ(run("init", true).status, 0);
    ASSERT_EQ(run("sim 0 --rpm 600", false).status, 0);
    Result results[2];
    std::thread second([&] {
        results[1] = run("read --count 300 --interval 1 --format json --time epoch", true);
    });
    results[0] = run("read --count 300 --interval 1 --format json --time epoch", true);
    second.join();

    std::map<qint64, QJsonObject> seen[2];
    for (int r = 0; r < 2; ++r) {
        ASSERT_EQ(results[r].status, 0) << results[r].err;
        for (const QString& line : linesOf(results[r].out)) {
            QJsonObject row = QJsonDocument::fromJson(line.toUtf8()).object();
            const qint64 seq = row.take("seq").toInteger(-1);
            ASSERT_GE(seq, 0) << line.toStdString();
            EXPECT_TRUE(row.value("time").isDouble());
            seen[r][seq] = row;
        }
        EXPECT_EQ(seen[r].size(), 300u);
    }
    const qint64 from = std::max(seen[0].begin()->first, seen[1].begin()->first);
    const qint64 to = std::min(seen[0].rbegin()->first, seen[1].rbegin()->first);
    ASSERT_LT(from, to) << "the two reads did not overlap";
    std::int64_t missing = 0;
    for (qint64 seq = from; seq <= to; ++seq) {
        const bool in0 = seen[0].count(seq) != 0;
        const bool in1 = seen[1].count(seq) != 0;
        EXPECT_EQ(in0, in1) << "seq " << seq << " reached one reader only";
        if (in0 && in1) {
            EXPECT_EQ(seen[0][seq], seen[1][seq]) << "seq " << seq;
        }
        missing += !in0;
    }
    EXPECT_LE(missing, service.late());
}

// `kx-enc8 --service=SOCKET read -c 0 -i 10 -f csv` running until interrupted, its rows read as
// they come, its standard error in a file.
class WatchingRead
{
public:
    WatchingRead(const std::string& dir, const std::string& socket) : m_errFile(dir + "/watch.err")
    {
        const std::string service = "--service=" + socket;
        int fds[2];
        if (pipe(fds) != 0)
            return;
        m_pid = fork();
        if (m_pid == 0) {
            dup2(fds[1], STDOUT_FILENO);
            dup2(open(m_errFile.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600), STDERR_FILENO);
            close(fds[0]);
            setenv("XDG_RUNTIME_DIR", dir.c_str(), 1);
            setenv("KX_ENC8_SIMULATION", "shared", 1);
            execl(KX_ENC8, KX_ENC8, service.c_str(), "read", "-c", "0", "-i", "10", "-f", "csv",
                  nullptr);
            _exit(127);
        }
        close(fds[1]);
        m_out = fdopen(fds[0], "r");
        nextSeq(); // the header
    }
    // Not left running when an assertion ends the test early.
    ~WatchingRead()
    {
        if (m_pid > 0 && kill(m_pid, SIGKILL) == 0)
            waitpid(m_pid, nullptr, 0);
        if (m_out)
            fclose(m_out);
    }

    bool started() const { return m_pid > 0 && m_out; }
    // The seq of the next row, or -1 when the tool ended.
    long nextSeq()
    {
        return std::fgets(m_line.data(), m_line.size(), m_out) ? std::atol(m_line.data()) : -1;
    }
    std::string said() const { return fileText(m_errFile); }

    // An interrupt ends it after a whole row: its exit status.
    int interrupt()
    {
        kill(m_pid, SIGINT);
        while (std::fgets(m_line.data(), m_line.size(), m_out)) {
        }
        int status = 0;
        waitpid(m_pid, &status, 0);
        m_pid = -1;
        return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
    }

private:
    std::string m_errFile;
    pid_t m_pid = -1;
    FILE* m_out = nullptr;
    std::array<char, 512> m_line{};
};

// Copies one connection at a time between a socket of its own and the service's, until told to
// cut it: to the client, the service went away, though it still runs.
class Relay
{
public:
    Relay(const std::string& path, const std::string& target) : m_path(path), m_target(target)
    {
        m_listener = socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
        sockaddr_un address{};
        address.sun_family = AF_UNIX;
        std::strncpy(address.sun_path, path.c_str(), sizeof address.sun_path - 1);
        bind(m_listener, reinterpret_cast<sockaddr*>(&address), sizeof address);
        listen(m_listener, 4);
        m_thread = std::thread([this] { run(); });
    }
    ~Relay()
    {
        m_done = true;
        m_thread.join();
        close(m_listener);
    }
    void cut() { m_cut = true; }
    int connections() const { return m_connections; }

private:
    void run()
    {
        while (!m_done) {
            pollfd p{m_listener, POLLIN, 0};
            if (poll(&p, 1, 20) <= 0)
                continue;
            const int client = accept4(m_listener, nullptr, nullptr, SOCK_CLOEXEC);
            Client service(m_target);
            ++m_connections;
            if (client >= 0 && service.connected())
                copy(client, service.fd());
            if (client >= 0)
                close(client);
        }
    }
    void copy(int a, int b)
    {
        m_cut = false;
        char chunk[65536];
        while (!m_done && !m_cut) {
            pollfd p[2] = {{a, POLLIN, 0}, {b, POLLIN, 0}};
            if (poll(p, 2, 20) <= 0)
                continue;
            for (int i = 0; i < 2; ++i) {
                if (!p[i].revents)
                    continue;
                const ssize_t n = recv(p[i].fd, chunk, sizeof chunk, 0);
                if (n <= 0 || ::send(p[1 - i].fd, chunk, std::size_t(n), MSG_NOSIGNAL) != n)
                    return;
            }
        }
    }

    std::string m_path, m_target;
    int m_listener = -1;
    std::atomic<bool> m_done{false}, m_cut{false};
    std::atomic<int> m_connections{0};
    std::thread m_thread;
};

// One interval of 10 ms is 10 of the service's samples: the rows' seqs, each 10 on from the one
// before but at `breaks` places (or where the service took a sample late).
void expectStepsOfTen(const std::vector<long>& seqs, int breaks, std::int64_t late)
{
    int found = 0;
    for (std::size_t i = 1; i < seqs.size(); ++i) {
        EXPECT_GE(seqs[i], 0);
        EXPECT_EQ(seqs[i] % 10, 0);
        found += seqs[i] != seqs[i - 1] + 10;
    }
    EXPECT_GE(found, breaks);
    EXPECT_LE(found, breaks + late);
}

TEST_F(CliService, AWatchingReadSaysOnceTheServiceWentAwayAndGoesOnWhenItIsBack)
{
    Service service(m_dir);
    ASSERT_TRUE(service.ready());
    WatchingRead read(m_dir, service.socket());
    ASSERT_TRUE(read.started());
    std::vector<long> seqs;
    for (int i = 0; i < 3; ++i)
        seqs.push_back(read.nextSeq());
    ASSERT_GT(seqs.back(), 0);

    // A sample either service took late also breaks the steps of ten.
    const std::int64_t lateBefore = service.late();
    service.kill();
    service.start();
    ASSERT_TRUE(service.ready());
    // Rows until some come from the new service (it said so), whose seqs start at 0 again.
    for (int i = 0; i < 500 && read.said().find("started again") == std::string::npos; ++i)
        seqs.push_back(read.nextSeq());
    for (int i = 0; i < 5; ++i)
        seqs.push_back(read.nextSeq());
    expectStepsOfTen(seqs, 1, lateBefore + service.late());
    const std::string said = read.said();
    EXPECT_EQ(std::count(said.begin(), said.end(), '\n'), 2) << said;
    EXPECT_NE(said.find("went away; connecting again"), std::string::npos) << said;
    EXPECT_NE(said.find("started again"), std::string::npos) << said;
    EXPECT_EQ(read.interrupt(), 0);
}

// The connection lost while the same service runs on: the read resumes where it was, from the
// samples the service still holds, and says only that it went away.
TEST_F(CliService, AWatchingReadResumesWithoutAGapFromTheSameService)
{
    Service service(m_dir);
    ASSERT_TRUE(service.ready());
    Relay relay(m_dir + "/relay", service.socket());
    WatchingRead read(m_dir, m_dir + "/relay");
    ASSERT_TRUE(read.started());
    std::vector<long> seqs;
    for (int i = 0; i < 3; ++i)
        seqs.push_back(read.nextSeq());
    relay.cut();
    for (int i = 0; i < 500 && relay.connections() < 2; ++i)
        seqs.push_back(read.nextSeq());
    for (int i = 0; i < 10; ++i)
        seqs.push_back(read.nextSeq());
    EXPECT_EQ(relay.connections(), 2);
    expectStepsOfTen(seqs, 0, service.late());
    const std::string said = read.said();
    EXPECT_EQ(said,
              "kx-enc8: the card service at " + m_dir + "/relay went away; connecting again\n");
    EXPECT_EQ(read.interrupt(), 0);
}

// Another user who may open the socket but is not in the control group: served what reads, told
// in one line what changes; check goes on, saying that E was not cleared.
TEST_F(CliService, AnotherUserReadsAndIsToldWhatOnlyTheControlGroupMayDo)
{
    const passwd* nobody = getpwnam("nobody");
    if (geteuid() != 0)
        GTEST_SKIP() << "runs kx-enc8 as nobody, which only root may";
    if (!nobody || access("/usr/bin/setpriv", X_OK) != 0)
        GTEST_SKIP() << "needs the user nobody and setpriv";
    const std::string asNobody = "setpriv --reuid=" + std::to_string(nobody->pw_uid) +
                                 " --regid=" + std::to_string(nobody->pw_gid) + " --clear-groups ";
    // The build tree may lie where nobody cannot enter (a 0700 home folder): nobody runs a copy.
    kxtest::Stage stage("cli_service");
    ASSERT_EQ(stage.make(), "");
    m_tool = stage.put(KX_ENC8);
    stage.putLibrary(KX_TAVIX32);
    ASSERT_EQ(stage.faults(), "");
    ASSERT_EQ(std::system((asNobody + "test -x " + m_tool).c_str()), 0)
        << "nobody cannot run " << m_tool;
    Service service(m_dir);
    ASSERT_TRUE(service.ready());
    ASSERT_EQ(chmod(m_dir.c_str(), 0711), 0);
    ASSERT_EQ(chmod(service.socket().c_str(), 0666), 0);

    const Result read = run("read -n 1 -f csv", true, asNobody);
    EXPECT_EQ(read.status, 0) << read.err;
    EXPECT_EQ(linesOf(read.out).size(), 2);
    const Result init = run("init", true, asNobody);
    EXPECT_EQ(init.status, 1);
    EXPECT_EQ(std::count(init.err.begin(), init.err.end(), '\n'), 1) << init.err;
    EXPECT_NE(init.err.find("kx-enc8-control"), std::string::npos) << init.err;
    const Result check = run("check -s 1 0", true, asNobody);
    EXPECT_NE(linesOf(check.out).value(0).indexOf("was not cleared ("), -1) << check.out;
    EXPECT_EQ(linesOf(check.out).value(0).indexOf("cleared the input-noise flag"), -1) << check.out;
}

TEST_F(CliService, OutputRefusesAFileThatExistsAndAppendAddsToIt)
{
    const std::string file = m_dir + "/rows.csv";
    const std::string args = "read -c 0 -n 2 -i 1 -f csv --output " + file;
    // On the card's ports: nothing here needs the service.
    Result made = run(args, false);
    ASSERT_EQ(made.status, 0) << made.err;
    EXPECT_EQ(made.out, "");
    const std::string first = fileText(file);
    EXPECT_EQ(linesOf(first).size(), 3);

    const Result refused = run(args, false);
    EXPECT_EQ(refused.status, 2);
    EXPECT_NE(refused.err.find("exists: give --append"), std::string::npos) << refused.err;
    EXPECT_EQ(fileText(file), first);

    const Result appended = run(args + " --append", false);
    ASSERT_EQ(appended.status, 0) << appended.err;
    const QStringList all = linesOf(fileText(file));
    ASSERT_EQ(all.size(), 5) << fileText(file);
    EXPECT_EQ(all.filter("time_ms").size(), 1); // the header once
    EXPECT_TRUE(QString::fromStdString(fileText(file)).startsWith(QString::fromStdString(first)));

    // No card answers at that base: no file is left for rows that never came.
    const std::string none = m_dir + "/none.csv";
    EXPECT_EQ(run("read --base 280 -n 1 -f csv --output " + none, false).status, 1);
    EXPECT_NE(access(none.c_str(), F_OK), 0);
}

} // namespace
