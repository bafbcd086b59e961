// Every front end of the card refuses the same bad input: kx-enc8 and kx-enc8d (its requests and
// its configuration file) as the programs they are, the Python module (Card and Service) in an
// interpreter of its own, CounterDemo's handlers in this process. One row is one bad input given
// to one front end, runnable alone (--gtest_filter='*/channel_8_cli'); each row also checks that
// nothing reached the card. Where the front end words the rule, its message must hold the chip
// library's own sentence for the value as that front end shows it back, so a front end that words
// a rule its own way, or shows another value than the one it was given, fails here.
//
// The input rules themselves live in counterchips/InputRules.cpp: a row for a new rule belongs
// in this table as soon as two front ends take the input.

#include <gtest/gtest.h>

#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <QComboBox>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QTest>
#include <algorithm>
#include <cctype>
#include <chrono>
#include <filesystem>
#include <fstream>
#include <functional>
#include <memory>
#include <optional>
#include <sstream>
#include <string>
#include <vector>

#include "Application.h"
#include "CounterChips.h"
#include "MainUnit.h"
#include "RecordingPort.h"
#include "ServiceProcess.h"
#include "TestFolder.h"

extern char** environ;

namespace {

using namespace std::chrono_literals;
using servicetest::Client;
using servicetest::ServiceProcess;
using servicetest::TestFolder;

enum class Front
{
    Cli,           // kx-enc8 on the simulated card: `given` is its arguments
    Python,        // kxenc8.Card on the recording port double: `given` is a statement
    PythonService, // kxenc8.Service on kx-enc8d: a statement on `service`
    Request,       // kx-enc8d's socket: `given` is a request line
    Settings,      // kx-enc8d's configuration file: `given` is one line of it
    Demo,          // CounterDemo's handlers: "flags CH", "write CH DATA" or "multiplier CH M"
};

const char* frontName(Front front)
{
    switch (front) {
    case Front::Cli:
        return "cli";
    case Front::Python:
        return "python";
    case Front::PythonService:
        return "python_service";
    case Front::Request:
        return "request";
    case Front::Settings:
        return "settings";
    case Front::Demo:
        return "demo";
    }
    return "?";
}

// The rule's sentence for a value, as the chip library words it.
using Rule = std::function<std::string(const std::string& shown)>;

struct Way
{
    Front front;
    std::string given;
    std::string shown; // the value as the front end shows it back; empty: no rule's words to hold
};

struct BadInput
{
    const char* name;
    Rule rule; // empty where the chip library words no refusal (the limits are its, the words
               // each front end's own)
    std::vector<Way> ways;
};

// One row of the test: one bad input on one front end.
struct Row
{
    std::string name;
    Rule rule;
    Way way;
};

// GoogleTest names a failed row by this, not by its bytes.
void PrintTo(const Row& row, std::ostream* os)
{
    *os << row.name << " (" << row.way.given << ")";
}

const Rule channel = [](const std::string& shown) { return ChannelRefusal(shown); };
const Rule multiplier = [](const std::string& shown) { return MultiplierRefusal(shown); };
// The module writes the card's numbers as Python does (0x300), the others in bare hexadecimal.
const Rule base = [](const std::string& shown) {
    return shown.rfind("0x", 0) == 0 ? kxenc8::baseRefusal(shown, kxenc8::BaseNotation::PrefixedHex)
                                     : BaseRefusal(shown);
};
Rule homing(int m)
{
    return [m](const std::string& shown) { return HomingRefusal(shown, m); };
}

const std::vector<BadInput>& badInputs()
{
    static const std::vector<BadInput> table = {
        {"channel_8",
         channel,
         {{Front::Cli, "reset 8", "'8'"},
          {Front::Python, "kxenc8.Card().reset(8)", "8"},
          {Front::PythonService, "service.reset(8)", "8"},
          {Front::Request, R"({"cmd":"reset","channels":[8]})", "8"},
          {Front::Demo, "flags 8", "8"}}},
        {"channel_minus_1",
         channel,
         {{Front::Cli, "flags -1", "'-1'"},
          {Front::Python, "kxenc8.Card().flags(-1)", "-1"},
          {Front::PythonService, "service.flags(-1)", "-1"},
          {Front::Request, R"({"cmd":"flags","channels":[-1]})", "-1"},
          // The Ch edit is hexadecimal and 32 bits wide: FFFFFFFF is -1.
          {Front::Demo, "flags FFFFFFFF", "FFFFFFFF"}}},
        // Nothing half done: the good channel before the bad one is not served either.
        {"channel_8_after_channel_0",
         channel,
         {{Front::Cli, "preset 0,8 5", "'8'"},
          {Front::Python, "kxenc8.Card().reset(0, 8)", "8"},
          {Front::PythonService, "service.reset(0, 8)", "8"},
          {Front::Request, R"({"cmd":"preset","channels":[0,8],"value":5})", "8"}}},
        {"multiplier_3",
         multiplier,
         {{Front::Cli, "mode 0 -m 3", "'3'"},
          {Front::Python, "kxenc8.Card().set_multiplier(0, 3)", "3"},
          {Front::PythonService, "service.set_multiplier(0, 3)", "3"},
          {Front::Request, R"({"cmd":"mode","channels":[0],"multiplier":3})", "3"},
          {Front::Demo, "multiplier 6 3", ""}}},
        {"multiplier_0",
         multiplier,
         {{Front::Cli, "init -m 0", "'0'"},
          {Front::Python, "kxenc8.Card().init(0)", "0"},
          {Front::PythonService, "service.init(0)", "0"},
          {Front::Request, R"({"cmd":"init","multiplier":0})", "0"},
          {Front::Demo, "multiplier 6 0", ""}}},
        {"preset_1000000",
         {},
         {{Front::Cli, "preset 0 1000000", ""},
          {Front::Python, "kxenc8.Card().preset(0, 0x1000000)", ""},
          {Front::PythonService, "service.preset(0, 0x1000000)", ""},
          {Front::Request, R"({"cmd":"preset","channels":[0],"value":16777216})", ""},
          {Front::Demo, "write 0 1000000", ""}}},
        {"preset_minus_1",
         {},
         {{Front::Cli, "preset 0 -1", ""},
          {Front::Python, "kxenc8.Card().preset(0, -1)", ""},
          {Front::PythonService, "service.preset(0, -1)", ""},
          {Front::Request, R"({"cmd":"preset","channels":[0],"value":-1})", ""},
          {Front::Demo, "write 0 -1", ""}}},
        {"base_310",
         base,
         {{Front::Cli, "flags 0 --base 310", "'310'"},
          {Front::Python, "kxenc8.Card(0x310)", "0x310"},
          {Front::Settings, "base = 310", "'310'"}}},
        {"base_400",
         base,
         {{Front::Cli, "flags 0 --base 400", "'400'"},
          {Front::Python, "kxenc8.Card(0x400)", "0x400"},
          {Front::Settings, "base = 400", "'400'"}}},
        {"homing_past_2_24_counts",
         homing(4),
         {{Front::Cli, "index 0 home --resolution 5000000 -m 4", "5000000"},
          {Front::Python, "kxenc8.Card().set_index(0, 'home', resolution=5000000, multiplier=4)",
           "5000000"},
          {Front::PythonService, "service.set_index(0, 'home', resolution=5000000, multiplier=4)",
           "5000000"},
          {Front::Request,
           R"({"cmd":"index","channels":[0],"function":"home","resolution":5000000,"multiplier":4})",
           "5000000"}}},
        {"homing_one_count",
         homing(1),
         {{Front::Cli, "index 0 home --resolution 1 -m 1", "1"},
          {Front::Python, "kxenc8.Card().set_index(0, 'home', resolution=1, multiplier=1)", "1"},
          {Front::PythonService, "service.set_index(0, 'home', resolution=1, multiplier=1)", "1"},
          {Front::Request,
           R"({"cmd":"index","channels":[0],"function":"home","resolution":1,"multiplier":1})",
           "1"}}},
        // For home, no resolution check of a front end's own comes before the homing rule.
        {"homing_resolution_0",
         homing(4),
         {{Front::Cli, "index 0 home --resolution 0 -m 4", "0"},
          {Front::Python, "kxenc8.Card().set_index(0, 'home', resolution=0, multiplier=4)", "0"},
          {Front::PythonService, "service.set_index(0, 'home', resolution=0, multiplier=4)", "0"},
          {Front::Request,
           R"({"cmd":"index","channels":[0],"function":"home","resolution":0,"multiplier":4})",
           "0"}}},
        {"interval_below_limit",
         {},
         {{Front::Cli, "read --count 1 --interval " + std::to_string(MinReadIntervalMs - 1), ""},
          {Front::Python,
           "kxenc8.Card().stream(interval=" + std::to_string(MinReadIntervalMs - 1) + " / 1000)",
           ""},
          {Front::PythonService,
           "service.stream(interval=" + std::to_string(MinReadIntervalMs - 1) + " / 1000)", ""}}},
        {"interval_above_limit",
         {},
         {{Front::Cli, "read --count 1 --interval " + std::to_string(MaxReadIntervalMs + 1), ""},
          {Front::Python,
           "kxenc8.Card().stream(interval=" + std::to_string(MaxReadIntervalMs + 1) + " / 1000)",
           ""},
          {Front::PythonService,
           "service.stream(interval=" + std::to_string(MaxReadIntervalMs + 1) + " / 1000)", ""}}},
        {"interval_not_a_number",
         {},
         {{Front::Cli, "read --count 1 --interval nan", ""},
          {Front::Python, "kxenc8.Card().stream(interval=float('nan'))", ""},
          {Front::PythonService, "service.stream(interval=float('nan'))", ""}}},
        {"resolution_0",
         {},
         {{Front::Cli, "read --count 1 --resolution 0", ""},
          {Front::Python, "kxenc8.Card().stream(resolution=0)", ""},
          {Front::Settings, "resolution = 0", ""}}},
        {"resolution_above_limit",
         {},
         {{Front::Cli, "read --count 1 --resolution " + std::to_string(MaxResolution + 1), ""},
          {Front::Python,
           "kxenc8.Card().stream(resolution=" + std::to_string(MaxResolution + 1) + ")", ""},
          {Front::Settings, "resolution = " + std::to_string(MaxResolution + 1), ""}}},
    };
    return table;
}

std::vector<Row> rows()
{
    std::vector<Row> out;
    for (const BadInput& input : badInputs()) {
        for (const Way& way : input.ways) {
#ifndef KX_PYTHON
            // No module to load in this build (a sanitized one: a stock interpreter cannot load an
            // instrumented extension).
            if (way.front == Front::Python || way.front == Front::PythonService)
                continue;
#endif
            out.push_back({std::string(input.name) + "_" + frontName(way.front), input.rule, way});
        }
    }
    return out;
}

// The front end's message holds the rule's sentence; kx-enc8d's configuration errors follow a
// name and a colon, so it may start the sentence in lower case.
::testing::AssertionResult holdsRule(const std::string& message, const std::string& rule)
{
    std::string lower = rule;
    if (!lower.empty())
        lower[0] = static_cast<char>(std::tolower(static_cast<unsigned char>(lower[0])));
    if (message.find(rule) != std::string::npos || message.find(lower) != std::string::npos)
        return ::testing::AssertionSuccess();
    return ::testing::AssertionFailure()
           << "the front end words the rule otherwise:\n  rule:    " << rule
           << "\n  message: " << message;
}

// Where the row names a rule and the value as shown, the message holds the rule's sentence.
void expectRule(const Row& row, const std::string& message)
{
    if (row.rule && !row.way.shown.empty()) {
        EXPECT_TRUE(holdsRule(message, row.rule(row.way.shown)));
    }
}

std::vector<std::string> words(const std::string& text)
{
    std::istringstream in(text);
    std::vector<std::string> out;
    for (std::string word; in >> word;)
        out.push_back(word);
    return out;
}

struct Finished
{
    int status = -1; // -1: killed at the deadline
    std::string out;
    std::string err;
};

// Runs a program with variables set on top of the test's own environment, under a deadline.
// Variables named in `unset` are left out.
Finished runProgram(const std::vector<std::string>& args,
                    const std::vector<std::pair<std::string, std::string>>& set,
                    const std::vector<std::string>& unset = {},
                    std::chrono::milliseconds timeout = 10s)
{
    std::vector<std::string> env;
    for (char** e = environ; *e; ++e) {
        const std::string entry = *e;
        const std::string name = entry.substr(0, entry.find('='));
        if (std::none_of(set.begin(), set.end(), [&](const auto& s) { return s.first == name; }) &&
            std::find(unset.begin(), unset.end(), name) == unset.end())
            env.push_back(entry);
    }
    for (const auto& [name, value] : set)
        env.push_back(name + "=" + value);
    std::vector<char*> argv, envp;
    for (const std::string& a : args)
        argv.push_back(const_cast<char*>(a.c_str()));
    argv.push_back(nullptr);
    for (const std::string& e : env)
        envp.push_back(const_cast<char*>(e.c_str()));
    envp.push_back(nullptr);

    Finished done;
    int outPipe[2], errPipe[2];
    if (pipe2(outPipe, O_CLOEXEC) != 0)
        return done;
    if (pipe2(errPipe, O_CLOEXEC) != 0) {
        close(outPipe[0]);
        close(outPipe[1]);
        return done;
    }
    const pid_t child = fork();
    if (child == 0) {
        dup2(outPipe[1], STDOUT_FILENO);
        dup2(errPipe[1], STDERR_FILENO);
        execve(argv[0], argv.data(), envp.data());
        _exit(127);
    }
    close(outPipe[1]);
    close(errPipe[1]);
    const auto deadline = std::chrono::steady_clock::now() + timeout;
    pollfd fds[2] = {{outPipe[0], POLLIN, 0}, {errPipe[0], POLLIN, 0}};
    std::string* into[2] = {&done.out, &done.err};
    int open = child > 0 ? 2 : 0;
    while (open > 0) {
        const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(
            deadline - std::chrono::steady_clock::now());
        if (left.count() <= 0 || poll(fds, 2, static_cast<int>(left.count())) <= 0)
            break;
        for (int i = 0; i < 2; ++i) {
            if (fds[i].fd < 0 || !(fds[i].revents & (POLLIN | POLLHUP)))
                continue;
            char chunk[4096];
            const ssize_t n = read(fds[i].fd, chunk, sizeof chunk);
            if (n > 0) {
                into[i]->append(chunk, static_cast<std::size_t>(n));
            } else {
                fds[i].fd = -1;
                --open;
            }
        }
    }
    close(outPipe[0]);
    close(errPipe[0]);
    if (child <= 0)
        return done;
    int status = 0;
    if (open > 0) {
        kill(child, SIGKILL);
        waitpid(child, &status, 0);
        return done;
    }
    // Both pipes closed: the program has ended, or is about to.
    while (waitpid(child, &status, WNOHANG) == 0) {
        if (std::chrono::steady_clock::now() >= deadline) {
            kill(child, SIGKILL);
            waitpid(child, &status, 0);
            return done;
        }
        usleep(1000);
    }
    done.status = WIFEXITED(status) ? WEXITSTATUS(status) : -1;
    return done;
}

std::vector<std::string> entriesOf(const std::string& folder)
{
    std::vector<std::string> names;
    for (const auto& entry : std::filesystem::directory_iterator(folder))
        names.push_back(entry.path().filename().string());
    return names;
}

// kx-enc8 in a runtime folder of its own, on the simulated card the user's programs share: the
// card's state is made in that folder at the first port access, so a folder still empty
// afterwards shows that no port was touched.
Finished runCli(const TestFolder& folder, const std::string& given)
{
    std::vector<std::string> args{KX_ENC8};
    for (const std::string& word : words(given))
        args.push_back(word);
    // The user's own choice of base or service would take the row's input away from it.
    return runProgram(args, {{"XDG_RUNTIME_DIR", folder.path()}, {"KX_ENC8_SIMULATION", "shared"}},
                      {"KX_ENC8_BASE", "KX_ENC8_SERVICE"});
}

#ifdef KX_PYTHON
// The module on the recording port double, loaded into the global scope first (as its pytest
// files do), with `service` on the socket given: the statement's outcome, then how many port
// accesses and transactions it made, then the exception's message.
const char* const pythonRunner = R"(
import ctypes, os, sys
double = ctypes.CDLL(os.environ["KX_RECORDING_PORT"], mode=ctypes.RTLD_GLOBAL)
double.RecordingPortLogSize.restype = ctypes.c_ulong
import kxenc8
service = kxenc8.Service(sys.argv[2]) if len(sys.argv) > 2 else None
double.RecordingPortReset()
double.RecordingPortAnswerAsCard(0x300, 0x0F, 0, 0)
try:
    exec(sys.argv[1])
    outcome, message = "accepted", ""
except Exception as e:
    outcome, message = type(e).__name__, str(e)
print(outcome)
print(double.RecordingPortLogSize())
print(message)
)";

