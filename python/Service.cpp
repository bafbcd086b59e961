/*
 * Lets Python use the card through the card service. A call converts and checks its arguments with
 * the GIL held, sends its request through a ServiceCard with the GIL released, and passes a
 * structured reply to the ServiceAnswers functions, which build the Python objects. A RunError
 * inside unlocked comes out as ServiceError. A stream has a ServiceCard of its own and pulls
 * readings from a watch, whose hooks take the GIL back to print a line or to run signal handlers.
 * addService has to run first, since it creates the exception class that raise uses.
 */
#include "Service.h"

#include <pybind11/stl.h>

#include <chrono>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <memory>
#include <optional>
#include <string>
#include <thread>

#include "Arguments.h"
#include "CounterChips.h"
#include "ServiceCard.h"

namespace py = pybind11;
using namespace kxenc8py;

namespace {

// The service refused, or could not be reached: kxenc8.ServiceError, with the service's words.
py::object& serviceError()
{
    // Made once at import; kept for the life of the process (never destroyed at exit).
    static py::object* type = new py::object();
    // Empty until addService assigns the exception class. It is returned by reference so that the
    // assignment lands in this one object.
    return *type;
}

// The caller must hold the GIL: PyErr_SetString sets the Python error and error_already_set then
// takes it over.
[[noreturn]] void raise(const RunError& e)
{
    // The first argument must be a real exception class by now, so nothing that can reach this may
    // run before addService has filled it in.
    PyErr_SetString(serviceError().ptr(), e.what());
    throw py::error_already_set();
}

// Runs `call` with the GIL released (a request may wait on the service); its RunError as
// ServiceError.
template <typename Call> auto unlocked(Call&& call)
{
    // The GIL guard lives inside the try block, so it is destroyed, and the GIL held again, before
    // the handler calls raise. With the guard outside the try, raise would touch Python without
    // the GIL.
    try {
        py::gil_scoped_release released;
        // `call` runs without the GIL, so it may use plain C++ values only; callers convert their
        // Python arguments beforehand.
        return call();
    } catch (const RunError& e) {
        raise(e);
    }
}

class Service;

// Service.stream's iterator: the service's own samples, one in interval x rate.
class Stream
{
public:
    // The stopRequested hook keeps `this`, so a Stream must stay at its address once built.
    // Service::stream therefore makes it on the heap and hands over the pointer.
    Stream(std::shared_ptr<ServiceCard> card, std::vector<int> channels, std::uint64_t every,
           double interval, std::optional<long long> count, ServiceAnswers answers)
        : m_card(std::move(card)), m_channels(std::move(channels)), m_interval(interval),
          m_count(count), m_answers(std::move(answers))
    {
        WatchHooks hooks{
            .say =
                [](const std::string& line) {
                    // The watch and its next() run inside unlocked, so a hook that touches Python
                    // has to take the GIL first. The pause hook touches none and sleeps without
                    // it.
                    py::gil_scoped_acquire locked;
                    // sys.stderr is looked up for each line, so a script that has replaced it gets
                    // the message in its own stream.
                    py::module_::import("sys").attr("stderr").attr("write")("kxenc8: " + line +
                                                                            "\n");
                },
            .stopRequested =
                [this] {
                    py::gil_scoped_acquire locked;
                    // PyErr_CheckSignals runs the waiting Python handlers and gives nonzero when
                    // one of them raised, as Ctrl+C does.
                    m_interrupted = PyErr_CheckSignals() != 0;
                    if (m_interrupted)
                        m_pending = std::make_unique<py::error_already_set>();
                    // The Python error has been moved into m_pending by now, so none is left set
                    // while the C++ code below unwinds; next() throws it later.
                    return m_interrupted;
                },
            .pause = [](int ms) { std::this_thread::sleep_for(std::chrono::milliseconds(ms)); },
        };
        // The watch is opened here and not at the first next(), so a refusal is raised by
        // Service.stream itself, before the script has an iterator.
        m_stream = unlocked([&] { return m_card->watch(every, hooks); });
    }

