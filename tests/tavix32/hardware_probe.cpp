// A minimal program on the hardware port library, run by test_hardwareports. Without arguments
// it only loads the library, whose load-time check may stop it; "read <port>" (hexadecimal)
// then reads that port through InPortB.

#include <cstdlib>
#include <cstring>

#include "tavix32.h"

int main(int argc, char** argv)
{
    if (argc > 2 && std::strcmp(argv[1], "read") == 0)
        InPortB(static_cast<unsigned short>(std::strtoul(argv[2], nullptr, 16)));
    // Keep the library needed even with --as-needed.
    volatile auto in = &InPortB;
    (void)in;
    return 0;
}