struct PythonOutcome
{
    std::string outcome;
    long accesses = -1;
    std::string message;
    std::string err;
};

PythonOutcome runPython(const std::string& statement, const std::string& serviceSocket = {})
{
    std::vector<std::string> args{KX_PYTHON, "-c", pythonRunner, statement};
    if (!serviceSocket.empty())
        args.push_back(serviceSocket);
    const Finished done = runProgram(args,
                                     {{"PYTHONPATH", KX_PYTHON_PATH},
                                      {"PYTHONDONTWRITEBYTECODE", "1"},
                                      {"KX_RECORDING_PORT", KX_RECORDING_PORT},
                                      {"KX_ENC8_SIMULATION", "private"}},
                                     {"KX_ENC8_SERVICE"});
    PythonOutcome result;
    result.err =
        done.err + (done.status == 0 ? "" : "(exit status " + std::to_string(done.status) + ")");
    std::istringstream lines(done.out);
    std::string accesses;
    std::getline(lines, result.outcome);
    std::getline(lines, accesses);
    std::getline(lines, result.message);
    if (!accesses.empty())
        result.accesses = std::stol(accesses);
    return result;
}
#endif

// What the service keeps of each channel, as its status names it: a refused request changes none.
std::string keptByService(const kxenc8d::JsonValue& status)
{
    std::string kept;
    for (const char* name : {"multiplier", "preset", "resolution"}) {
        kept += std::string(name) + ":";
        if (const kxenc8d::JsonValue* list = status.find(name)) {
            for (const kxenc8d::JsonValue& item : list->items)
                kept += " " + std::to_string(item.integer);
        }
        kept += "\n";
    }
    return kept;
}

