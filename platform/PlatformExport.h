#pragma once

// The platform layer is built with every symbol hidden; what carries KX_PLATFORM_EXPORT is what
// SetupCtrls, the programs and programs of one's own link against (libkx-enc8-platform.so.1).
// Exception classes are marked too: their type information must be one across the libraries,
// or a catch in a program would not see what the library threw.
#define KX_PLATFORM_EXPORT __attribute__((visibility("default")))
