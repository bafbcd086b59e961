#pragma once

// Text from another party (a process name, a path a caller chose) made safe for one line of a
// terminal or a log: every byte outside printable ASCII, and the backslash, as \xNN. Shared by
// the launcher's audit lines and the hardware library's line about a lock's holder, so that
// neither can carry escape codes to another user's terminal.

#include <cstdio>
#include <string>
#include <string_view>

namespace tavix32 {

inline std::string plainText(std::string_view text)
{
    std::string result;
    result.reserve(text.size());
    for (const char c : text) {
        const auto byte = static_cast<unsigned char>(c);
        if (byte < 0x20 || byte > 0x7E || byte == '\\') {
            char escaped[8];
            std::snprintf(escaped, sizeof escaped, "\\x%02X", byte);
            result += escaped;
        } else {
            result += c;
        }
    }
    return result;
}

} // namespace tavix32