std::string messageOf(const kxenc8d::JsonValue& reply)
{
    const kxenc8d::JsonValue* m = reply.find("message");
    return m && m->kind == kxenc8d::JsonValue::Kind::String ? m->text : "";
}

class FrontEndRefusal : public ::testing::TestWithParam<Row>
{
protected:
    static void TearDownTestSuite()
    {
        m_service.reset();
        m_serviceFolder.reset();
    }

    // One kx-enc8d for every row that needs it, started by the first: each row speaks to it on
    // a connection of its own. Null when it did not start.
    static ServiceProcess* runningService()
    {
        if (!m_service) {
            m_serviceFolder = std::make_unique<TestFolder>();
            m_service =
                std::make_unique<ServiceProcess>(*m_serviceFolder, std::vector<std::string>{});
            m_serviceReady = m_service->ready();
        }
        return m_serviceReady ? m_service.get() : nullptr;
    }

    void refusedByCli(const Row& row);
    void refusedByPython(const Row& row);
    void refusedByRequest(const Row& row);
    void refusedBySettings(const Row& row);
    void refusedByDemo(const Row& row);

    static std::unique_ptr<TestFolder> m_serviceFolder;
    static std::unique_ptr<ServiceProcess> m_service;
    static bool m_serviceReady;
};

