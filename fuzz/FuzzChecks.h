#pragma once
// The properties the fuzz targets check, one function per target. They are plain functions so
// that the fuzzers (clang, libFuzzer) and the test suite (which replays the kept inputs with
// any compiler, no libFuzzer) run the very same checks.

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

// Checks one input; returns what went wrong, or the empty text when the property holds.
using FuzzCheck = std::string (*)(const std::uint8_t* data, std::size_t size);

// The check of the named target (see fuzz/README.md), or nullptr for an unknown name.
FuzzCheck fuzzCheck(std::string_view target);

std::string checkHex32(const std::uint8_t* data, std::size_t size);
std::string checkStrToInt(const std::uint8_t* data, std::size_t size);
std::string checkRichText(const std::uint8_t* data, std::size_t size);
std::string checkRichTextLayout(const std::uint8_t* data, std::size_t size);
std::string checkHelpTextNames(const std::uint8_t* data, std::size_t size);
std::string checkCounterAxis(const std::uint8_t* data, std::size_t size);
std::string checkCardState(const std::uint8_t* data, std::size_t size);
// Only where the launcher is built (x86 Linux).
std::string checkPortsConf(const std::uint8_t* data, std::size_t size);
