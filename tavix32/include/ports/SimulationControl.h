#pragma once

/* The simulated port library's own controls, for kx-enc8 sim and for users testing their own
   programs against the simulated card: the shafts' motions, whether the card was programmed,
   and powering it off. Only the simulated build exports KxEnc8Simulation; programs look it up
   at run time (dlsym), so they run unchanged on the hardware library, which has none. */

#include <stddef.h>

#ifdef __cplusplus
extern "C" {
#endif

/* The name the simulated library exports. */
#define KX_ENC8_SIMULATION_SYMBOL "KxEnc8Simulation"

/* The motions a simulated shaft may be given. */
#define KX_ENC8_SIM_MAX_RPM 10000.0
#define KX_ENC8_SIM_MAX_SWING_TURNS 1000.0
#define KX_ENC8_SIM_MIN_SWING_SECONDS 0.01
#define KX_ENC8_SIM_MAX_SWING_SECONDS 31536000.0

/* One channel's shaft: a steady turn plus a sinusoidal back-and-forth swing. */
struct KxEnc8Motion
{
    double rpm;          /* steady speed; negative turns backwards */
    double swingTurns;   /* the swing's reach either side, in turns; 0 for none */
    double swingSeconds; /* one whole back-and-forth cycle */
};

/* What a channel's encoder brings besides its A and B signals. */
struct KxEnc8Signals
{
    int index; /* 1: an index pulse once a revolution, one line wide at each whole turn, active
                  low, wired to the axis's LCNTR/LOL pin; 0: none (the pin idles high) */
    int noise; /* 1: noise gets through the chip's input filter while the shaft turns, setting
                  E again and again; 0: clean inputs */
};

struct KxEnc8SimulationInfo
{
    int shared;                /* 1: the card this user's programs share; 0: this process's own */
    int linesPerRevolution;    /* of every simulated encoder */
    unsigned countingChannels; /* bit n set: channel n's count inputs are on (it was programmed) */
    char where[256]; /* where the shared card's state lives; empty for a card of its own */
};

struct KxEnc8SimulationControl
{
    /* The size of this table as the library knows it: later entries are added at the end. */
    unsigned size;
    /* Each returns 0 when done, -1 for a channel or motion out of range. */
    int (*info)(struct KxEnc8SimulationInfo* info);
    int (*motion)(int channel, struct KxEnc8Motion* motion);
    /* From now on; the channel's counter carries on from where it stands. */
    int (*setMotion)(int channel, const struct KxEnc8Motion* motion);
    /* Powers the card off and on: every register 0, inputs off, the shafts back to their first
       motions, with no index and no noise. Programs sharing the card see it at their next
       access. */
    int (*powerOff)(void);

    /* Later entries: use one only when KX_ENC8_SIM_HAS says the library has it. */

    /* The channel's index and noise ("signals" alone is a word Qt's headers take). setMotion
       keeps them; each returns -1 for a channel out of range or a field that is not 0 or 1. */
    int (*getSignals)(int channel, struct KxEnc8Signals* got);
    /* From now on; the counter carries on from where it stands. */
    int (*setSignals)(int channel, const struct KxEnc8Signals* wanted);
};

/* Whether a library's table reaches `entry`. */
#define KX_ENC8_SIM_HAS(control, entry)                                                            \
    ((control)->size >= offsetof(struct KxEnc8SimulationControl, entry) + sizeof((control)->entry))

typedef const struct KxEnc8SimulationControl* (*KxEnc8SimulationQuery)(void);

#ifdef __cplusplus
}

#include "PortLibrary.h"

namespace tavix32 {

/* The simulated library's controls, or nullptr on a port library without them (the real card).
   Found as the port library's other symbols are, so a module loaded with RTLD_LOCAL (a Python
   extension) finds them too. A library with the first table only is taken: the entries added
   since are asked for with KX_ENC8_SIM_HAS. */
inline const KxEnc8SimulationControl* simulationControl()
{
    auto query =
        reinterpret_cast<KxEnc8SimulationQuery>(portLibrarySymbol(KX_ENC8_SIMULATION_SYMBOL));
    const KxEnc8SimulationControl* control = query ? query() : nullptr;
    if (!control || !KX_ENC8_SIM_HAS(control, powerOff))
        return nullptr;
    return control;
}

} // namespace tavix32
#endif