    // Gives one reading as a Sample. No reading means either that a signal handler raised, and its
    // exception goes to the caller, or that the iteration is over.
    py::object next()
    {
        // Tested before the wait, so the call after the last sample ends the loop at once. Without
        // a count this test stops nothing.
        if (m_count && m_taken >= *m_count)
            throw py::stop_iteration();
        const std::optional<CardReading> reading = unlocked([&] { return m_stream->next(); });
        if (!reading) {
            if (m_pending) {
                // Taken out of the member so that it is raised once. The throw copies the
                // exception object, so the pointer may go as the scope is left.
                auto pending = std::move(m_pending);
                throw *pending; // the KeyboardInterrupt a signal raised
            }
            throw py::stop_iteration();
        }
        // Times count from one interval before the first sample, as Card.stream's first reading.
        if (!m_startMs)
            m_startMs = reading->monoMs - m_interval * 1000;
        ++m_taken;
        // Reading times are in ms, the interval in seconds. With an interval of 0.1 and a first
        // reading at 5000 ms, m_startMs is 4900 and the sample's time is (5000 - 4900) / 1000 =
        // 0.1. Later times follow the readings' clock, not a count of intervals.
        return m_answers.sample((reading->monoMs - *m_startMs) / 1000, m_channels, *reading);
    }

private:
    std::shared_ptr<ServiceCard> m_card;
    std::vector<int> m_channels;
    double m_interval;
    std::optional<long long> m_count;
    ServiceAnswers m_answers;
    // Declared after m_card, so it is destroyed before the connection it was opened on.
    std::unique_ptr<ReadingStream> m_stream;
    // Empty until the first reading arrives; zero could not mark that, being a possible time.
    std::optional<double> m_startMs;
    long long m_taken = 0;
    bool m_interrupted = false;
    // What a signal handler raised during a wait, kept until next() is back with the GIL.
    std::unique_ptr<py::error_already_set> m_pending;
};

// Holds one connection for requests, and the path, with which stream() opens further ones.
class Service
{
public:
    Service(const py::object& path, ServiceAnswers answers) : m_answers(std::move(answers))
    {
        if (!path.is_none()) {
            // str() is applied to whatever was given, so a pathlib.Path works through its text.
            m_path = py::str(path).cast<std::string>();
        } else if (const char* named = std::getenv("KX_ENC8_SERVICE"); named && named[0]) {
            // A variable that is set but empty counts as not set and leads to the default socket.
            m_path = named;
        } else {
            m_path = defaultServiceSocket(kxenc8::DefaultBase);
        }
        // A RunError here becomes ServiceError out of the constructor, so Python never holds a
        // Service without its ServiceCard.
        m_card = unlocked([&] { return std::make_shared<ServiceCard>(m_path); });
    }

    std::string repr() const { return "kxenc8.Service(path=" + reprOf(py::str(m_path)) + ")"; }
    const std::string& path() const { return m_path; }
    double rate() const { return m_card->rate(); }

    void init(py::handle multiplier)
    {
        // One multiplier for the four chips; a sequence of one per chip, which Card.init takes, is
        // refused here.
        const int m = multiplierOf(multiplier);
        unlocked([&] { m_card->init(m); });
    }

    py::object probe()
    {
        // The multiplier is fixed at 4, the default of init(), and the caller cannot choose
        // another as with Card.probe.
        const CardProbe probe = unlocked([&] { return m_card->probe(4); });
        return m_answers.probe(probe);
    }

