#pragma once

// Files that hold a secret (the MQTT password, a TLS client key): only their owner may read
// them, and the owner is root or the service's own user, else someone else decides what the
// service sends as its credentials.

#include <optional>
#include <string>

namespace kxenc8d {

// Empty when `path` names a regular file that the process can read, owned by root or the
// process's user, with no permission for group or others; else one line saying what is wrong
// (never the content).
std::string checkPrivateFile(const std::string& path, const char* what);

// The file's first line (without its line end), after the same check on the opened file. Empty
// (and `error` set) on any failure; a file of more than 4 KiB is refused.
std::optional<std::string> readSecretLine(const std::string& path, const char* what,
                                          std::string& error);

// Empty when `path` names a regular file the process can read; else one line.
std::string checkReadableFile(const std::string& path, const char* what);

} // namespace kxenc8d
