#pragma once

// The Modbus TCP export: a read-only server of the register map (ModbusMap.h) on one listening
// address, served by a thread of its own. Every socket is non-blocking and frames are assembled
// by their MBAP length, so a client that sends nothing or half a frame only holds its own
// connection; it is closed after the idle timeout.

#include <memory>
#include <string>

#include "Exports.h"

namespace kxenc8d {

class ModbusServer
{
public:
    // Opens the listener and starts serving; empty (after one line on standard error) when the
    // address cannot be opened, the address family refused by the sandbox included.
    static std::unique_ptr<ModbusServer> start(const ModbusSettings& settings,
                                               const SampleSource& source);
    ~ModbusServer(); // stops and closes every connection
    ModbusServer(const ModbusServer&) = delete;
    ModbusServer& operator=(const ModbusServer&) = delete;

    // The port actually bound (the settings' port, or the kernel's choice for port 0).
    int port() const;

private:
    struct Impl;
    explicit ModbusServer(std::unique_ptr<Impl> impl);
    std::unique_ptr<Impl> m_impl;
};

// "ADDRESS:PORT" as the logs write it ("[::1]:1502" for IPv6).
std::string endpointText(const std::string& address, int port);

} // namespace kxenc8d
