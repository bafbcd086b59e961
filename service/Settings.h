#pragma once

// kx-enc8d's settings: a configuration file of `key = value` lines, each key also a command-line
// option (`--key VALUE` or `--key=VALUE`) that overrides the file.

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "Sampler.h"
#include "exports/Exports.h"

namespace kxenc8d {

struct ServiceSettings
{
    SamplerSettings sampler;
    std::string socketPath;  // empty: the default for who runs the service
    std::string socketGroup; // the socket's group when the service binds it itself; empty: keep
    std::string controlGroup = "kx-enc8-control";
    unsigned maxClients = 256;
    std::size_t clientBacklog = 256 * 1024; // bytes queued for a client before it waits
    ExportSettings exports;
};

// What the command line asks for: the settings to run with, or an end (help, version, a
// refusal) with its text and status.
struct Invocation
{
    std::optional<ServiceSettings> settings;
    std::string output; // for standard output (help, version)
    std::string error;  // one line for standard error
    int status = 0;
};

// `defaultConfig`: the file read when --config is not given, if it exists.
Invocation readInvocation(const std::vector<std::string>& args, const std::string& defaultConfig);

// The socket a service binds when none is configured: $XDG_RUNTIME_DIR/kx-enc8/card-<BASE>.sock
// for a user's own service, /run/kx-enc8d/card-<BASE>.sock for root's (or without that variable).
std::string defaultSocketPath(std::uint16_t base);

// The base as the card's names carry it: "300".
std::string baseText(std::uint16_t base);

} // namespace kxenc8d
