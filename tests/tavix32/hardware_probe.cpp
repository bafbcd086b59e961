// A minimal program on the hardware port library, run by test_hardwareports. Without arguments
// it only loads the library, whose load-time check may stop it; "read <port>" (hexadecimal)
// then reads that port through InPortB and prints the byte, "write <port>" writes 0 there,
// and "window" prints the window the library says it was given ("none" without one).

#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "PortWindow.h"
#include "tavix32.h"

int main(int argc, char** argv)
{
    if (argc > 2 && std::strcmp(argv[1], "read") == 0)
        std::printf("read %02X\n", InPortB(static_cast<unsigned short>(std::strtoul(argv[2], nullptr, 16))));
    if (argc > 2 && std::strcmp(argv[1], "write") == 0)
        OutPortB(static_cast<unsigned short>(std::strtoul(argv[2], nullptr, 16)), 0);
    if (argc > 1 && std::strcmp(argv[1], "window") == 0) {
        const tavix32::PortWindow window = tavix32::grantedPortWindow();
        if (window.limited)
            std::printf("window %X-%X\n", window.first, window.last);
        else
            std::printf("window none\n");
    }
    // Keep the library needed even with --as-needed.
    volatile auto in = &InPortB;
    (void)in;
    return 0;
}
