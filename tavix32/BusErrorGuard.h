#pragma once

// The file cut short under a mapping. The kernel answers an access past the file's end with
// SIGBUS; for a fault inside one of the guarded mappings the handler gives the file its length
// back (the hole reads as zeros, which the shared card's checks refuse: the card is powered on
// afresh) and the access is made again. Should the file be cut again and again faster than
// that, the mapping is replaced by private zeros: the program runs on, on a card of its own.
// Any other SIGBUS goes to whatever handled it before. The handler is installed with the first
// guarded mapping and stays for the life of the process.

#include <atomic>
#include <cstddef>

namespace tavix32::bus {

// One guarded mapping, as the handler reads it at any moment.
struct Mapping
{
    std::atomic<char*> start{nullptr};
    std::atomic<std::size_t> length{0};   // mapped, whole pages
    std::atomic<std::size_t> fileSize{0}; // what the file is given back
    std::atomic<int> fd{-1};
    std::atomic<int> faults{0};    // since the owner last looked
    std::atomic<bool> lost{false}; // replaced by private zeros
};

// Guards `length` bytes mapped at `start` from the file `fd`, which is to be `fileSize` bytes
// long. nullptr when every entry is taken.
Mapping* guard(void* start, std::size_t length, std::size_t fileSize, int fd);
// The entry of the mapping at `start`, or nullptr.
Mapping* find(const void* start);
// Frees the entry, before its mapping goes.
void forget(Mapping& mapping);

} // namespace tavix32::bus
