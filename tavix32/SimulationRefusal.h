#pragma once

// The simulated card never serves a process that holds a real card's ports.

namespace tavix32 {

// Ends the process with one line when kx-enc8-ports started it on a real card's ports but the
// loader gave it this, the simulated library (through the program's own RPATH). Returns
// otherwise.
void refuseSimulationInGrantedProcess();

} // namespace tavix32
