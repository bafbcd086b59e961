// kxenc8: the KX-ENC8's counters from Python. A thin layer over the counter chip functions
// (CounterChips.h), so a script reads the card through the same sequences and the same card
// transactions as CounterDemo and kx-enc8, on whichever libtavix32.so.1 the process loads.
//
// Every argument is checked before any port is touched (ValueError in the words kx-enc8 uses);
// the card's ports are asked for once per Card, at its first access, and a refusal is an
// exception, never the end of the interpreter; the GIL is let go while the card is read and
// while a stream waits for its next sample.

#include <pybind11/pybind11.h>

#include <array>
#include <cerrno>
#include <chrono>
#include <cmath>
#include <cstdio>
#include <ctime>
#include <optional>
#include <string>
#include <vector>

#include "Arguments.h"
#include "CardAccess.h"
#include "CounterChips.h"
#include "KxEnc8Card.h"
#include "KxEnc8Version.h"
#include "Service.h"
#include "SimulationControl.h"
#include "WholeTransaction.h"

namespace py = pybind11;
using Clock = std::chrono::steady_clock;

using namespace kxenc8py;

namespace {

// The port library's claim refused the card's ports: PortAccessError, with the library's line.
class PortsRefused : public std::runtime_error
{
public:
    using std::runtime_error::runtime_error;
};

// The chips a call needed did not answer the presence test: NoCardError, with NoCardRefusal's line.
class NoCard : public std::runtime_error
{
public:
    using std::runtime_error::runtime_error;
};

// One card transaction for the sequence that follows, or CardBusyError, as the chip functions do.
using Transaction = WholeTransaction;

// Waits until `deadline` without the GIL, in slices, so that Ctrl+C (KeyboardInterrupt) and the
// other signal handlers run within a tenth of a second whatever the interval.
void sleepUntil(Clock::time_point deadline)
{
    // The longest a handler can be kept waiting by the sleep, for instance when the signal went to
    // another thread and did not wake this one.
    constexpr auto slice = std::chrono::milliseconds(100);
    for (;;) {
        const Clock::time_point now = Clock::now();
        // A deadline already past returns at once, with the GIL never let go and no signal check.
        if (now >= deadline)
            return;
        // With a deadline 250 ms away the sleeps end at about 100, 200 and 250 ms.
        const Clock::time_point until = std::min(deadline, now + slice);
        const auto since = until.time_since_epoch();
        // timespec wants whole seconds and the rest in nanoseconds: 12.345 s gives 12 and
        // 345000000. The wake time is absolute, so time lost between reading the clock and going
        // to sleep does not lengthen the wait.
        const auto seconds = std::chrono::duration_cast<std::chrono::seconds>(since);
        const timespec wake{
            static_cast<time_t>(seconds.count()),
            static_cast<long>(
                std::chrono::duration_cast<std::chrono::nanoseconds>(since - seconds).count())};
        {
            // Released for the sleep alone; the block ends before PyErr_CheckSignals, which needs
            // the GIL.
            py::gil_scoped_release unlocked;
            // libstdc++'s steady_clock is CLOCK_MONOTONIC. Woken early by a signal (EINTR), the
            // loop lets its handler run before it sleeps on.
            clock_nanosleep(CLOCK_MONOTONIC, TIMER_ABSTIME, &wake, nullptr);
        }
        // The Python handlers run inside this call. Nonzero means that one raised, and the throw
        // carries its exception to the script.
        if (PyErr_CheckSignals() != 0)
            throw py::error_already_set();
    }
}

// Empty until the module's start-up assigns the Flag class. Card.flags and the service's flags
// answer both call it to build their result.
py::object& flagType()
{
    // Made once at import; kept for the life of the process (never destroyed at exit).
    static py::object* type = new py::object();
    return *type;
}

// One sample of a stream.
struct Sample
{
    double time = 0;
    // Parallel tuples: position i is the same channel in the three of them.
    py::tuple channels, counts, speeds;

    // Room for n channels, each given by set().
    Sample(double at, std::size_t n) : time(at), channels(n), counts(n), speeds(n) {}
    // Must be called for each position before the Sample is copied or handed to Python: a new
    // tuple's slots are null, and Python refuses to set an item of a tuple that has a second
    // owner.
    void set(std::size_t i, int channel, std::int32_t count, double rpm)
    {
        channels[i] = py::int_(channel);
        counts[i] = py::int_(count);
        speeds[i] = py::float_(rpm);
    }

    std::string repr() const
    {
        std::string text = "Sample(time=";
        char number[48];
        std::snprintf(number, sizeof number, "%.6f", time);
        text += number;
        text += ", channels=" + reprOf(channels) + ", counts=" + reprOf(counts) + ", speeds=(";
        for (std::size_t i = 0; i < speeds.size(); ++i) {
            // Speeds are cut to three decimals here instead of going through reprOf, which would
            // show the floats in full.
            std::snprintf(number, sizeof number, "%s%.3f", i ? ", " : "", speeds[i].cast<double>());
            text += number;
        }
        // Python writes a tuple of one with a trailing comma, so a single speed shows as
        // speeds=(12.500,).
        return text + (speeds.size() == 1 ? ",))" : "))");
    }
};

// Card.probe's answer: a verdict per chip.
struct ChipResult
{
    int chip = 0;
    std::string verdict; // ChipVerdictName's word
    std::uint32_t differingBits = 0;
    // FF is what an empty bus reads, so a result not yet filled in looks like a chip that does not
    // answer.
    int flags = 0xFF;

    py::tuple channels() const
    {
        // Worked out from the chip number and not stored: chip 2 gives (4, 5).
        return py::make_tuple(kxenc8::xChannelOf(chip), kxenc8::yChannelOf(chip));
    }
    std::string repr() const
    {
        std::string text = "ChipProbe(chip=" + std::to_string(chip) + ", verdict='" + verdict + "'";
        // The verdict is kept as a word, so it is compared as one. The bits are shown only for a
        // chip that answers wrongly, where they tell something.
        if (verdict == ChipVerdictName(ChipVerdict::AnswersWrongly))
            text += ", differing_bits=" + hexText(differingBits);
        return text + ")";
    }
};

struct ProbeResult
{
    py::tuple chips;
    bool allAnswer = false;

