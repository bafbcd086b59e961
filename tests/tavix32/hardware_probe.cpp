// A minimal program on the hardware port library, run by test_hardwareports. Without arguments
// it only loads the library; each further command runs in turn: "claim <base>" asks for the
// card's ports there (ClaimCardPorts) and ends with status 1 and the refusal on standard error
// when they are refused, "read <port>" (hexadecimal) reads that port through InPortB and prints
// the byte, "write <port>" writes 0 there, and "window" prints the window the library says it
// was given ("none" without one).

#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "KxEnc8Card.h"
#include "PortWindow.h"
#include "tavix32.h"

extern "C" int ClaimCardPorts(unsigned short First, unsigned short Last, char* Why,
                              unsigned WhySize);

int main(int argc, char** argv)
{
    for (int i = 1; i < argc; ++i) {
        const auto port = [&] {
            return static_cast<unsigned short>(std::strtoul(argv[++i], nullptr, 16));
        };
        if (std::strcmp(argv[i], "claim") == 0 && i + 1 < argc) {
            const unsigned short base = port();
            char why[400] = "";
            if (ClaimCardPorts(base, static_cast<unsigned short>(kxenc8::lastPort(base)), why,
                               sizeof why) != 1) {
                std::fprintf(stderr, "%s\n", why);
                return 1;
            }
        } else if (std::strcmp(argv[i], "read") == 0 && i + 1 < argc) {
            std::printf("read %02X\n", InPortB(port()));
        } else if (std::strcmp(argv[i], "write") == 0 && i + 1 < argc) {
            OutPortB(port(), 0);
        } else if (std::strcmp(argv[i], "window") == 0) {
            const tavix32::PortWindow window = tavix32::grantedPortWindow();
            if (window.limited)
                std::printf("window %X-%X\n", window.first, window.last);
            else
                std::printf("window none\n");
        }
    }
    std::fflush(stdout);
    return 0;
}