    void setIndex(py::handle channel, const std::string& function, py::handle resolution,
                  py::handle multiplier, const std::string& polarity)
    {
        IndexSetting setting;
        const int ch = channelOf(channel);
        // Taken as str by the binding (a TypeError otherwise), checked as Card's words.
        setting.function = wordOf(py::str(function), "The index function", IndexFunctionWords);
        setting.polarity = wordOf(py::str(polarity), "The polarity", IndexPolarityWords);
        setting.multiplier = multiplierOf(multiplier);
        // An int too large for a long long becomes -1. For 'home' it then goes through
        // HomingPreset, and a refusal shows the caller's own value, not the -1.
        setting.resolution = wholeNumber(resolution, "The resolution").value_or(-1);
        // The product of resolution and multiplier is tested for 'home' alone, before any request:
        // 1000 lines at x4 make the preset 3999.
        if (setting.function == IndexFunction::Home &&
            !HomingPreset(setting.resolution, setting.multiplier))
            throw py::value_error(HomingRefusal(reprOf(resolution), setting.multiplier));
        unlocked([&] { m_card->setIndex({ch}, setting); });
    }

    py::list read(const py::object& channels)
    {
        const std::vector<int> list = channelListOrAll(channels);
        // The set says which channels are wanted but not in what order, so the loop below picks
        // the counts by channel number: [5, 0] returns channel 5's count first.
        const CardReading reading = unlocked([&] { return m_card->latest(ChannelSetOf(list)); });
        py::list counts;
        for (int ch : list)
            counts.append(reading.counts[ch]);
        return counts;
    }

    void reset(const py::args& channels)
    {
        if (channels.empty())
            throw py::type_error("reset() needs at least one channel, e.g. service.reset(5) or "
                                 "service.reset(0, 1).");
        const std::vector<int> list = channelListOf(channels);
        unlocked([&] { m_card->reset(list); });
    }

    void preset(py::handle channel, py::handle value)
    {
        const int ch = channelOf(channel);
        const std::uint32_t n = valueOf(value, "The preset value");
        unlocked([&] { m_card->preset({ch}, n); });
    }

    py::object flags(py::handle channel)
    {
        const int ch = channelOf(channel);
        const std::vector<std::uint8_t> flags = unlocked([&] { return m_card->flags({ch}); });
        // One channel was asked for, so its flags are element 0. at() throws on an empty reply
        // where [] would read past the end.
        return m_answers.flags(flags.at(0));
    }

    void setMultiplier(py::handle channel, py::handle multiplier)
    {
        const int ch = channelOf(channel);
        const int m = multiplierOf(multiplier);
        unlocked([&] { m_card->mode({ch}, m); });
    }

    std::unique_ptr<Stream> stream(const py::object& intervalValue, const py::object& channels,
                                   const py::object& count)
    {
        // The read limits first, as Card.stream has them; then the service's own period.
        const double interval =
            numberOf(intervalValue, MinInterval, MaxInterval, "The interval (s)");
        const std::vector<int> list = channelListOrAll(channels);
        const std::optional<long long> samples = sampleCountOf(count);
        // A whole number of the service's periods, or samples would repeat or be skipped.
        const double periods = interval * m_card->rate();
        // Rounding noise must not refuse a good interval: at 100 samples a second, 0.07 s gives
        // 7.000000000000001 periods, accepted as 7. 0.025 s gives 2.5 and is refused, as is 0.001
        // s, whose 0.1 rounds to 0.
        const double whole = std::round(periods);
        if (whole < 1 || std::abs(periods - whole) > 1e-9 * whole)
            throw py::value_error(
                "The card service samples " +
                py::repr(py::float_(m_card->rate())).cast<std::string>() +
                " times a second: the interval must be a whole number of its periods, not " +
                py::repr(py::float_(interval)).cast<std::string>() + " s.");
        // A stream of its own: its connection watches, the Service's keeps answering requests.
        auto own = unlocked([&] { return std::make_shared<ServiceCard>(m_path); });
        // `whole` is at least 1 here, so the cast is exact. The Stream gets copies and its own
        // connection, so it can outlive this Service.
        return std::make_unique<Stream>(own, list, std::uint64_t(whole), interval, samples,
                                        m_answers);
    }

private:
    std::string m_path;
    std::shared_ptr<ServiceCard> m_card;
    ServiceAnswers m_answers;
};

} // namespace

