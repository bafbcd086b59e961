#pragma once

// Card transactions: a sequence of port accesses that no other thread or process using the card
// may come between (a latch and the reads that follow it, a byte-pointer reset and the three
// preset writes, a whole initialisation). One port access alone is always atomic; a sequence is
// whole only inside a transaction.
//
// A port library may export two functions for it, looked up at run time like GrantedPortWindow:
//
//   int  BeginCardTransaction(void);  1: the card is the caller's until EndCardTransaction;
//                                     0: it could not be had within the library's bound (another
//                                        program keeps it); the caller must not go on as if held.
//   void EndCardTransaction(void);    ends the transaction a successful Begin started.
//
// Transactions nest within a thread: only the outermost pair takes and gives back the card. A
// library without the two gives no guarantee beyond single accesses, as before they existed.

#include "PortLibrary.h"

namespace tavix32 {

inline constexpr const char* BeginTransactionSymbol = "BeginCardTransaction";
inline constexpr const char* EndTransactionSymbol = "EndCardTransaction";

struct TransactionFunctions
{
    int (*begin)() = nullptr;
    void (*end)() = nullptr;
};

// The library's two functions, looked up once; both null when it lacks either.
inline const TransactionFunctions& transactionFunctions()
{
    static const TransactionFunctions functions = [] {
        TransactionFunctions f;
        f.begin = reinterpret_cast<int (*)()>(portLibrarySymbol(BeginTransactionSymbol));
        f.end = reinterpret_cast<void (*)()>(portLibrarySymbol(EndTransactionSymbol));
        if (!f.begin || !f.end)
            f = {};
        return f;
    }();
    return functions;
}

// One transaction for the life of the object. `refused()` is true when the library has
// transactions and could not begin one: the sequence must not be sent.
class CardTransaction
{
public:
    CardTransaction()
    {
        const TransactionFunctions& f = transactionFunctions();
        if (f.begin) {
            m_held = f.begin() == 1;
            m_refused = !m_held;
        }
    }
    ~CardTransaction()
    {
        if (m_held)
            transactionFunctions().end();
    }
    CardTransaction(const CardTransaction&) = delete;
    CardTransaction& operator=(const CardTransaction&) = delete;

    bool refused() const { return m_refused; }

private:
    bool m_held = false;
    bool m_refused = false;
};

} // namespace tavix32