std::unique_ptr<TestFolder> FrontEndRefusal::m_serviceFolder;
std::unique_ptr<ServiceProcess> FrontEndRefusal::m_service;
bool FrontEndRefusal::m_serviceReady = false;

void FrontEndRefusal::refusedByCli(const Row& row)
{
    const TestFolder folder;
    ASSERT_FALSE(folder.path().empty());
    const Finished done = runCli(folder, row.way.given);
    EXPECT_EQ(done.status, 2) << "kx-enc8 " << row.way.given << ": " << done.err;
    EXPECT_EQ(done.out, "");
    EXPECT_EQ(std::count(done.err.begin(), done.err.end(), '\n'), 1) << "one line: " << done.err;
    expectRule(row, done.err);
    EXPECT_TRUE(entriesOf(folder.path()).empty()) << "the simulated card was reached";
}

void FrontEndRefusal::refusedByPython([[maybe_unused]] const Row& row)
{
#ifdef KX_PYTHON
    // Through the service, a refusal is the module's own: nothing reaches the service's card.
    std::optional<Client> client;
    kxenc8d::JsonValue before;
    if (row.way.front == Front::PythonService) {
        ServiceProcess* kxenc8d = runningService();
        ASSERT_NE(kxenc8d, nullptr) << "kx-enc8d did not start";
        client.emplace(kxenc8d->socket());
        ASSERT_TRUE(client->connected());
        before = client->ask(R"({"cmd":"status"})");
        ASSERT_EQ(servicetest::classOf(before), "status");
    }
    const PythonOutcome result =
        runPython(row.way.given, client ? runningService()->socket() : std::string());
    ASSERT_EQ(result.outcome, "ValueError") << row.way.given << ": " << result.message << "\n"
                                            << result.err;
    EXPECT_EQ(result.accesses, 0) << "ports accessed before the refusal";
    expectRule(row, result.message);
    if (client) {
        EXPECT_EQ(keptByService(client->ask(R"({"cmd":"status"})")), keptByService(before));
    }
#endif
}

