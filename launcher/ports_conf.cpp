// Writes the launcher's configuration as shipped: ports.conf.in with the card's factory base,
// any further program lines (a test build's), and the list of every listable base whose window
// reaches one of the PC's fixed devices, made from the launcher's own table.
//
//   kx-ports-conf <template> <output> [program...]
//   kx-ports-conf --tmpfiles <output>      the tmpfiles.d entry that makes the cards' locks

#include <cstdio>
#include <fstream>
#include <iostream>
#include <sstream>
#include <string>

#include "CardLock.h"
#include "KxEnc8Card.h"
#include "PcDevices.h"

namespace {

// As the launcher reads a base and writes a port: plain hexadecimal.
std::string hex(unsigned value)
{
    return kxenc8::addressText(value, kxenc8::BaseNotation::PlainHex);
}

std::string overlapLines()
{
    std::string lines;
    for (unsigned base = 0x100; base <= kxenc8::HighestSettableBase; base += kxenc8::BaseStep) {
        const auto reached = kxports::overlaps(base);
        if (reached.empty())
            continue;
        std::string words;
        std::string line = "#   " + hex(base) + "  ";
        bool first = true;
        for (const kxports::FixedDevice& device : reached) {
            line += (first ? "" : ", ") + std::string(device.name) + " (" + hex(device.first) +
                    (device.first == device.last ? "" : "-" + hex(device.last)) + ")";
            first = false;
            if (device.keyword && words.find(device.keyword) == std::string::npos)
                words += std::string(" ") + device.keyword;
        }
        lines += line + "\n";
        if (!words.empty())
            lines += "#          granted only as: base " + hex(base) + words + "\n";
    }
    return lines;
}

void replace(std::string& text, const std::string& marker, const std::string& by)
{
    for (std::size_t at; (at = text.find(marker)) != std::string::npos;)
        text.replace(at, marker.size(), by);
}

} // namespace

int main(int argc, char** argv)
{
    if (argc == 3 && std::string(argv[1]) == "--tmpfiles") {
        // The folder and one lock per listable base, root's, readable by the lock group only
        // (tmpfiles.d(5)): whoever can open a lock can keep the card from everyone.
        std::ofstream out(argv[2]);
        out << "# The locks of the KX-ENC8 cards (one per base), shared by the programs on the "
               "real ports.\n"
            << "d " << tavix32::CardLockDir << " 0755 root root -\n";
        char mode[8];
        std::snprintf(mode, sizeof mode, "%04o", static_cast<unsigned>(tavix32::CardLockMode));
        for (unsigned base = 0x100; base <= kxenc8::HighestSettableBase; base += kxenc8::BaseStep) {
            char name[32];
            tavix32::cardLockName(base, name);
            out << "f " << tavix32::CardLockDir << "/" << name << " " << mode << " root "
                << tavix32::CardLockGroup << " -\n";
        }
        return out ? 0 : 1;
    }
    if (argc < 3) {
        std::cerr << "usage: kx-ports-conf TEMPLATE OUTPUT [PROGRAM...]\n";
        return 2;
    }
    std::ifstream in(argv[1]);
    std::stringstream text;
    text << in.rdbuf();
    std::string conf = text.str();
    std::string programs;
    for (int i = 3; i < argc; ++i)
        programs += std::string("program ") + argv[i] + "\n";
    replace(conf, "@KX_CARD_DEFAULT_BASE@", hex(kxenc8::DefaultBase));
    replace(conf, "@KX_PORTS_PROGRAM_LINES@\n", programs);
    replace(conf, "@KX_PORTS_OVERLAPS@\n", overlapLines());
    std::ofstream out(argv[2]);
    out << conf;
    return out ? 0 : 1;
}
