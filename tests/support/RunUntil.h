#pragma once

#include <QEventLoop>
#include <QTimer>
#include <functional>

// Runs the real event loop (so timers fire and idle moments happen) until pred holds or
// timeoutMs passes; returns whether pred holds.
inline bool runUntil(const std::function<bool()>& pred, int timeoutMs = 5000)
{
    if (pred())
        return true;
    QEventLoop loop;
    QTimer poll;
    QObject::connect(&poll, &QTimer::timeout, &loop, [&] {
        if (pred())
            loop.quit();
    });
    poll.start(10);
    QTimer::singleShot(timeoutMs, &loop, &QEventLoop::quit);
    loop.exec();
    return pred();
}