    std::string repr() const
    {
        return "Probe(all_answer=" + std::string(allAnswer ? "True" : "False") +
               ", chips=" + reprOf(chips) + ")";
    }
};

// Turns the C++ result into the Python types. Card::probe calls it, and addService gets it too, so
// both probes return the same Probe. It makes Python objects and needs the GIL.
py::object probeResult(const CardProbe& probe)
{
    ProbeResult result;
    result.allAnswer = probe.allAnswer();
    // Made at its full length with null slots; the loop has to fill each one before the tuple is
    // shown to Python.
    result.chips = py::tuple(probe.chips.size());
    for (std::size_t k = 0; k < probe.chips.size(); ++k) {
        ChipResult chip;
        chip.chip = static_cast<int>(k);
        chip.verdict = ChipVerdictName(probe.chips[k].verdict);
        chip.differingBits = probe.chips[k].differingBits;
        chip.flags = probe.chips[k].flags;
        // py::cast copies a named object, so the Python ChipProbe does not depend on this local,
        // which goes at the end of the pass.
        result.chips[k] = py::cast(chip);
    }
    return py::cast(result);
}

// Stream refers to a Card, and Card::stream returns a Stream by value. So Stream is defined first,
// with this declaration, and its members that use the Card come after that class.
class Card;

// Samples a Card at a steady interval and works out speeds from successive counts. It has no
// thread: the waiting and reading happen inside next().
class Stream
{
public:
    Stream(Card& card, std::vector<int> channels, double interval, std::optional<long long> count,
           std::array<double, kxenc8::Channels> countsPerRevolution,
           std::array<std::uint32_t, kxenc8::Channels> moduli);
    Sample next();

private:
    CounterSample read();

    // A reference, not a share in the Card. The keep_alive<0, 1> on the binding of Card.stream
    // keeps the Card alive as long as the Stream; without it this could dangle.
    Card& m_card;
    std::vector<int> m_channels;
    // The same channels as m_channels without their order: the set is for the chip functions, the
    // list for the order of the results.
    ChannelSet m_set;
    Clock::duration m_interval;
    std::optional<long long> m_count;
    // This and m_moduli are indexed by channel number, not by position in m_channels. Both are
    // copies from the stream's creation, so a later preset() or set_multiplier() on the Card does
    // not change this stream's speeds.
    std::array<double, kxenc8::Channels> m_countsPerRevolution;
    std::array<std::uint32_t, kxenc8::Channels> m_moduli;
    long long m_taken = 0;
    // Set once the first reading has succeeded, so a stream whose first reading failed starts
    // afresh at the next call.
    bool m_started = false;
    // Read and written with the GIL held, so a plain bool is enough.
    bool m_running = false;
    // The reading the next step and elapsed time are measured from.
    CounterSample m_last;
    // m_start is the zero of the samples' times and stays put; m_deadline moves on with each
    // sample.
    Clock::time_point m_start, m_deadline;
};

// Calls that reach the card keep one order: check the arguments, claim the ports with the GIL
// held, release the GIL for the card work, and record what was programmed only after that
// succeeded. The records feed the speeds of stream(), because the multiplier cannot be read back
// from the chip.
class Card
{
public:
    // baseOf throws for a base the jumpers cannot give, so no Card exists with such an m_base.
    explicit Card(py::handle base) : m_base(baseOf(base)) { m_multipliers.fill(4); }

    std::uint16_t base() const { return m_base; }

    std::string repr() const { return "kxenc8.Card(base=" + hexText(m_base) + ")"; }

    void init(py::handle multiplier)
    {
        const ChipMultipliers each = multipliersOf(multiplier);
        // Before the GIL is released, since claim() lets go of it by itself and so must be called
        // holding it.
        claim();
        {
            py::gil_scoped_release unlocked;
            // Declared after the GIL guard, so it ends first: the card is given up before this
            // thread queues for the GIL, and other programs do not wait on a busy interpreter.
            Transaction whole;
            InitCard(m_base, each);
            // Throws while the GIL is released, which works because NoCard is a plain C++
            // exception; the guard takes the GIL back during unwinding, before pybind11 turns it
            // into a Python one.
            requireChips(ChipsOf(AllChannels));
        }
        // Reached only when the four chips answered; after a NoCardError the old records stand.
        m_multipliers = each;
        m_moduli.fill(0); // the start-up writes an all-ones preset: the full 24-bit circle
    }

    py::object probe(py::handle multiplier)
    {
        const ChipMultipliers each = multipliersOf(multiplier);
        claim();
        CardProbe probe;
        {
            py::gil_scoped_release unlocked;
            // No requireChips here: a silent chip is a result for the Probe to report, not an
            // error.
            probe = ProbeCard(m_base, each);
        }
        // Probing leaves the card as init does.
        m_multipliers = each;
        // Done whatever the verdicts were, as the multipliers above.
        m_moduli.fill(0);
        return probeResult(probe);
    }

