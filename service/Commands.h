#pragma once

// The requests a client may send besides watch and unwatch (which shape its stream and belong
// to the server): each gets exactly one answer line. The ones that change the card go through
// the chip library, then look whether the card answers, and keep what the speeds need.

#include <cstdint>
#include <optional>
#include <string>
#include <sys/types.h>

#include "Json.h"
#include "Sampler.h"

namespace kxenc8d {

// What the server knows for the status.
struct ServerFigures
{
    std::size_t clients = 0;
    std::uint64_t overruns = 0;
};

class Commands
{
public:
    Commands(Sampler& sampler, std::string controlGroup);

    // Whether `cmd` is one of this class's requests.
    static bool handles(const std::string& cmd);
    // Whether it changes the card (only for those who may control it).
    static bool changesCard(const std::string& cmd);

    // The answer to a request whose "cmd" is `cmd` (one handles() accepts), newline included.
    std::string answer(const JsonValue& request, const std::string& cmd, bool mayControl,
                       const ServerFigures& figures);

    // The one line a peer who may not change the card is given.
    std::string refusal(const std::string& cmd) const;

private:
    std::string run(const JsonValue& request, const std::string& cmd, const ServerFigures& figures);

    Sampler& m_sampler;
    std::string m_controlGroup;
};

} // namespace kxenc8d
