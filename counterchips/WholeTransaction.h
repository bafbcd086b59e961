#pragma once

#include "CardTransaction.h"
#include "CounterChips.h"

// One card transaction for the sequence that follows, or CardBusyError having sent nothing: how
// every caller of the port library in this tree sends a sequence that must not be split. Not
// installed: a user's program takes the chip functions, which hold their own.
struct WholeTransaction : tavix32::CardTransaction
{
    WholeTransaction()
    {
        if (refused())
            throw CardBusyError(
                "another program has kept the card past the port library's wait; nothing was sent");
    }
};
