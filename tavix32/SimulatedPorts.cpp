// The simulated-card build of the port library: InPortB and OutPortB reach a KX-ENC8 model
// at the card's factory base instead of the bus, so the programs run on any machine. One card
// for all of the user's programs (SharedCard), or with KX_ENC8_SIMULATION=private one of the
// process's own.

#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "SharedCard.h"
#include "SimulationControl.h"
#include "SimulationRefusal.h"

#pragma GCC visibility push(default)
#include "tavix32.h"
#pragma GCC visibility pop

namespace {

void reportLine(const std::string& line)
{
    std::fprintf(stderr, "libtavix32: %s\n", line.c_str());
}

tavix32::SharedCard& card()
{
    // Chosen at first use and kept to the very end: a program's last port access may come from
    // another static's destructor.
    static tavix32::SharedCard* instance = [] {
        tavix32::refuseSimulationInGrantedProcess();
        const char* mode = std::getenv("KX_ENC8_SIMULATION");
        if (mode && std::strcmp(mode, "private") == 0)
            return tavix32::SharedCard::openPrivate(reportLine).release();
        if (mode && *mode && std::strcmp(mode, "shared") != 0)
            reportLine(std::string("KX_ENC8_SIMULATION is 'shared' or 'private', not '") + mode +
                       "'; the shared card is used");
        return tavix32::SharedCard::openShared(tavix32::SharedCard::defaultPath(), reportLine)
            .release();
    }();
    return *instance;
}

constexpr double LinesPerRevolution = tavix32::SimulatedEncoder::LinesPerRevolution;

// The limits the controls promise are the model's.
static_assert(tavix32::SimulatedEncoder::MaxLinesPerSecond ==
              KX_ENC8_SIM_MAX_RPM * LinesPerRevolution / 60.0);
static_assert(tavix32::SimulatedEncoder::MaxSwingLines ==
              KX_ENC8_SIM_MAX_SWING_TURNS * LinesPerRevolution);
static_assert(tavix32::SimulatedEncoder::MinSwingPeriod == KX_ENC8_SIM_MIN_SWING_SECONDS);
static_assert(tavix32::SimulatedEncoder::MaxSwingPeriod == KX_ENC8_SIM_MAX_SWING_SECONDS);

int info(KxEnc8SimulationInfo* info)
{
    if (!info)
        return -1;
    tavix32::SharedCard& c = card();
    *info = {};
    info->shared = c.shared() ? 1 : 0;
    info->linesPerRevolution = tavix32::SimulatedEncoder::LinesPerRevolution;
    info->countingChannels = c.countingChannels();
    std::snprintf(info->where, sizeof info->where, "%s", c.path().c_str());
    return 0;
}

int motion(int channel, KxEnc8Motion* motion)
{
    if (!motion || channel < 0 || channel >= kxenc8::Channels)
        return -1;
    const tavix32::SimulatedEncoder e = card().encoder(channel);
    *motion = {e.linesPerSecond * 60.0 / LinesPerRevolution, e.swingLines / LinesPerRevolution,
               e.swingPeriod};
    return 0;
}

// Changes part of a channel's encoder, the rest kept, with no other program in between.
template <typename Change> int changeEncoder(int channel, Change change)
{
    if (channel < 0 || channel >= kxenc8::Channels)
        return -1;
    tavix32::SharedCard& c = card();
    // A card kept past the wait is taken over by the single accesses below all the same.
    const bool held = c.begin();
    tavix32::SimulatedEncoder e = c.encoder(channel);
    change(e);
    const bool done = c.setEncoder(channel, e);
    if (held)
        c.end();
    return done ? 0 : -1;
}

int setMotion(int channel, const KxEnc8Motion* motion)
{
    if (!motion)
        return -1;
    return changeEncoder(channel, [motion](tavix32::SimulatedEncoder& e) {
        e.linesPerSecond = motion->rpm * LinesPerRevolution / 60.0;
        e.swingLines = motion->swingTurns * LinesPerRevolution;
        // A shaft without a swing still has a period: the model's limits hold for every field.
        e.swingPeriod =
            motion->swingTurns == 0 && motion->swingSeconds == 0 ? 1.0 : motion->swingSeconds;
    });
}

int getSignals(int channel, KxEnc8Signals* got)
{
    if (!got || channel < 0 || channel >= kxenc8::Channels)
        return -1;
    const tavix32::SimulatedEncoder e = card().encoder(channel);
    *got = {e.index, e.noise};
    return 0;
}

int setSignals(int channel, const KxEnc8Signals* wanted)
{
    if (!wanted || (wanted->index != 0 && wanted->index != 1) ||
        (wanted->noise != 0 && wanted->noise != 1))
        return -1;
    return changeEncoder(channel, [wanted](tavix32::SimulatedEncoder& e) {
        e.index = static_cast<std::uint8_t>(wanted->index);
        e.noise = static_cast<std::uint8_t>(wanted->noise);
    });
}

int powerOff()
{
    card().powerOff();
    return 0;
}

} // namespace

unsigned char InPortB(unsigned short Port)
{
    return card().read(Port);
}

void OutPortB(unsigned short Port, unsigned int Value)
{
    card().write(Port, static_cast<std::uint8_t>(Value));
}

// A transaction holds the card against every other thread and program on it (SharedCard).
extern "C" __attribute__((visibility("default"))) int BeginCardTransaction(void)
{
    return card().begin() ? 1 : 0;
}

extern "C" __attribute__((visibility("default"))) void EndCardTransaction(void)
{
    card().end();
}

// The simulated card has no rights to be given: every port answers, whatever a launcher said.
extern "C" __attribute__((visibility("default"))) int GrantedPortWindow(unsigned short*,
                                                                        unsigned short*)
{
    return 0;
}

extern "C" __attribute__((visibility("default"))) const KxEnc8SimulationControl*
KxEnc8Simulation(void)
{
    static const KxEnc8SimulationControl control{
        sizeof(KxEnc8SimulationControl), info, motion, setMotion, powerOff, getSignals, setSignals};
    return &control;
}