void addService(py::module_& m, ServiceAnswers answers)
{
    // py::exception makes the class but registers no translator, so a RunError turns into
    // ServiceError only where the call goes through unlocked.
    serviceError() = py::exception<RunError>(m, "ServiceError", PyExc_OSError);
    serviceError().attr("__doc__") =
        "The card service could not be reached, or refused a call (a change by anyone "
        "outside its control group, no card answering): the message is its own words.";

    // No constructor is bound, so a script gets one of these only from Service.stream.
    py::class_<Stream>(
        m, "ServiceStream",
        "The iterator Service.stream returns: each next() waits for the next sample.")
        .def(
            "__iter__", [](py::object self) { return self; }, "__iter__(self) -> ServiceStream")
        .def("__next__", &Stream::next, "__next__(self) -> Sample");

    // The factory lambda keeps a copy of answers, so each Service made from Python has the
    // module's functions without an argument for them.
    py::class_<Service>(m, "Service",
                        R"(The card through the card service kx-enc8d, over its Unix socket:
no ports, no privilege; whoever may open the socket may read, and only the service's control group may
change the card (ServiceError otherwise, with the service's words). path: the socket; None takes
KX_ENC8_SERVICE, else the user's own service's socket for the card at 0x300 if it exists, else the
system's. The service keeps each channel's resolution, multiplier and preset and works out the speeds.)")
        .def(py::init([answers](const py::object& path) { return Service(path, answers); }),
             py::arg("path") = py::none(),
             "__init__(self, path: str | os.PathLike | None = None) -> None")
        .def("__repr__", &Service::repr, "__repr__(self) -> str")
        .def_property_readonly("path", &Service::path, "The service's socket.")
        .def_property_readonly("rate", &Service::rate, "The service's samples a second.")
        .def("init", &Service::init, py::arg("multiplier") = 4,
             "init(self, multiplier: int = 4) -> None\n\nPrograms the four chips as 'kx-enc8 init' "
             "does.")
        .def("probe", &Service::probe,
             "probe(self) -> Probe\n\nEach chip's round trip; the card is then programmed as "
             "init() leaves it.")
        .def("set_index", &Service::setIndex, py::arg("channel"), py::arg("function"),
             py::kw_only(), py::arg("resolution") = 1000, py::arg("multiplier") = 4,
             py::arg("polarity") = "negative",
             "set_index(self, channel: int, function: str, *, resolution: int = 1000, multiplier: "
             "int = 4, polarity: str = 'negative') -> None\n\nWhat an index pulse does on the "
             "channel, as Card.set_index.")
        .def("read", &Service::read, py::arg("channels") = py::none(),
             "read(self, channels: Iterable[int] | None = None) -> list[int]\n\nThe counts of the "
             "service's latest sample, in the order given.")
        .def("reset", &Service::reset, "reset(self, channel: int, *channels: int) -> None")
        .def("preset", &Service::preset, py::arg("channel"), py::arg("value"),
             "preset(self, channel: int, value: int) -> None")
        .def("flags", &Service::flags, py::arg("channel"), "flags(self, channel: int) -> Flag")
        .def("set_multiplier", &Service::setMultiplier, py::arg("channel"), py::arg("multiplier"),
             "set_multiplier(self, channel: int, multiplier: int) -> None")
        .def(
            "stream", &Service::stream, py::kw_only(), py::arg("interval") = 0.1,
            py::arg("channels") = py::none(), py::arg("count") = py::none(),
            "stream(self, *, interval: float = 0.1, channels: Iterable[int] | None = None, count: "
            "int | None = None) -> ServiceStream\n\nOne of the service's samples every interval "
            "seconds (a whole number of its periods), none repeated or skipped, with the service's "
            "speeds; a service that goes away is connected to again, said on standard error.");
}
