#pragma once

// The port I/O library of the KX-ENC8: one byte in or out of one I/O port. Two builds share
// this interface and the soname libtavix32.so.1: the simulated card and the real ports.

#ifdef __cplusplus
extern "C" {
#endif

// Reads one byte from an I/O port.
unsigned char InPortB(unsigned short Port);

// Writes the low 8 bits of Value to an I/O port; the higher bits are dropped.
void OutPortB(unsigned short Port, unsigned int Value);

#ifdef __cplusplus
}
#endif