    void setIndex(py::handle channel, py::handle function, py::handle resolution,
                  py::handle multiplier, py::handle polarity)
    {
        const int ch = channelOf(channel);
        IndexSetting setting;
        setting.function = wordOf(function, "The index function", IndexFunctionWords);
        setting.polarity = wordOf(polarity, "The polarity", IndexPolarityWords);
        setting.multiplier = multiplierOf(multiplier);
        // The type is checked for any function, so a str is refused with 'off' too; the range
        // matters for 'home' alone.
        const std::optional<long long> lines = wholeNumber(resolution, "The resolution");
        std::optional<std::uint32_t> preset;
        if (setting.function == IndexFunction::Home) {
            // `lines` is empty for an int beyond a long long. The preset then stays empty as well
            // and leads to the same refusal as a product out of range.
            if (lines)
                preset = HomingPreset(*lines, setting.multiplier);
            if (!preset)
                throw py::value_error(HomingRefusal(reprOf(resolution), setting.multiplier));
            // Filled in for 'home' only; otherwise the setting keeps its default resolution.
            setting.resolution = *lines;
        }
        claim();
        {
            py::gil_scoped_release unlocked;
            Transaction whole;
            SetIndex(kxenc8::dataPort(m_base, ch), setting);
            // For channel 5 the set is 0x20, so only chip 2, which counts channels 4 and 5, has to
            // answer. The channel is set up even when another chip is missing.
            requireChips(ChipsOf(ChannelSet(1u << ch)));
        }
        // 'home' rewrites the channel's preset, so its circle changes: 1000 lines at x4 give
        // preset 3999 and modulus 4000. With 'off' and 'load' the recorded modulus stays.
        if (preset)
            m_moduli[ch] = *preset + 1;
    }

    py::list read(const py::object& channels)
    {
        const std::vector<int> list = channelListOrAll(channels);
        claim();
        CounterSample sample;
        {
            py::gil_scoped_release unlocked;
            Transaction whole;
            // Tested before the counters are read, in the same transaction, because an empty bus
            // would give counts that look real.
            requireChips(ChipsOf(ChannelSetOf(list)));
            sample = ReadCounters(m_base, ChannelSetOf(list));
        }
        py::list counts;
        // The reading is indexed by channel number, so this restores the caller's order: [5, 0]
        // gives channel 5's count first.
        for (int ch : list)
            counts.append(sample.counts[ch]);
        return counts;
    }

    void reset(const py::args& channels)
    {
        // The binding takes any number of arguments, so an empty call gets this far and is
        // answered with an example of the right use.
        if (channels.empty())
            throw py::type_error(
                "reset() needs at least one channel, e.g. card.reset(5) or card.reset(0, 1).");
        const std::vector<int> list = channelListOf(channels);
        claim();
        // No inner block is needed here: nothing after this touches Python, and the list that
        // outlives the guards is a plain C++ vector.
        py::gil_scoped_release unlocked;
        Transaction whole;
        // One transaction covers the whole list, so no other program's sequence comes between two
        // of these resets.
        for (int ch : list)
            ResetCounter(kxenc8::dataPort(m_base, ch));
        requireChips(ChipsOf(ChannelSetOf(list)));
    }

    void preset(py::handle channel, py::handle value)
    {
        const int ch = channelOf(channel);
        const std::uint32_t n = valueOf(value, "The preset value");
        claim();
        {
            py::gil_scoped_release unlocked;
            Transaction whole;
            WritePreset(kxenc8::dataPort(m_base, ch), n);
            requireChips(ChipsOf(ChannelSet(1u << ch)));
        }
        // The counter runs from 0 to n, which is n + 1 values: preset 999 gives modulus 1000. n
        // has at most 24 bits, so the sum cannot wrap to 0, the mark of the full circle; 0xFFFFFF
        // gives 0x1000000, the same circle in figures.
        m_moduli[ch] = n + 1;
    }

    py::object flags(py::handle channel)
    {
        const int ch = channelOf(channel);
        claim();
        std::uint8_t value;
        {
            py::gil_scoped_release unlocked;
            Transaction whole;
            value = ReadFlags(kxenc8::dataPort(m_base, ch));
            // The read is the chip's presence test (its bit 7 reads 0); only when it fails are
            // the other chips asked, to word the error: one chip missing, or no card at all.
            if (value & 0x80)
                requireChips(ChipsOf(ChannelSet(1u << ch)));
        }
        // Builds a Python object, so it waits until the block above has ended and the GIL is held
        // again.
        return flagType()(value);
    }

    void setMultiplier(py::handle channel, py::handle multiplier)
    {
        const int ch = channelOf(channel);
        const int m = multiplierOf(multiplier);
        claim();
        {
            py::gil_scoped_release unlocked;
            Transaction whole;
            SetMultiplier(kxenc8::dataPort(m_base, ch), m);
            requireChips(ChipsOf(ChannelSet(1u << ch)));
        }
        // Recorded by chip, because the command reaches both of its channels: setting channel 5
        // also changes the speeds worked out for channel 4 in later streams.
        m_multipliers[kxenc8::chipOf(ch)] = m;
    }

    // Checks everything and claims the ports, but reads no counter: the first reading belongs to
    // the first next(). What the arguments override holds for this stream only and leaves the
    // Card's records alone.
    Stream stream(py::handle interval, const py::object& channels, const py::object& count,
                  py::handle resolution, const py::object& multiplier, const py::object& presets)
    {
        const double seconds = numberOf(interval, MinInterval, MaxInterval, "The interval (s)");
        std::vector<int> list = channelListOrAll(channels);
        const std::optional<long long> samples = sampleCountOf(count);
        const std::optional<long long> lines = wholeNumber(resolution, "The resolution");
        if (!lines || *lines < 1 || *lines > MaxResolution)
            throw py::value_error("The resolution " + reprOf(resolution) +
                                  " is out of range: it must be from 1 to " +
                                  std::to_string(MaxResolution) + ".");
        // A copy of the Card's record; a multiplier given by the caller replaces it for the four
        // chips.
        ChipMultipliers multipliers = m_multipliers;
        if (!multiplier.is_none())
            multipliers.fill(multiplierOf(multiplier));
        std::array<std::uint32_t, kxenc8::Channels> moduli = m_moduli;
        if (!presets.is_none()) {
            // py::dict turns another kind of mapping into a dict, as Python's dict() does. Only
            // the channels named get a new modulus; {5: 3999} makes channel 5 wrap at 4000 and the
            // rest keep what the Card recorded.
            for (auto item : py::dict(presets))
                moduli[channelOf(item.first)] = valueOf(item.second, "The preset value") + 1;
        }
        std::array<double, kxenc8::Channels> countsPerRevolution;
        // Worked out for the eight channels, asked for or not, so that the array can be indexed by
        // channel number. 1000 lines at x4 make 4000 counts a revolution.
        for (int ch = 0; ch < kxenc8::Channels; ++ch)
            countsPerRevolution[ch] = double(*lines) * multipliers[kxenc8::chipOf(ch)];
        // Claimed here so that a refusal comes out of stream() and not out of the loop's first
        // next().
        claim();
        return Stream(*this, std::move(list), seconds, samples, countsPerRevolution, moduli);
    }

