// A user's small program on the simulated card: reads one channel through ReadCounter in a tight
// loop for a while and counts the steps its shaft cannot have made (backwards, or further than
// `linesPerSecond` allows in the time between two reads). Prints "reading" once it has the card
// (after its first read) and "reads <n> impossible <m>" at the end; exits 0 when it ran to the
// end, whatever it read.
//
//   card_reader <channel> <seconds> <linesPerSecond>

#include <chrono>
#include <cstdio>
#include <cstdlib>

#include "CounterChips.h"
#include "KxEnc8Card.h"

int main(int argc, char** argv)
{
    if (argc != 4)
        return 2;
    const int channel = std::atoi(argv[1]);
    const double seconds = std::atof(argv[2]);
    const double linesPerSecond = std::atof(argv[3]);
    using Clock = std::chrono::steady_clock;
    const Clock::time_point end = Clock::now() + std::chrono::duration_cast<Clock::duration>(
                                                     std::chrono::duration<double>(seconds));
    const std::uint16_t port = kxenc8::dataPort(kxenc8::DefaultBase, channel);
    // The latch of a read lies between the clock readings before and after it.
    Clock::time_point lastBefore = Clock::now();
    std::int32_t last = ReadCounter(port);
    // Whoever changes the card under a running reader waits for this line.
    std::printf("reading\n");
    std::fflush(stdout);
    long reads = 0, impossible = 0;
    for (Clock::time_point before = lastBefore; before < end; ++reads) {
        before = Clock::now();
        const std::int32_t count = ReadCounter(port);
        const Clock::time_point after = Clock::now();
        const double most =
            linesPerSecond * std::chrono::duration<double>(after - lastBefore).count() + 1;
        const std::int32_t step = CountStep(last, count);
        if (step < 0 || step > most) {
            if (++impossible <= 5)
                std::printf("step %d of at most %.0f\n", step, most);
        }
        last = count;
        lastBefore = before;
    }
    std::printf("reads %ld impossible %ld\n", reads, impossible);
    return 0;
}
