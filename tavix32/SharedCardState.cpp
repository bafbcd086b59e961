// The shared card's state as a transaction sees it: copied out of the object once, checked
// before the model takes it, and put back when the transaction ends. The object is outside
// input (SharedCard.h): no field of it is used before it was copied and checked.

#include "SharedCard.h"

#include <cstring>

#include "BusErrorGuard.h"

namespace tavix32 {

namespace {

// A card whose accesses need no time (no channel counting) still has its file looked at every
// so many transactions.
constexpr int ClockEveryTransactions = 64;

} // namespace

SharedCard::Payload SharedCard::fresh(std::int64_t nowNs)
{
    // Powered on at this moment: second 0 of the card's clock.
    const SimulatedCard card([] { return 0.0; });
    return {nowNs, card.state()};
}

bool SharedCard::acceptable(const Payload& payload, std::int64_t nowNs)
{
    return payload.powerOnNs >= 0 && payload.powerOnNs <= nowNs &&
           SimulatedCard::valid(payload.card);
}

void SharedCard::initialise(Object& object, std::int64_t nowNs)
{
    std::memset(static_cast<void*>(&object), 0, sizeof object);
    object.payload = fresh(nowNs);
    object.layout = Layout;
    object.size = sizeof(Object);
    std::memcpy(object.magic, Magic, sizeof Magic);
}

void SharedCard::openTransaction()
{
    m_clockRead = false;
    // The file is looked at when the clock is read past CheckPeriodNs; a card whose accesses
    // need no time (no channel counting) reads it every so many transactions all the same.
    if (m_fd >= 0 && ++m_transactionsUnclocked >= ClockEveryTransactions) {
        m_transactionsUnclocked = 0;
        now();
    }
    m_loadedChannels = 0;
    m_boardLoaded = false;
    m_headChecked = true;
    if (auto* m = static_cast<bus::Mapping*>(m_mapping);
        m && m->faults.load(std::memory_order_relaxed) != 0)
        m->faults.store(0, std::memory_order_relaxed);
    // The head, copied out once: a process writing the object while we look cannot slip an
    // unchecked value in between.
    char magic[sizeof Magic];
    std::uint32_t layout = 0, size = 0;
    std::int64_t powerOnNs = 0;
    std::memcpy(magic, m_held->magic, sizeof magic);
    std::memcpy(&layout, &m_held->layout, sizeof layout);
    std::memcpy(&size, &m_held->size, sizeof size);
    std::memcpy(&powerOnNs, &m_held->payload.powerOnNs, sizeof powerOnNs);
    // A power-on no later than a moment this process already read is past (the monotonic clock
    // is one for all processes): the clock is read only for a later one.
    const bool fits = std::memcmp(magic, Magic, sizeof Magic) == 0 && layout == Layout &&
                      size == sizeof(Object) && powerOnNs >= 0 &&
                      (powerOnNs <= m_nowNs || powerOnNs <= now());
    if (!fits) {
        powerOnAfresh("the simulated card in " + cardName() +
                      " was damaged or of another layout; it is powered on afresh");
        return;
    }
    m_powerOnNs = powerOnNs;
}

void SharedCard::touch(Reach reach)
{
    if (!m_headChecked)
        openTransaction();
    const Payload& stored = m_held->payload;
    for (int channel = reach.first; channel < reach.first + reach.count; ++channel) {
        if (m_loadedChannels & (1u << channel))
            continue;
        // Copied out once, checked, and used from the copy; only what an access reaches.
        CounterAxis::State axis;
        SimulatedEncoder encoder;
        std::memcpy(static_cast<void*>(&axis), &stored.card.axes[channel], sizeof axis);
        std::memcpy(static_cast<void*>(&encoder), &stored.card.encoders[channel], sizeof encoder);
        if (!m_model.restoreChannel(channel, axis, encoder)) {
            powerOnAfresh("the simulated card in " + cardName() +
                          " was damaged or of another layout; it is powered on afresh");
            return;
        }
        m_loadedChannels |= 1u << channel;
    }
    if (reach.board && !m_boardLoaded) {
        m_model.restoreBoardRegister(stored.card.boardRegister); // every byte is a valid register
        m_boardLoaded = true;
    }
}

void SharedCard::putBack()
{
    // What this transaction brought into the model goes back into the object.
    Payload& stored = m_held->payload;
    for (std::uint32_t left = m_loadedChannels; left != 0; left &= left - 1) {
        const int channel = __builtin_ctz(left);
        CounterAxis::State axis;
        SimulatedEncoder encoder;
        m_model.channelState(channel, axis, encoder);
        std::memcpy(static_cast<void*>(&stored.card.axes[channel]), &axis, sizeof axis);
        std::memcpy(static_cast<void*>(&stored.card.encoders[channel]), &encoder, sizeof encoder);
    }
    if (m_boardLoaded)
        stored.card.boardRegister = m_model.boardRegister();
    stored.powerOnNs = m_powerOnNs;
    m_headChecked = false;
}

} // namespace tavix32
