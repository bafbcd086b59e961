#pragma once

// What a screen reader reaches of a control: its accessibility interface, a failure of the test
// where it has none.

#include <QAccessible>
#include <gtest/gtest.h>

inline QAccessibleInterface* accessible(QObject* o)
{
    QAccessibleInterface* iface = QAccessible::queryAccessibleInterface(o);
    EXPECT_NE(iface, nullptr);
    return iface;
}
