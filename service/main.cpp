// kx-enc8d, the card service: see Service.h and kx-enc8d(8).

#include <string>
#include <vector>

#include "Service.h"

int main(int argc, char** argv)
{
    return kxenc8d::runService(std::vector<std::string>(argv + 1, argv + argc));
}
