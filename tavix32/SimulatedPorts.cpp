// The simulated-card build of the port library: InPortB and OutPortB reach a KX-ENC8 model
// at its factory base (KxEnc8Card.h) instead of the bus, so the demo runs on any machine.

#include "SimulatedCard.h"

#pragma GCC visibility push(default)
#include "tavix32.h"
#pragma GCC visibility pop

namespace {

tavix32::SimulatedCard& card()
{
    // Made at first use; its clock starts there.
    static tavix32::SimulatedCard instance;
    return instance;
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

// The simulated card has no rights to be given: every port answers, whatever a launcher said.
extern "C" __attribute__((visibility("default"))) int GrantedPortWindow(unsigned short*, unsigned short*)
{
    return 0;
}