    // NoCard unless every chip in `needed` answers the presence test: after a write, within its
    // transaction, so that writing to an empty bus is never taken for success; before a read,
    // so that counters holding FFFFFF are not taken for an empty bus.
    void requireChips(std::uint8_t needed) const
    {
        // An empty text means that the needed chips answer. This takes no transaction of its own,
        // so the caller must hold one, and it uses no Python, so it may run without the GIL.
        const std::string why = NoCardRefusal(hexText(m_base), AnsweringChips(m_base), needed);
        if (!why.empty())
            throw NoCard(why);
    }

    // Asks the port library for the card's ports, once: PortAccessError with its one line when
    // refused (asked again at the next call).
    void claim()
    {
        // Once granted, later calls cost only this test. A refusal leaves the flag false, so a
        // script can try again with the same Card.
        if (m_granted)
            return;
        std::string why;
        {
            // The GIL is let go around the library's call alone; m_granted is read and written
            // with it held.
            py::gil_scoped_release unlocked;
            why = CardPortsRefusal(m_base);
        }
        if (!why.empty())
            throw PortsRefused(why);
        m_granted = true;
    }

private:
    std::uint16_t m_base;
    bool m_granted = false;
    // What this object programmed, for the stream's speeds: each chip's multiplier (4, as
    // kx-enc8 read assumes, until told) and each channel's modulus (preset + 1; 0 for the full
    // 24-bit circle).
    ChipMultipliers m_multipliers;
    // Starts as zeros, the full circle. preset() and set_index 'home' fill in a channel; init()
    // and probe() put them all back to 0.
    std::array<std::uint32_t, kxenc8::Channels> m_moduli{};
};

// m_set is built from m_channels and not from the parameter, which has been moved from by then.
// Members are initialised in the order of their declaration, so m_channels must stay declared
// before m_set.
Stream::Stream(Card& card, std::vector<int> channels, double interval,
               std::optional<long long> count,
               std::array<double, kxenc8::Channels> countsPerRevolution,
               std::array<std::uint32_t, kxenc8::Channels> moduli)
    : m_card(card), m_channels(std::move(channels)), m_set(ChannelSetOf(m_channels)),
      m_interval(
          std::chrono::duration_cast<Clock::duration>(std::chrono::duration<double>(interval))),
      m_count(count), m_countsPerRevolution(countsPerRevolution), m_moduli(moduli)
{
}

// One reading in a transaction of its own. It must be called with the GIL held, as claim() needs
// it; the GIL is then released until the sample is complete.
CounterSample Stream::read()
{
    // stream() has claimed the ports already, so this normally returns at once.
    m_card.claim();
    py::gil_scoped_release unlocked;
    Transaction whole;
    // The first reading looks for the card, as Card.read does; the later ones only read.
    if (!m_started)
        m_card.requireChips(ChipsOf(m_set));
    return ReadCounters(m_card.base(), m_set);
}

// Waits for the next deadline, reads, and measures each channel's step from the previous reading.
// If the wait or the read throws, m_last and m_taken stay as they were, so a later sample's speeds
// cover the longer time and the failed one does not count.
Sample Stream::next()
{
    // Comes before any reading, so a stream that has given its count ends without touching the
    // card or waiting.
    if (m_count && m_taken >= *m_count)
        throw py::stop_iteration();
    // The wait and the read let go of the GIL, so a second thread can get in here halfway through.
    // It would upset m_last and m_deadline, which belong to the call under way.
    if (m_running)
        throw py::value_error("this stream is already being read in another thread");
    // Clears the flag however next() is left, also by KeyboardInterrupt or NoCardError; otherwise
    // the stream would count as busy ever after.
    struct Running
    {
        bool& flag;
        explicit Running(bool& f) : flag(f) { flag = true; }
        ~Running() { flag = false; }
    } running(m_running);

    if (!m_started) {
        // The counts the first sample's speeds are measured from.
        m_last = read();
        // Both start at the time of the reading and not at the call, so the first sample is due
        // one full interval after the counts it is measured from.
        m_start = m_deadline = m_last.time;
        m_started = true;
    }
    // Moves on from the previous deadline, not from the present time, so the time spent reading
    // does not add up: at 0.01 s the samples are due 0.01, 0.02 and 0.03 s after m_start.
    m_deadline += m_interval;
    // Late (the script or the machine was busy): carry on from now rather than catch up in a burst.
    if (const Clock::time_point now = Clock::now(); now > m_deadline)
        m_deadline = now;
    // For a late sample the deadline is now past and this returns at once. At 0.1 s, a loop that
    // comes back at 0.35 s for the sample due at 0.2 s reads straight away, and the next one is
    // due at 0.45 s.
    sleepUntil(m_deadline);
    const CounterSample sample = read();

    // Taken from the readings' own times, not from the interval, so a late wake-up does not
    // distort the speeds.
    const double elapsed = std::chrono::duration<double>(sample.time - m_last.time).count();
    Sample out(std::chrono::duration<double>(sample.time - m_start).count(), m_channels.size());
    for (std::size_t i = 0; i < m_channels.size(); ++i) {
        const int ch = m_channels[i];
        // The step goes the short way round the channel's circle: with modulus 4000, from 3990 to
        // 10 is 20 counts up, not 3980 down. A real move of more than half the circle between
        // samples cannot be told from a shorter one the other way.
        const std::int32_t step = CountStep(m_last.counts[ch], sample.counts[ch], m_moduli[ch]);
        // SpeedRpm takes milliseconds, hence the factor. 200 counts in 100 ms at 4000 counts a
        // revolution are 0.05 turns in 0.1 s, which is 30 rpm.
        out.set(i, ch, sample.counts[ch],
                SpeedRpm(step, m_countsPerRevolution[ch], elapsed * 1000.0));
    }
    // Replaced only after the speeds are worked out, since the loop still needs the old counts.
    m_last = sample;
    ++m_taken;
    return out;
}

// The simulated library's own controls (SimulationControl.h).
struct Motion
{
    double rpm = 0, swingTurns = 0, swingSeconds = 0;

