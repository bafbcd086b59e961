#pragma once

// Before CounterDemo opens its window: asks the port library for the card's ports (the ones the
// launcher granted, else the card's at its factory base). Returns 0 when they can be used;
// otherwise it has written the one-line refusal to standard error and returns the exit status.
// On the simulated card, or a port library without the claim, it always returns 0.
int RefuseWithoutCardPorts();