void FrontEndRefusal::refusedByRequest(const Row& row)
{
    ServiceProcess* kxenc8d = runningService();
    ASSERT_NE(kxenc8d, nullptr) << "kx-enc8d did not start";
    Client client(kxenc8d->socket());
    ASSERT_TRUE(client.connected());
    const kxenc8d::JsonValue before = client.ask(R"({"cmd":"status"})");
    ASSERT_EQ(servicetest::classOf(before), "status");

    const kxenc8d::JsonValue reply = client.ask(row.way.given);
    EXPECT_EQ(servicetest::classOf(reply), "error") << row.way.given;
    expectRule(row, messageOf(reply));

    // The same connection is served on, and nothing the service keeps of the card moved.
    const kxenc8d::JsonValue after = client.ask(R"({"cmd":"status"})");
    ASSERT_EQ(servicetest::classOf(after), "status");
    EXPECT_EQ(keptByService(after), keptByService(before));
}

void FrontEndRefusal::refusedBySettings(const Row& row)
{
    const TestFolder folder;
    ASSERT_FALSE(folder.path().empty());
    const std::string config = folder.path() + "/kx-enc8d.conf";
    std::ofstream(config) << "# one bad line among good ones\nrate = 100\n"
                          << row.way.given << "\n";
    ServiceProcess kxenc8d(folder, {"--config", config});
    const std::optional<int> status = kxenc8d.exitStatus(5000ms);
    ASSERT_TRUE(status) << "kx-enc8d started with '" << row.way.given << "'";
    EXPECT_EQ(*status, 2);
    const std::string log = kxenc8d.log();
    EXPECT_NE(log.find(config + ":3: "), std::string::npos) << "names the file and line: " << log;
    expectRule(row, log);
    EXPECT_FALSE(std::filesystem::exists(kxenc8d.socket())) << "it listened all the same";
}

