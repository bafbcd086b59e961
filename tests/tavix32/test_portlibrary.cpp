// The simulated build as the program meets it: the shared libtavix32, linked at load time.

#include <gtest/gtest.h>

#include <array>
#include <cstdio>
#include <set>
#include <sstream>
#include <string>

#include "CounterChips.h"
#include "PortWindow.h"
#include "tavix32.h"

namespace {

// Runs the command through the shell and returns its standard output only. A failed start and a
// command that prints nothing both give an empty string, and the exit status is dropped, so
// callers must judge by the text.
std::string capture(const std::string& command)
{
    std::string text;
    if (FILE* pipe = popen(command.c_str(), "r")) {
        std::array<char, 512> buffer;
        // A line longer than 511 characters arrives in several pieces; appending them restores it.
        while (std::fgets(buffer.data(), buffer.size(), pipe))
            text += buffer.data();
        pclose(pipe);
    }
    return text;
}

// Names a shared library defines for others, read from its dynamic symbol table.
std::set<std::string> exportedNames(const std::string& library)
{
    std::set<std::string> names;
    std::istringstream lines(capture("readelf -W --dyn-syms " + library));
    for (std::string line; std::getline(lines, line);) {
        std::istringstream fields(line);
        std::string num, value, size, type, bind, visibility, ndx, name;
        if (fields >> num >> value >> size >> type >> bind >> visibility >> ndx >> name &&
            ndx != "UND" && (bind == "GLOBAL" || bind == "WEAK"))
            names.insert(name);
    }
    return names;
}

TEST(PortLibrary, BothBuildsShareTheSonameAndExportOnlyTheTwoNamesAndTheOptionalQuestions)
{
    if (capture("command -v readelf").empty())
        GTEST_SKIP() << "readelf is not installed";
    const std::set<std::string> common{"InPortB", "OutPortB", "GrantedPortWindow"};
    std::set<std::string> simulated = common;
    simulated.insert("KxEnc8Simulation");     // the simulated card's own controls
    simulated.insert("BeginCardTransaction"); // its transactions (the hardware build's are its own)
    simulated.insert("EndCardTransaction");
    std::set<std::string> hardware = common; // the port claim and the card's lock
    hardware.insert({"ClaimCardPorts", "BeginCardTransaction", "EndCardTransaction"});
    for (const auto& [library, names] : {std::pair{std::string(SIMULATED_LIBRARY), simulated},
                                         std::pair{std::string(HARDWARE_LIBRARY), hardware}}) {
        if (library.empty())
            continue; // no hardware build on this platform
        SCOPED_TRACE(library);
        EXPECT_NE(capture("readelf -d " + library).find("Library soname: [libtavix32.so.1]"),
                  std::string::npos);
        EXPECT_EQ(exportedNames(library), names);
    }
}

TEST(PortLibrary, SimulatedCardAnswersAtThreeHundred)
{
    InitCounterChips(0x300);
    OutPortB(0x314, 0x01);
    // Channels lie two ports apart: 0x300 + 2 * 3 = 0x306 for channel 3, and likewise 0x30A for 5
    // and 0x30C for 6. The bounds for the turning channels include 0, so the test needs no minimum
    // running time.
    EXPECT_EQ(ReadCounter(0x306), 0) << "channel 3 is at rest";
    EXPECT_GE(ReadCounter(0x30A), 0) << "channel 5 turns forwards";
    EXPECT_LE(ReadCounter(0x30C), 0) << "channel 6 turns backwards";
    EXPECT_EQ(InPortB(0x310), 0xFF);
    EXPECT_EQ(ReadCounter(0x200), -1) << "no card there: the bus reads all ones";
    EXPECT_EQ(ReadFlags(0x306) & 0x80, 0);
}

TEST(PortLibrary, TheSimulatedCardWasGivenNoWindow)
{
    // Whatever a launcher said: every port of the simulated card answers.
    setenv(tavix32::PortWindowVariable, "300-314", 1);
    // EXPECT rather than ASSERT: a failure must still reach the unsetenv below, or the variable
    // would stay set for later tests in this process.
    EXPECT_FALSE(tavix32::grantedPortWindow().limited);
    unsetenv(tavix32::PortWindowVariable);
}

} // namespace