    std::string repr() const
    {
        char text[160];
        // %g writes at most 13 characters, as in -1.23457e+308, so three numbers and the 42
        // characters of fixed text fit well within the buffer.
        std::snprintf(text, sizeof text, "Motion(rpm=%g, swing_turns=%g, swing_seconds=%g)", rpm,
                      swingTurns, swingSeconds);
        return text;
    }
};

struct Signals
{
    // The defaults are also the answer of signalsOf when the library cannot tell: no index, no
    // noise.
    bool index = false, noise = false;

    std::string repr() const
    {
        return std::string("Signals(index=") + (index ? "True" : "False") +
               ", noise=" + (noise ? "True" : "False") + ")";
    }
};

// Calls the simulated library through its table of functions. The methods are const because they
// change the simulated card and not this object, which holds just the pointer and does not free
// it.
class Simulation
{
public:
    explicit Simulation(const KxEnc8SimulationControl* control) : m_control(control) {}

    // Asked anew at each use, so the properties built on it follow the card's present state.
    KxEnc8SimulationInfo info() const
    {
        KxEnc8SimulationInfo info{};
        m_control->info(&info);
        return info;
    }

    py::tuple countingChannels() const
    {
        // Bit n stands for channel n: 0x21 gives (0, 5).
        const unsigned bits = info().countingChannels;
        py::list channels;
        for (int ch = 0; ch < kxenc8::Channels; ++ch) {
            if (bits & (1u << ch))
                channels.append(ch);
        }
        return py::tuple(channels);
    }

    Motion motion(py::handle channel) const
    {
        const int ch = channelOf(channel);
        KxEnc8Motion m{};
        m_control->motion(ch, &m);
        return {m.rpm, m.swingTurns, m.swingSeconds};
    }

    void setMotion(py::handle channel, py::handle rpm, py::handle swingTurns,
                   py::handle swingSeconds) const
    {
        // The channel and the three numbers are checked before the library is called, so a refused
        // argument leaves the shaft's motion as it was.
        const int ch = channelOf(channel);
        KxEnc8Motion m{};
        m.rpm = numberOf(rpm, -KX_ENC8_SIM_MAX_RPM, KX_ENC8_SIM_MAX_RPM, "The speed (rpm)");
        m.swingTurns = numberOf(swingTurns, 0, KX_ENC8_SIM_MAX_SWING_TURNS, "The swing (turns)");
        m.swingSeconds = numberOf(swingSeconds, KX_ENC8_SIM_MIN_SWING_SECONDS,
                                  KX_ENC8_SIM_MAX_SWING_SECONDS, "The swing's period (s)");
        int done;
        {
            py::gil_scoped_release unlocked;
            done = m_control->setMotion(ch, &m);
        }
        // The numbers were within range but the library still said no; the message shows the
        // motion as Python would print it.
        if (done != 0)
            throw py::value_error("the simulated card refused that motion: " +
                                  Motion{m.rpm, m.swingTurns, m.swingSeconds}.repr());
    }

    void powerOff() const
    {
        py::gil_scoped_release unlocked;
        m_control->powerOff();
    }

    Signals signalsOf(py::handle channel) const
    {
        const int ch = channelOf(channel);
        KxEnc8Signals got{};
        // A library without getSignals, or one that reports failure, gives a Signals with both
        // false. Reading is thus forgiving, while setSignals raises for a library that lacks its
        // function.
        if (!KX_ENC8_SIM_HAS(m_control, getSignals) || m_control->getSignals(ch, &got) != 0)
            return {};
        return {got.index != 0, got.noise != 0};
    }

    void setSignals(py::handle channel, const py::object& index, const py::object& noise) const
    {
        const int ch = channelOf(channel);
        // Both values are checked before either is used. Only real bools pass: 1 and 0 are
        // refused, since PyBool_Check does not take an int.
        for (const auto& [value, what] : {std::pair{&index, "index"}, std::pair{&noise, "noise"}}) {
            if (!value->is_none() && !PyBool_Check(value->ptr()))
                throw py::type_error(std::string(what) + " must be True, False or None, not " +
                                     reprOf(*value) + ".");
        }
        if (!KX_ENC8_SIM_HAS(m_control, setSignals))
            throw py::value_error("this simulated port library has no index or noise to set; it is "
                                  "older than kxenc8");
        // The library sets both signals at once, so the present ones are fetched and only those
        // given are replaced: with noise on, index=True alone sends index 1 and noise 1.
        KxEnc8Signals now{};
        m_control->getSignals(ch, &now);
        if (!index.is_none())
            now.index = index.cast<bool>() ? 1 : 0;
        if (!noise.is_none())
            now.noise = noise.cast<bool>() ? 1 : 0;
        int done;
        {
            py::gil_scoped_release unlocked;
            done = m_control->setSignals(ch, &now);
        }
        if (done != 0)
            throw py::value_error("the simulated card refused that index or noise");
    }

private:
    const KxEnc8SimulationControl* m_control;
};

// A port library without these controls gives a null pointer, which becomes None, so a script can
// tell the simulated card from the real one by this call.
py::object simulation()
{
    const KxEnc8SimulationControl* control = tavix32::simulationControl();
    if (!control)
        return py::none();
    return py::cast(Simulation(control));
}

} // namespace

