// kx-enc8d as its clients meet it: started on a simulated card of its own, spoken to over its
// socket, stopped with SIGTERM.

#include <gtest/gtest.h>

#include <grp.h>
#include <pwd.h>

#include <map>
#include <memory>

#include "ServiceProcess.h"

using namespace servicetest;
using kxenc8d::JsonValue;

namespace {

// A watched sample: seq and its eight counts, its time as written.
struct Seen
{
    std::int64_t seq;
    std::vector<std::int64_t> counts;
    double time;
};

void addSample(const JsonValue& s, std::vector<Seen>& out)
{
    Seen seen{integerOf(s, "seq"), {}, s.find("time") ? s.find("time")->number : 0};
    if (const JsonValue* counts = s.find("counts"))
        for (const JsonValue& c : counts->items)
            seen.counts.push_back(c.integer);
    out.push_back(seen);
}

// Reads a watch's stream until `count` samples came (single or batched); other objects go to
// `others`.
std::vector<Seen> samples(Client& c, std::size_t count, std::vector<JsonValue>* others = nullptr)
{
    std::vector<Seen> out;
    const auto deadline = Clock::now() + 10s;
    while (out.size() < count && Clock::now() < deadline) {
        const JsonValue v = c.object();
        const std::string cls = classOf(v);
        if (cls == "sample") {
            addSample(v, out);
        } else if (cls == "samples") {
            for (const JsonValue& s : v.find("samples")->items)
                addSample(s, out);
        } else if (cls == "none") {
            break;
        } else if (others) {
            others->push_back(v);
        }
    }
    return out;
}

// Seqs missing between the first and last seen (the stream's gaps).
std::int64_t gaps(const std::vector<Seen>& seen)
{
    std::int64_t missing = 0;
    for (std::size_t i = 1; i < seen.size(); ++i)
        missing += seen[i].seq - seen[i - 1].seq - 1;
    return missing;
}

std::int64_t late(Client& c)
{
    return integerOf(c.ask(R"({"cmd":"status"})"), "late");
}

class Service : public ::testing::Test
{
protected:
    TestFolder m_folder;
};

struct ProtocolRow
{
    const char* name;
    const char* request;
    const char* answerClass;
    const char* answerHas; // a piece of the answer's text; "" for none
};

// Run in order on one connection: later rows see what earlier ones changed.
const ProtocolRow protocolRows[] = {
    {"version", R"({"cmd":"version"})", "version", "\"protocol\":1"},
    {"status_fields", R"({"cmd":"status"})", "status", "\"clients\":1"},
    {"read_latest", R"({"cmd":"read"})", "sample", "\"counts\":["},
    {"flags_two", R"({"cmd":"flags","channels":[0,7]})", "flags", "\"channels\":[0,7]"},
    {"flags_bad_channel", R"({"cmd":"flags","channels":[8]})", "error",
     "channels 0 to 7 only, not 8"},
    {"init_default", R"({"cmd":"init"})", "ok", "\"cmd\":\"init\""},
    {"init_bad_multiplier", R"({"cmd":"init","multiplier":3})", "error", "1, 2 or 4"},
    {"reset_needs_channels", R"({"cmd":"reset"})", "error", "\"channels\" is needed"},
    {"reset_one", R"({"cmd":"reset","channels":[0]})", "ok", ""},
    {"reset_twice_named", R"({"cmd":"reset","channels":[1,1]})", "error", "twice"},
    {"preset_too_big", R"({"cmd":"preset","channels":[2],"value":16777216})", "error",
     "0 to 16777215"},
    {"preset_fraction", R"({"cmd":"preset","channels":[2],"value":1.5})", "error", "whole number"},
    {"preset_kept", R"({"cmd":"preset","channels":[2],"value":4095})", "ok", ""},
    {"mode_both_axes", R"({"cmd":"mode","channels":[1],"multiplier":2})", "ok", ""},
    {"index_home", R"({"cmd":"index","channels":[5],"function":"home","resolution":500})", "ok",
     ""},
    {"status_keeps", R"({"cmd":"status"})", "status",
     "\"resolution\":[1000,1000,1000,1000,1000,500,1000,1000],\"multiplier\":[2,2,4,4,4,4,4,4],"
     "\"preset\":[16777215,16777215,4095,16777215,16777215,1999,16777215,16777215]"},
    {"index_bad_function", R"({"cmd":"index","channels":[5],"function":"latch"})", "error",
     "off, load, home"},
    {"index_home_too_small",
     R"({"cmd":"index","channels":[5],"function":"home","resolution":1,"multiplier":1})", "error",
     "2 to 16777216"},
    {"clear_error", R"({"cmd":"clear-error"})", "ok", ""},
    {"probe", R"({"cmd":"probe"})", "probe", "\"answers\":true"},
    {"status_after_probe", R"({"cmd":"status"})", "status",
     "\"resolution\":[1000,1000,1000,1000,1000,1000,1000,1000],\"multiplier\":[4,4,4,4,4,4,4,4],"
     "\"preset\":[16777215,16777215,16777215,16777215,16777215,16777215,"
     "16777215,16777215]"},
    {"unknown_command", R"({"cmd":"reboot"})", "error", "unknown command \"reboot\""},
    {"unknown_member", R"({"cmd":"read","channel":1})", "error", "no member \"channel\""},
    {"not_an_object", R"([1,2])", "error", "an object with a \"cmd\" string"},
    {"cmd_not_a_string", R"({"cmd":7})", "error", "an object with a \"cmd\" string"},
    {"watch_every_zero", R"({"cmd":"watch","every":0})", "error", "1 to 1000000"},
    {"watch_since_ahead", R"({"cmd":"watch","since":99999999})", "error", "ahead"},
    {"unwatch_idle", R"({"cmd":"unwatch"})", "ok", ""},
};

TEST_F(Service, AnswersEachRequestWithOneObject)
{
    ServiceProcess service(m_folder, {"--rate", "2000"});
    ASSERT_TRUE(service.ready()) << service.log();
    Client c(service.socket());
    for (const ProtocolRow& row : protocolRows) {
        SCOPED_TRACE(row.name);
        ASSERT_TRUE(c.send(std::string(row.request) + "\n"));
        const auto answer = c.line();
        ASSERT_TRUE(answer);
        std::string error;
        const auto v = kxenc8d::parseJson(*answer, error);
        ASSERT_TRUE(v) << *answer;
        EXPECT_EQ(classOf(*v), row.answerClass) << *answer;
        // An error is checked on its message as read, the rest on the text as sent.
        const std::string text = classOf(*v) == "error" ? v->find("message")->text : *answer;
        EXPECT_NE(text.find(row.answerHas), std::string::npos) << *answer;
    }
}

TEST_F(Service, AnEmptyBusIsNeverSuccess)
{
    // The simulated card answers at 300 only: at 280 every write goes nowhere.
    ServiceProcess service(m_folder, {"--base", "280"});
    ASSERT_TRUE(service.ready()) << service.log();
    Client c(service.socket());
    const JsonValue status = c.ask(R"({"cmd":"status"})");
    EXPECT_EQ(status.find("card")->kind, JsonValue::Kind::Bool);
    EXPECT_FALSE(status.find("card")->boolean);
    for (const char* request : {R"({"cmd":"init"})", R"({"cmd":"reset","channels":[1]})",
                                R"({"cmd":"preset","channels":[1],"value":16})",
                                R"({"cmd":"mode","channels":[1],"multiplier":1})"}) {
        SCOPED_TRACE(request);
        const JsonValue answer = c.ask(request);
        ASSERT_EQ(classOf(answer), "error");
        EXPECT_NE(answer.find("message")->text.find("No card answers at base 280"),
                  std::string::npos);
    }
    EXPECT_NE(service.log().find("no card answers at base 280"), std::string::npos)
        << service.log();
}

TEST_F(Service, TheFirstReadFindsASample)
{
    // As a socket-activated service's first client: connected as soon as the socket is there,
    // even at 1 Hz.
    ServiceProcess service(m_folder, {"--rate", "1"});
    std::unique_ptr<Client> first;
    for (const auto deadline = Clock::now() + 5s; Clock::now() < deadline;
         std::this_thread::sleep_for(1ms)) {
        first = std::make_unique<Client>(service.socket());
        if (first->connected())
            break;
    }
    ASSERT_TRUE(first && first->connected()) << service.log();
    const JsonValue v = first->ask(R"({"cmd":"read"})");
    EXPECT_EQ(classOf(v), "sample");
    EXPECT_EQ(integerOf(v, "seq"), 0);
}

TEST_F(Service, SamplesCarryTimesCountsAndSpeeds)
{
    ServiceProcess service(m_folder, {"--rate", "1000"});
    ASSERT_TRUE(service.ready()) << service.log();
    Client c(service.socket());
    ASSERT_EQ(classOf(c.ask(R"({"cmd":"init"})")), "ok");
    // 150 ms on: past the first 100 ms window of the speeds.
    std::this_thread::sleep_for(150ms);
    const JsonValue s = c.ask(R"({"cmd":"read"})");
    ASSERT_EQ(classOf(s), "sample");
    ASSERT_EQ(s.find("counts")->items.size(), 8u);
    ASSERT_EQ(s.find("speeds")->items.size(), 8u);
    const double now =
        std::chrono::duration<double>(std::chrono::system_clock::now().time_since_epoch()).count();
    EXPECT_NEAR(s.find("time")->number, now, 2.0);
    // The simulated shafts turn at steady speeds of their own; no shaft here is past 10000 rpm,
    // and a card just initialised counts, so some channel moves.
    bool moving = false;
    for (const JsonValue& speed : s.find("speeds")->items) {
        EXPECT_LT(std::abs(speed.number), 10000.0);
        moving = moving || speed.number != 0;
    }
    EXPECT_TRUE(moving);
}

TEST_F(Service, ACounterSetIsNoMotion)
{
    // Channel 5's simulated shaft turns forwards at a steady speed: resetting its counter (or
    // initialising the card, or probing it) must not show it turning backwards for 100 ms.
    ServiceProcess service(m_folder, {"--rate", "2000"});
    ASSERT_TRUE(service.ready()) << service.log();
    Client control(service.socket()), watcher(service.socket());
    ASSERT_EQ(classOf(control.ask(R"({"cmd":"init"})")), "ok");
    std::this_thread::sleep_for(300ms); // counts well away from 0
    ASSERT_EQ(classOf(watcher.ask(R"({"cmd":"watch","batch":10})")), "ok");
    for (const char* request :
         {R"({"cmd":"reset","channels":[5]})", R"({"cmd":"init"})", R"({"cmd":"probe"})"}) {
        SCOPED_TRACE(request);
        std::this_thread::sleep_for(150ms);
        const std::string cls = classOf(control.ask(request));
        EXPECT_TRUE(cls == "ok" || cls == "probe") << cls;
    }
    int seen = 0;
    for (const auto deadline = Clock::now() + 5s; seen < 1400 && Clock::now() < deadline;) {
        const JsonValue batch = watcher.object();
        ASSERT_EQ(classOf(batch), "samples");
        for (const JsonValue& s : batch.find("samples")->items) {
            ++seen;
            const double speed = s.find("speeds")->items[5].number;
            ASSERT_GE(speed, 0) << "seq " << integerOf(s, "seq");
            ASSERT_LT(speed, 1000) << "seq " << integerOf(s, "seq");
        }
    }
    EXPECT_GE(seen, 1400);
}

TEST_F(Service, TwoWatchersSeeTheSameSamples)
{
    ServiceProcess service(m_folder, {"--rate", "2000"});
    ASSERT_TRUE(service.ready()) << service.log();
    Client control(service.socket()), a(service.socket()), b(service.socket());
    ASSERT_EQ(classOf(control.ask(R"({"cmd":"init"})")), "ok");
    const std::int64_t lateBefore = late(control);
    ASSERT_EQ(classOf(a.ask(R"({"cmd":"watch"})")), "ok");
    ASSERT_EQ(classOf(b.ask(R"({"cmd":"watch","batch":10})")), "ok");
    const auto seenA = samples(a, 400), seenB = samples(b, 400);
    ASSERT_EQ(seenA.size(), 400u);
    ASSERT_EQ(seenB.size(), 400u);
    std::map<std::int64_t, const Seen*> bySeq;
    for (const Seen& s : seenB)
        bySeq[s.seq] = &s;
    int shared = 0;
    for (const Seen& s : seenA)
        if (const auto it = bySeq.find(s.seq); it != bySeq.end()) {
            ++shared;
            EXPECT_EQ(s.counts, it->second->counts) << "seq " << s.seq;
            EXPECT_EQ(s.time, it->second->time) << "seq " << s.seq;
        }
    EXPECT_GT(shared, 300);
    // No gap but the samples the service counts as late.
    const std::int64_t lateNow = late(control);
    EXPECT_LE(gaps(seenA), lateNow - lateBefore);
    EXPECT_LE(gaps(seenB), lateNow - lateBefore);
}

TEST_F(Service, EveryAlignsToTheSequence)
{
    ServiceProcess service(m_folder, {"--rate", "5000"});
    ASSERT_TRUE(service.ready()) << service.log();
    Client c(service.socket());
    ASSERT_EQ(classOf(c.ask(R"({"cmd":"watch","every":7,"batch":3})")), "ok");
    const auto seen = samples(c, 12);
    ASSERT_EQ(seen.size(), 12u);
    for (const Seen& s : seen)
        EXPECT_EQ(s.seq % 7, 0) << s.seq;
}

TEST_F(Service, SinceResumesWithoutAGap)
{
    ServiceProcess service(m_folder, {"--rate", "2000", "--ring-seconds", "1"});
    ASSERT_TRUE(service.ready()) << service.log();
    Client status(service.socket());
    const std::int64_t lateBefore = late(status);
    std::int64_t last;
    {
        Client first(service.socket());
        ASSERT_EQ(classOf(first.ask(R"({"cmd":"watch"})")), "ok");
        const auto seen = samples(first, 50);
        ASSERT_EQ(seen.size(), 50u);
        last = seen.back().seq;
    }
    std::this_thread::sleep_for(100ms); // the ring goes on meanwhile
    Client again(service.socket());
    const JsonValue ok = again.ask(R"({"cmd":"watch","since":)" + std::to_string(last + 1) + "}");
    ASSERT_EQ(classOf(ok), "ok");
    EXPECT_EQ(integerOf(ok, "next"), last + 1);
    const auto resumed = samples(again, 400);
    ASSERT_EQ(resumed.size(), 400u);
    const std::int64_t lateCount = late(status) - lateBefore;
    EXPECT_LE(resumed.front().seq - (last + 1) + gaps(resumed), lateCount);

    // Further back than the ring holds: one overrun says from where it goes on.
    for (const auto deadline = Clock::now() + 5s; Clock::now() < deadline;) {
        const JsonValue now = status.ask(R"({"cmd":"status"})");
        if (integerOf(now, "seq") > integerOf(now, "ring") + 100)
            break;
        std::this_thread::sleep_for(20ms);
    }
    Client old(service.socket());
    ASSERT_EQ(classOf(old.ask(R"({"cmd":"watch","since":0})")), "ok");
    const JsonValue overrun = old.object();
    ASSERT_EQ(classOf(overrun), "overrun");
    EXPECT_EQ(overrun.find("reason")->text, "ring");
    const auto after = samples(old, 1);
    ASSERT_EQ(after.size(), 1u);
    EXPECT_GE(after.front().seq, integerOf(overrun, "next"));
    EXPECT_EQ(integerOf(overrun, "skipped"), integerOf(overrun, "next"));
}

TEST_F(Service, ASlowClientAloneLoses)
{
    ServiceProcess service(m_folder,
                           {"--rate", "5000", "--ring-seconds", "1", "--client-backlog", "4096"});
    ASSERT_TRUE(service.ready()) << service.log();
    Client status(service.socket()), slow(service.socket()), fast(service.socket());
    const int small = 4096;
    setsockopt(slow.fd(), SOL_SOCKET, SO_RCVBUF, &small, sizeof small);
    const std::int64_t lateBefore = late(status);
    ASSERT_TRUE(slow.send("{\"cmd\":\"watch\"}\n"));
    ASSERT_EQ(classOf(fast.ask(R"({"cmd":"watch","batch":10})")), "ok");

    // The fast one reads on while the ring passes the slow one by.
    std::vector<Seen> seenFast;
    const auto deadline = Clock::now() + 8s;
    std::int64_t overruns = 0;
    while (overruns == 0 && Clock::now() < deadline) {
        const auto more = samples(fast, 500);
        seenFast.insert(seenFast.end(), more.begin(), more.end());
        overruns = integerOf(status.ask(R"({"cmd":"status"})"), "overruns");
    }
    ASSERT_GE(overruns, 1);
    const auto more = samples(fast, 500);
    seenFast.insert(seenFast.end(), more.begin(), more.end());
    EXPECT_LE(gaps(seenFast), late(status) - lateBefore);

    // The slow one, reading at last, gets what was queued, one overrun, then the stream again.
    std::vector<JsonValue> others;
    const auto seenSlow = samples(slow, 5000, &others);
    bool overrunSeen = false;
    for (const JsonValue& v : others)
        if (classOf(v) == "overrun") {
            overrunSeen = true;
            EXPECT_EQ(v.find("reason")->text, "backlog");
            EXPECT_GT(integerOf(v, "skipped"), 0);
        }
    EXPECT_TRUE(overrunSeen);
    EXPECT_FALSE(seenSlow.empty());
}

TEST_F(Service, BadLinesGetOneAnswerAndTheConnectionStays)
{
    ServiceProcess service(m_folder, {"--rate", "1000"});
    ASSERT_TRUE(service.ready()) << service.log();
    Client c(service.socket()), other(service.socket());
    ASSERT_EQ(classOf(other.ask(R"({"cmd":"watch","every":50})")), "ok");
    const struct
    {
        const char* name;
        std::string line;
        const char* answerClass;
    } rows[] = {
        {"not_json", "hello", "error"},
        {"truncated", R"({"cmd":"read")", "error"},
        {"binary", std::string("\0\xff\xfe{\x01", 5), "error"},
        {"bad_utf8_in_string", "{\"cmd\":\"re\xc3\x28\"}", "error"},
        {"deep_nesting", std::string(100, '[') + std::string(100, ']'), "error"},
        {"overlong", "{\"cmd\":\"read\",\"x\":\"" + std::string(20000, 'a') + "\"}", "overrun"},
    };
    for (const auto& row : rows) {
        SCOPED_TRACE(row.name);
        ASSERT_TRUE(c.send(row.line + "\n"));
        EXPECT_EQ(classOf(c.object()), row.answerClass);
        EXPECT_EQ(classOf(c.ask(R"({"cmd":"version"})")), "version");
    }
    // A blank line asks nothing; a last line without its newline is still answered.
    ASSERT_TRUE(c.send("\n\r\n  \n{\"cmd\":\"version\"}"));
    shutdown(c.fd(), SHUT_WR);
    EXPECT_EQ(classOf(c.object()), "version");
    EXPECT_FALSE(c.line(500ms)); // then the service closes it
    // Nobody else noticed.
    EXPECT_EQ(samples(other, 3).size(), 3u);

    // A watcher that shuts its writing side (as `socat` does at the end of its input) keeps its
    // stream.
    Client halfClosed(service.socket());
    ASSERT_TRUE(halfClosed.send("{\"cmd\":\"watch\",\"every\":50}\n"));
    shutdown(halfClosed.fd(), SHUT_WR);
    EXPECT_EQ(classOf(halfClosed.object()), "ok");
    EXPECT_EQ(samples(halfClosed, 3).size(), 3u);
}

TEST_F(Service, ManyClientsComeAndGo)
{
    ServiceProcess service(m_folder, {"--rate", "1000"});
    ASSERT_TRUE(service.ready()) << service.log();
    Client watcher(service.socket());
    ASSERT_EQ(classOf(watcher.ask(R"({"cmd":"watch","batch":20})")), "ok");
    {
        std::vector<std::unique_ptr<Client>> clients;
        for (int i = 0; i < 200; ++i) {
            clients.push_back(std::make_unique<Client>(service.socket()));
            ASSERT_TRUE(clients.back()->connected()) << i;
            // Some read, some watch and vanish mid-stream, some send half a line and go.
            const char* request = i % 3 == 0   ? "{\"cmd\":\"read\"}\n"
                                  : i % 3 == 1 ? "{\"cmd\":\"watch\"}\n"
                                               : "{\"cmd\":\"rea";
            ASSERT_TRUE(clients.back()->send(request));
        }
        for (int i = 0; i < 200; i += 3)
            EXPECT_EQ(classOf(clients[i]->object()), "sample") << i;
    }
    Client after(service.socket());
    bool settled = false;
    for (const auto deadline = Clock::now() + 3s; !settled && Clock::now() < deadline;)
        settled = integerOf(after.ask(R"({"cmd":"status"})"), "clients") == 2;
    EXPECT_TRUE(settled);
    std::vector<JsonValue> others;
    const auto seen = samples(watcher, 100, &others);
    EXPECT_EQ(seen.size(), 100u);
    EXPECT_TRUE(others.empty());
}

TEST_F(Service, ClientsPastTheLimitAreTurnedAway)
{
    ServiceProcess service(m_folder, {"--max-clients", "2"});
    ASSERT_TRUE(service.ready()) << service.log();
    Client one(service.socket()), two(service.socket());
    ASSERT_EQ(classOf(one.ask(R"({"cmd":"version"})")), "version");
    ASSERT_EQ(classOf(two.ask(R"({"cmd":"version"})")), "version");
    Client three(service.socket());
    const JsonValue v = three.object();
    EXPECT_EQ(classOf(v), "overrun");
    EXPECT_EQ(v.find("reason")->text, "clients");
    EXPECT_FALSE(three.line(500ms));
    EXPECT_EQ(classOf(one.ask(R"({"cmd":"read"})")), "sample");
}

// A client that sends requests and never reads their answers: once its backlog is full the
// service stops reading from it (its sends block) instead of queuing answers without end, and
// the others are served meanwhile.
TEST_F(Service, AClientThatNeverReadsIsNoLongerRead)
{
    ServiceProcess service(m_folder, {"--client-backlog", "4096"});
    ASSERT_TRUE(service.ready()) << service.log();
    Client flood(service.socket()), other(service.socket());
    std::string requests;
    for (int i = 0; i < 256; ++i)
        requests += "{\"cmd\":\"status\"}\n";
    // Blocked for good: a send that would block, and no room within 200 ms after it, long before
    // the requests taken pass what the socket buffers and the backlog hold many times over.
    // While the service goes on reading, room keeps coming.
    constexpr std::size_t FarTooMuch = 4 << 20;
    std::size_t taken = 0;
    bool blocked = false;
    for (const auto deadline = Clock::now() + 3s;
         !blocked && taken < FarTooMuch && Clock::now() < deadline;) {
        const ssize_t n =
            ::send(flood.fd(), requests.data(), requests.size(), MSG_NOSIGNAL | MSG_DONTWAIT);
        if (n >= 0) {
            taken += static_cast<std::size_t>(n);
            continue;
        }
        ASSERT_TRUE(errno == EAGAIN || errno == EWOULDBLOCK) << std::strerror(errno);
        pollfd p{flood.fd(), POLLOUT, 0};
        blocked = poll(&p, 1, 200) == 0;
    }
    EXPECT_TRUE(blocked) << "the service took " << taken
                         << " bytes of requests from a client that never reads";
    EXPECT_EQ(classOf(other.ask(R"({"cmd":"read"})")), "sample");
    // Reading at last, it gets its answers in order.
    for (int i = 0; i < 3; ++i)
        EXPECT_EQ(classOf(flood.object()), "status") << i;
}

// Another user, without the control group, on a socket it may open: reads, but may not change
// the card. Run as nobody through setpriv, with Python as its client (the build tree may lie in a
// folder nobody can enter).
TEST_F(Service, AnotherUserReadsButMayNotControl)
{
    if (geteuid() != 0)
        GTEST_SKIP() << "needs root to run a client as another user";
    const passwd* nobody = getpwnam("nobody");
    const group* nogroup = getgrgid(nobody ? nobody->pw_gid : 65534);
    if (!nobody || !nogroup || access("/usr/bin/setpriv", X_OK) != 0 ||
        access("/usr/bin/python3", X_OK) != 0)
        GTEST_SKIP() << "needs the user nobody, setpriv and python3";
    ASSERT_EQ(chmod(m_folder.path().c_str(), 0755), 0);
    // The control group is root's, which nobody is not in; the socket's group is nobody's.
    ServiceProcess service(m_folder,
                           {"--socket-group", nogroup->gr_name, "--control-group", "root"});
    ASSERT_TRUE(service.ready()) << service.log();
    struct stat st
    {
    };
    ASSERT_EQ(stat(service.socket().c_str(), &st), 0);
    EXPECT_EQ(st.st_mode & 0777, 0660u);
    EXPECT_EQ(st.st_gid, nogroup->gr_gid);

    const std::string script = m_folder.path() + "/client.py";
    std::ofstream(script)
        << "import socket, sys\n"
           "s = socket.socket(socket.AF_UNIX)\n"
           "s.settimeout(3)\n"
           "s.connect(sys.argv[1])\n"
           "s.sendall(b'{\"cmd\":\"read\"}\\n{\"cmd\":\"init\"}\\n{\"cmd\":\"probe\"}\\n"
           "{\"cmd\":\"status\"}\\n')\n"
           "f = s.makefile()\n"
           "for i in range(4):\n"
           "    print(f.readline().strip())\n";
    chmod(script.c_str(), 0644);
    const std::string command = "setpriv --reuid=" + std::to_string(nobody->pw_uid) +
                                " --regid=" + std::to_string(nogroup->gr_gid) +
                                " --clear-groups /usr/bin/python3 " + script + " " +
                                service.socket();
    FILE* run = popen(command.c_str(), "r");
    ASSERT_TRUE(run);
    std::vector<std::string> lines;
    char buffer[4096];
    while (fgets(buffer, sizeof buffer, run))
        lines.emplace_back(buffer);
    EXPECT_EQ(pclose(run), 0);
    ASSERT_EQ(lines.size(), 4u);
    EXPECT_NE(lines[0].find("\"class\":\"sample\""), std::string::npos) << lines[0];
    for (int i : {1, 2}) {
        EXPECT_NE(lines[i].find("\"class\":\"error\""), std::string::npos) << lines[i];
        EXPECT_NE(lines[i].find("group root"), std::string::npos) << lines[i];
    }
    EXPECT_NE(lines[3].find("\"class\":\"status\""), std::string::npos) << lines[3];
    // Said once for the connection, with the peer's uid.
    EXPECT_NE(service.log().find("refused init to uid " + std::to_string(nobody->pw_uid)),
              std::string::npos)
        << service.log();
    EXPECT_EQ(service.log().find("refused probe"), std::string::npos) << service.log();
    // The same requests from root are carried out.
    Client root(service.socket());
    EXPECT_EQ(classOf(root.ask(R"({"cmd":"init"})")), "ok");
}

TEST_F(Service, EndsCleanlyOnSigtermAndSigint)
{
    for (const int signal : {SIGTERM, SIGINT}) {
        SCOPED_TRACE(signal);
        ServiceProcess service(m_folder, {"--rate", "10000"});
        ASSERT_TRUE(service.ready()) << service.log();
        Client watching(service.socket());
        ASSERT_EQ(classOf(watching.ask(R"({"cmd":"watch"})")), "ok");
        EXPECT_EQ(service.terminate(signal), std::optional<int>(0)) << service.log();
        EXPECT_NE(access(service.socket().c_str(), F_OK), 0) << "the socket was left behind";
    }
}

TEST_F(Service, TakesOnlyASocketPathItMayTake)
{
    // Missing folders are made, readable by all, whatever the umask.
    {
        const mode_t old = umask(077);
        ServiceProcess nested(m_folder, {}, "run/kx-enc8/s");
        umask(old);
        ASSERT_TRUE(nested.ready()) << nested.log();
        struct stat st
        {
        };
        ASSERT_EQ(stat((m_folder.path() + "/run/kx-enc8").c_str(), &st), 0);
        EXPECT_EQ(st.st_mode & 0777, 0755u);
        ASSERT_EQ(stat(nested.socket().c_str(), &st), 0);
        EXPECT_TRUE(S_ISSOCK(st.st_mode));
        EXPECT_EQ(st.st_mode & 0777, 0660u);
    }

    // A live service's socket is not taken over.
    ServiceProcess first(m_folder, {});
    ASSERT_TRUE(first.ready()) << first.log();
    ServiceProcess second(m_folder, {});
    EXPECT_EQ(second.exitStatus(5000ms), std::optional<int>(1));
    EXPECT_NE(second.log().find("already listens"), std::string::npos) << second.log();
    Client c(first.socket());
    EXPECT_EQ(classOf(c.ask(R"({"cmd":"version"})")), "version");

    // Nor anything that is not a socket.
    const std::string file = m_folder.path() + "/file";
    std::ofstream(file) << "keep me\n";
    ServiceProcess onFile(m_folder, {}, "file");
    EXPECT_EQ(onFile.exitStatus(5000ms), std::optional<int>(1));
    std::ifstream in(file);
    std::string kept;
    std::getline(in, kept);
    EXPECT_EQ(kept, "keep me");

    // A socket nobody listens on (a service killed) is replaced.
    ServiceProcess killed(m_folder, {}, "stale");
    ASSERT_TRUE(killed.ready()) << killed.log();
    killed.terminate(SIGKILL);
    ServiceProcess restarted(m_folder, {}, "stale");
    EXPECT_TRUE(restarted.ready()) << restarted.log();
}

} // namespace