// A CounterDemo window after an Init at 300, on the recording port with an empty log, its
// message boxes answered and collected for as long as it lives.
class DemoSession
{
public:
    DemoSession()
    {
        Application()->SetResponder([this](const MessageBoxRequest& r) {
            boxes.push_back(r.text.toStdString());
            return IDOK;
        });
        RecordingPort::Reset();
        RecordingPort::AnswerAsCard({});
        form.BaseEdit->setText("300");
        form.InitButton->click();
        initialised = form.GoButton->isEnabled();
        RecordingPort::Reset();
    }
    ~DemoSession()
    {
        Application()->SetResponder({});
        RecordingPort::Reset();
    }
    DemoSession(const DemoSession&) = delete;
    DemoSession& operator=(const DemoSession&) = delete;

    TForm1 form;
    std::vector<std::string> boxes;
    bool initialised = false;
};

void FrontEndRefusal::refusedByDemo(const Row& row)
{
    DemoSession demo;
    ASSERT_TRUE(demo.initialised) << "Init did not take base 300";
    TForm1& form = demo.form;
    const std::vector<std::string> action = words(row.way.given);
    ASSERT_EQ(action.size(), action[0] == "flags" ? 2u : 3u) << row.way.given;
    const QString typed = QString::fromStdString(action.back());
    if (action[0] == "multiplier") {
        // Silent by design: the box gets the multiplier in force back, and nothing more happens.
        const int ch = std::stoi(action[1]);
        const auto kept = form.Multiplier;
        QComboBox* box = form.MultBoxes[ch];
        box->lineEdit()->selectAll();
        QTest::keyClicks(box->lineEdit(), typed);
        EXPECT_EQ(form.Multiplier, kept);
        EXPECT_EQ(box->currentText(), QString::number(kept[ch]));
        EXPECT_TRUE(demo.boxes.empty());
    } else if (action[0] == "flags") {
        form.FlagLabel->setText("Flags:3C");
        form.WriteChEdit->setText(typed);
        form.FlagButton->click();
        EXPECT_EQ(form.FlagLabel->text(), "Flags:3C");
        ASSERT_EQ(demo.boxes.size(), 1u);
        expectRule(row, demo.boxes[0]);
    } else {
        const auto kept = form.Modulus;
        form.WriteChEdit->setText(QString::fromStdString(action[1]));
        form.WriteDataEdit->setText(typed);
        form.WriteButton->click();
        EXPECT_EQ(form.Modulus, kept);
        ASSERT_EQ(demo.boxes.size(), 1u);
        expectRule(row, demo.boxes[0]);
    }
    EXPECT_TRUE(RecordingPort::Log().empty()) << "the handler reached the card";
}

