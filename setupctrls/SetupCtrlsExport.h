#pragma once

// SetupCtrls is built with every symbol hidden; what carries SETUPCTRLS_EXPORT is its interface,
// the part programs and the Designer plugin link against and whose ABI the soname promises.
// Mark a class when a program names it (makes it, calls it, derives from it, casts to it or
// connects to its signals); mark a free function when a program calls it. Helpers that only
// the library itself (and its tests) call stay unmarked, even in an installed header.
#define SETUPCTRLS_EXPORT __attribute__((visibility("default")))