PYBIND11_MODULE(kxenc8, m)
{
    // The signatures are written in the docstrings, in Python's own terms (help() would show
    // pybind11's "handle" and "object" otherwise).
    py::options options;
    // Holds as long as `options` lives, which is to the end of this function, so it covers the
    // classes that addService adds as well.
    options.disable_function_signatures();

    m.doc() = R"(The counters of a KX-ENC8 encoder card (eight quadrature channels on four
LS7266R1 chips), from Python.

The module drives the card through the port library the process loads, libtavix32.so.1: the
simulated card unless the process was started on the real card's ports (kx-enc8-ports), with
the same sequences and card transactions as CounterDemo and the kx-enc8 tool::

    import kxenc8
    card = kxenc8.Card(base=0x300)    # the card's factory base
    card.init(multiplier=4)           # as 'kx-enc8 init': counters at 0, x4 quadrature
    card.read()                       # eight counts from one instant (one latch per chip)
    for sample in card.stream(interval=0.01, channels=[5], count=100):
        print(sample.time, sample.counts[0], sample.speeds[0])

Arguments out of range raise ValueError before any port is touched. A process without the
card's ports gets PortAccessError (a PermissionError) naming the remedy; a card another program
keeps past the port library's wait gets CardBusyError (a TimeoutError). Where no card answers
(the chips' flag registers read FF, as an empty bus does), every call that writes to the card
and every read raises NoCardError (an OSError): writing to an empty bus is never success.)";
    // Keeps what stands before the first '-': 1.2.3-4 would show as 1.2.3. Without a '-', find
    // gives npos and substr keeps the whole text.
    m.attr("__version__") =
        std::string(KXENC8_VERSION).substr(0, std::string(KXENC8_VERSION).find('-'));
    m.attr("DEFAULT_BASE") = kxenc8::DefaultBase;
    m.attr("CHANNELS") = kxenc8::Channels;

    // register_exception also installs a translator, so a PortsRefused thrown from any bound call
    // arrives as PortAccessError with no catch at the call.
    auto& portError =
        py::register_exception<PortsRefused>(m, "PortAccessError", PyExc_PermissionError);
    portError.attr("__doc__") =
        "The process may not use the card's I/O ports. The message names the ports, the cause and "
        "the remedy (start the script through kx-enc8-ports). Nothing was sent to the card.";
    // Thrown when a transaction cannot be had. Its base TimeoutError is itself an OSError, so
    // `except OSError` catches this, PortAccessError and NoCardError alike.
    auto& busyError = py::register_exception<CardBusyError>(m, "CardBusyError", PyExc_TimeoutError);
    auto& noCardError = py::register_exception<NoCard>(m, "NoCardError", PyExc_OSError);
    noCardError.attr("__doc__") =
        "No card (or not the chips a call needed) answers at the Card's base: their flag registers "
        "read FF, as an empty bus does. Raised after a call that wrote to the card (the writes "
        "went nowhere) and before a read. The message names the base and what to try (kx-enc8 "
        "probe, the jumpers with Settings).";
    busyError.attr("__doc__") = "Another program has kept the card past the port library's wait: "
                                "the sequence was not sent. Trying again later is safe.";

    // Name and value pairs for enum's functional form. The values come from the C++ constants, so
    // Python's members agree with the bits the chip functions use.
    py::list flags;
    flags.append(py::make_tuple("BORROW_TOGGLE", int(FlagBorrowToggle)));
    flags.append(py::make_tuple("CARRY_TOGGLE", int(FlagCarryToggle)));
    flags.append(py::make_tuple("COMPARE_TOGGLE", int(FlagCompareToggle)));
    flags.append(py::make_tuple("SIGN", int(FlagSign)));
    flags.append(py::make_tuple("ERROR", int(FlagError)));
    flags.append(py::make_tuple("COUNTING_UP", int(FlagUpDown)));
    flags.append(py::make_tuple("INDEX", int(FlagIndex)));
    // The module name is given because enum would otherwise guess it from the calling frame, which
    // here is not kxenc8; pickling a Flag needs the right one.
    flagType() =
        py::module_::import("enum").attr("IntFlag")("Flag", flags, py::arg("module") = "kxenc8");
    flagType().attr("__doc__") =
        "A channel's flag register, as Card.flags returns it: BORROW_TOGGLE (BT, toggles at every "
        "borrow), CARRY_TOGGLE (CT, at every carry), COMPARE_TOGGLE (CPT, each time the count "
        "equals the preset), SIGN (S: set by a borrow, cleared by a carry), ERROR (E: noise got "
        "through the input filter), COUNTING_UP (U/D) and INDEX (IDX: the index input is active).";
    m.attr("Flag") = flagType();

    // Read-only and without a constructor, so a script gets a Sample only from a stream.
    // Service.stream returns this type too.
    py::class_<Sample>(m, "Sample",
                       "One sample of Card.stream: when it was taken and what each channel showed.")
        .def_readonly("time", &Sample::time,
                      "Seconds since the stream's first reading, on the monotonic clock, taken "
                      "right after the latches.")
        .def_readonly("channels", &Sample::channels,
                      "The channels read, in the order the stream was given them.")
        .def_readonly("counts", &Sample::counts,
                      "Each channel's count (24 bits, signed), in the order of channels.")
        .def_readonly("speeds", &Sample::speeds,
                      "Each channel's speed in revolutions per minute since the previous sample, "
                      "signed (positive counting up), in the order of channels.")
        .def("__repr__", &Sample::repr, "__repr__(self) -> str");

    // Not constructible from Python: Card.stream makes it, having checked the arguments and tied
    // the Card's life to it.
    py::class_<Stream>(m, "Stream",
                       "The iterator Card.stream returns: each next() waits for the next sample.")
        .def(
            "__iter__", [](py::object self) { return self; }, "__iter__(self) -> Stream")
        .def("__next__", &Stream::next,
             "__next__(self) -> Sample\n\nWaits until the sample is due (without the GIL), reads "
             "it and returns it as a Sample.");

    // Most arguments are bound as plain handles or objects, so the functions of Arguments.h see
    // what the script passed and word the error. With C++ types here, pybind11 would convert or
    // refuse them first, in its own words.
    py::class_<Card>(m, "Card", R"(One KX-ENC8 card at a base address.

Making a Card touches nothing; its first call that reaches the card asks the port library for
the card's ports (PortAccessError when refused). A Card remembers the multipliers and presets it
wrote, for the speeds of its streams.)")
        .def(py::init<py::handle>(), py::arg("base") = kxenc8::DefaultBase,
             "__init__(self, base: int = 0x300) -> None\n\nThe card at base (a multiple of 0x20 "
             "from 0 to 0x3E0, as its jumpers are set; 0x300 from the factory).")
        .def_property_readonly("base", &Card::base, "The card's base address.")
        .def("__repr__", &Card::repr, "__repr__(self) -> str")
        .def("init", &Card::init, py::arg("multiplier") = 4,
             R"(init(self, multiplier: int | Sequence[int] = 4) -> None

Programs the four counter chips, as 'kx-enc8 init' and CounterDemo's Init: every counter at 0,
modulo-N with the full 24-bit range, index on, the quadrature multiplier 1, 2 or 4 (or a sequence of
four, chip 0 first: chip k counts channels 2k and 2k+1). One card transaction.)")
        .def("probe", &Card::probe, py::arg("multiplier") = 4,
             R"(probe(self, multiplier: int | Sequence[int] = 4) -> Probe

Tests each chip as 'kx-enc8 probe' does: with its count inputs and index off, two preset patterns
(5A3CA5 and A5C35A, each axis given both) are moved to the counters, latched and read back. Then
the card is programmed as init(multiplier) leaves it: probing reprograms the card. One card
transaction. Raises no NoCardError: the Probe says which chips answer.)")
        .def(
            "set_index", &Card::setIndex, py::arg("channel"), py::arg("function"), py::kw_only(),
            py::arg("resolution") = 1000, py::arg("multiplier") = 4,
            py::arg("polarity") = "negative",
            R"(set_index(self, channel: int, function: str, *, resolution: int = 1000, multiplier: int = 4, polarity: str = "negative") -> None

Sets what an index pulse does on the channel, addressed to that channel alone (its chip partner
keeps its own): 'off' (nothing), 'load' (the counter is loaded from the preset, as init sets it)
or 'home' (the preset becomes resolution x multiplier - 1 and is loaded at each pulse, so the next
count up is 0 and the count is the position within the revolution, one count early). The product
must lie from 2 to 2**24. multiplier is the one the chip counts with (it cannot be read back): after
set_multiplier with another one, set 'home' again. polarity 'negative' (active low, init's) or
'positive'. One card transaction.)")
        .def("read", &Card::read, py::arg("channels") = py::none(),
             R"(read(self, channels: Iterable[int] | None = None) -> list[int]

Latches and reads the counters and returns their counts as a list, in the order of channels
(default: all eight, 0 to 7). One latch per chip inside one card transaction, so every count belongs to
the same instant. Nothing else is written: counts a machine made since the card was programmed stay.)")
        .def("reset", &Card::reset,
             "reset(self, channel: int, *channels: int) -> None\n\nResets the counters of the "
             "given channels to 0 (their chip partners "
             "keep counting). One card transaction.")
        .def("preset", &Card::preset, py::arg("channel"), py::arg("value"),
             "preset(self, channel: int, value: int) -> None\n\nLoads value (0 to 0xFFFFFF) into "
             "the channel's preset register: the N of modulo-N, so the counter "
             "runs from 0 to N. The card's streams then take its speed modulo N+1.")
        .def("flags", &Card::flags, py::arg("channel"),
             "flags(self, channel: int) -> Flag\n\nReads the channel's flag register.")
        .def("set_multiplier", &Card::setMultiplier, py::arg("channel"), py::arg("multiplier"),
             "set_multiplier(self, channel: int, multiplier: int) -> None\n\n"
             "Sets the quadrature multiplier (1, 2 or 4) of the channel's chip: the command "
             "reaches both of its channels (channel and channel ^ 1).")
        .def(
            "stream", &Card::stream, py::keep_alive<0, 1>(), py::kw_only(),
            py::arg("interval") = 0.1, py::arg("channels") = py::none(),
            py::arg("count") = py::none(), py::arg("resolution") = 1000,
            py::arg("multiplier") = py::none(), py::arg("presets") = py::none(),
            R"(stream(self, *, interval: float = 0.1, channels: Iterable[int] | None = None, count: int | None = None, resolution: int = 1000, multiplier: int | None = None, presets: Mapping[int, int] | None = None) -> Stream

Samples the counters every interval seconds (0.001 to 86400), as 'kx-enc8 read' does: an
iterator of Sample (time, counts, speeds), count samples long (default: until the loop ends).

The first next() reads the counts the speeds start from, then waits one interval. A late sample (the
loop was busy) is taken at once and the rhythm carries on from there, never catching up in a burst.
Speeds are revolutions per minute over the time between two samples' latches, from the count step taken
the short way round (7FFFFF to -800000 is one count up); resolution is the encoders' lines per
revolution. multiplier (1, 2 or 4) overrides what this Card programmed (4 until told, as kx-enc8 read
assumes; it cannot be read back). presets, a dict {channel: N}, names the presets written elsewhere:
such a counter runs from 0 to N and its step is taken modulo N+1. Ctrl+C interrupts the wait.)");

    // differing_bits and flags are there for any verdict, though the repr shows the bits only for
    // 'wrong'.
    py::class_<ChipResult>(m, "ChipProbe", "One chip's result of Card.probe.")
        .def_readonly("chip", &ChipResult::chip, "The chip, 0 to 3.")
        .def_property_readonly("channels", &ChipResult::channels,
                               "Its two channels (2 x chip and 2 x chip + 1).")
        .def_readonly(
            "verdict", &ChipResult::verdict,
            "'answers' (every pattern came back), 'silent' (nothing answers: it reads FF, as an "
            "empty bus does) or 'wrong' (something answers, but some bits differ).")
        .def_readonly(
            "differing_bits", &ChipResult::differingBits,
            "The 24 pattern bits that came back wrong on either axis (0 when it answers).")
        .def_readonly("flags", &ChipResult::flags, "What its flag register read before the test.")
        .def("__repr__", &ChipResult::repr, "__repr__(self) -> str");

    py::class_<ProbeResult>(m, "Probe", "Card.probe's answer: a ChipProbe per chip.")
        .def_readonly("chips", &ProbeResult::chips, "The four chips' results, chip 0 first.")
        .def_readonly("all_answer", &ProbeResult::allAnswer, "True when every chip answers.")
        .def("__repr__", &ProbeResult::repr, "__repr__(self) -> str");

    py::class_<Signals>(m, "Signals", "What a simulated encoder brings besides A and B.")
        .def_readonly(
            "index", &Signals::index,
            "An index pulse once a revolution (one line wide, active low, to the LCNTR/LOL pin).")
        .def_readonly("noise", &Signals::noise,
                      "Noise through the input filter while the shaft turns (sets E).")
        .def("__repr__", &Signals::repr, "__repr__(self) -> str");

    // A snapshot: it has no setters, and a shaft is changed through set_motion, whose defaults of
    // 0 rpm and 0 turns are what make set_motion(ch) a stop.
    py::class_<Motion>(m, "Motion",
                       "A simulated channel's shaft: a steady turn plus a back-and-forth swing.")
        .def_readonly("rpm", &Motion::rpm,
                      "Steady speed in revolutions per minute; negative turns backwards.")
        .def_readonly("swing_turns", &Motion::swingTurns,
                      "How far the swing reaches either side, in turns (0: none).")
        .def_readonly("swing_seconds", &Motion::swingSeconds,
                      "Seconds for one whole swing back and forth.")
        .def("__repr__", &Motion::repr, "__repr__(self) -> str");

    // Has no constructor in Python, because it needs the library's control table; simulation()
    // makes one when there is such a table.
    py::class_<Simulation>(m, "Simulation",
                           R"(The simulated card's controls (what 'kx-enc8 sim' uses): its
shafts' motions, what it knows of itself, and its power. kxenc8.simulation() gives it.)")
        .def_property_readonly(
            "shared", [](const Simulation& s) { return s.info().shared != 0; },
            "True: the card this user's programs share; False: this process's own "
            "(KX_ENC8_SIMULATION=private).")
        .def_property_readonly(
            "lines_per_revolution", [](const Simulation& s) { return s.info().linesPerRevolution; },
            "Lines per revolution of every simulated encoder.")
        .def_property_readonly(
            "counting_channels", &Simulation::countingChannels,
            "The channels whose count inputs are on (programmed since power-on).")
        .def_property_readonly(
            "where", [](const Simulation& s) { return std::string(s.info().where); },
            "Where the shared card's state lives; empty for a card of the process's own.")
        .def("motion", &Simulation::motion, py::arg("channel"),
             "motion(self, channel: int) -> Motion\n\nThe channel's shaft motion.")
        .def("set_motion", &Simulation::setMotion, py::arg("channel"), py::kw_only(),
             py::arg("rpm") = 0.0, py::arg("swing_turns") = 0.0, py::arg("swing_seconds") = 8.0,
             "set_motion(self, channel: int, *, rpm: float = 0.0, swing_turns: float = 0.0, "
             "swing_seconds: float = 8.0) -> None\n\nGives the channel's shaft a motion from now "
             "on (rpm -10000 to 10000; a swing of 0 to 1000 turns either side every 0.01 to "
             "31536000 s); its counter carries on from where it stands. set_motion(ch) stops it.")
        .def("signals", &Simulation::signalsOf, py::arg("channel"),
             "signals(self, channel: int) -> Signals\n\nThe channel's index and noise.")
        .def("set_signals", &Simulation::setSignals, py::arg("channel"), py::kw_only(),
             py::arg("index") = py::none(), py::arg("noise") = py::none(),
             "set_signals(self, channel: int, *, index: bool | None = None, noise: bool | None = "
             "None) -> None\n\n"
             "Gives the channel's encoder an index pulse once a revolution, or noise that sets E "
             "while the shaft turns (as 'kx-enc8 sim CH --index/--noise'); None keeps what it has. "
             "The motion is kept.")
        .def("power_off", &Simulation::powerOff,
             "power_off(self) -> None\n\nPowers the card off and on: every register 0, inputs off, "
             "the shafts back to their first motions.");

    // The library is asked at each call and a new Simulation is returned; the state lives in the
    // simulated card, so two of them show the same one.
    m.def("simulation", &simulation,
          "simulation() -> Simulation | None\n\nThe simulated card's controls when the process "
          "runs on the simulated port library; None on the real card's library, which has none.");

    // The card through the card service, answering with Card's types.
    addService(m,
               {.sample =
                    [](double time, const std::vector<int>& channels, const CardReading& reading) {
                        // Must run with the GIL held, as it creates tuples; the service's stream
                        // calls it after its wait is over.
                        Sample sample(time, channels.size());
                        // The reading is indexed by channel number and the sample by position, so
                        // channels [5, 0] put counts[5] first. The speeds are the service's own
                        // and are not worked out again here.
                        for (std::size_t i = 0; i < channels.size(); ++i)
                            sample.set(i, channels[i], reading.counts[channels[i]],
                                       reading.speeds[channels[i]]);
                        // The cast copies the Sample, and the copy shares the tuples, so they have
                        // to be full by this point.
                        return py::cast(sample);
                    },
                .flags = [](std::uint8_t value) { return flagType()(value); },
                .probe = probeResult});
}