TEST_P(FrontEndRefusal, RefusesAndChangesNothing)
{
    const Row& row = GetParam();
    SCOPED_TRACE(std::string(frontName(row.way.front)) + ": " + row.way.given);
    switch (row.way.front) {
    case Front::Cli:
        refusedByCli(row);
        break;
    case Front::Python:
    case Front::PythonService:
        refusedByPython(row);
        break;
    case Front::Request:
        refusedByRequest(row);
        break;
    case Front::Settings:
        refusedBySettings(row);
        break;
    case Front::Demo:
        refusedByDemo(row);
        break;
    }
}

INSTANTIATE_TEST_SUITE_P(, FrontEndRefusal, ::testing::ValuesIn(rows()),
                         [](const ::testing::TestParamInfo<Row>& info) { return info.param.name; });

// The checks above can see a write: a command the front end takes does reach the card.
TEST(FrontEndRefusalChecks, SeeWhatAnAcceptedInputDoes)
{
    const TestFolder folder;
    const Finished cli = runCli(folder, "flags 0");
    EXPECT_EQ(cli.status, 0) << cli.err;
    EXPECT_FALSE(entriesOf(folder.path()).empty()) << "kx-enc8 left no card in its runtime folder";
#ifdef KX_PYTHON
    const PythonOutcome python = runPython("kxenc8.Card().preset(0, 0xFFFFFF)");
    EXPECT_EQ(python.outcome, "accepted") << python.message << python.err;
    EXPECT_GT(python.accesses, 0);
#endif
}

} // namespace
