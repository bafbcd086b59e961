#pragma once

// What a program has spent by a window's first paint, for the start-up comparisons in bench/.

#include <QCoreApplication>
#include <QEvent>
#include <QFile>
#include <QTimer>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <ctime>
#include <sys/resource.h>

namespace {

long statusKb(const char* field)
{
    QFile f(QStringLiteral("/proc/self/status"));
    if (!f.open(QIODevice::ReadOnly))
        return -1;
    for (const QByteArray& line : f.readAll().split('\n'))
        if (line.startsWith(field))
            return line.mid(static_cast<int>(std::strlen(field)))
                .trimmed()
                .split(' ')
                .first()
                .toLong();
    return -1;
}

// Microseconds since KX_START_US, the wall-clock time (seconds, as bash's $EPOCHREALTIME
// prints it) at which the caller started the program; -1 without it.
long long wallSinceStartUs()
{
    const char* start = std::getenv("KX_START_US");
    if (!start || !*start)
        return -1;
    timespec now{};
    clock_gettime(CLOCK_REALTIME, &now);
    const long double started = std::strtold(start, nullptr);
    return static_cast<long long>((now.tv_sec + now.tv_nsec / 1e9L - started) * 1e6L);
}

// User and system processor time of the whole process (every thread), in microseconds.
long long cpuUs()
{
    rusage u{};
    getrusage(RUSAGE_SELF, &u);
    return (u.ru_utime.tv_sec + u.ru_stime.tv_sec) * 1000000LL + u.ru_utime.tv_usec +
           u.ru_stime.tv_usec;
}

// Watches a widget; once its first paint has been put on the screen (the next turn of the
// event loop, after the paint and the flush of the window that holds it), prints
// "<which> VmHWM <kB> VmRSS <kB> wall_us <us> cpu_us <us>" and ends the program. VmHWM and
// VmRSS come from /proc/self/status; wall_us is -1 unless KX_START_US is set. With
// KX_MEMORY_SMAPS set to a file name it also copies /proc/self/smaps there, to see where the
// memory lies (which libraries, fonts, heap).
class FirstPaint : public QObject
{
public:
    FirstPaint(const char* which, QObject* parent) : QObject(parent), m_which(which) {}

protected:
    bool eventFilter(QObject*, QEvent* e) override
    {
        if (e->type() == QEvent::Paint && !m_seen) {
            m_seen = true;
            QTimer::singleShot(0, qApp, [w = m_which] {
                const long long wall = wallSinceStartUs(), cpu = cpuUs();
                std::printf("%s VmHWM %ld VmRSS %ld wall_us %lld cpu_us %lld\n", w,
                            statusKb("VmHWM:"), statusKb("VmRSS:"), wall, cpu);
                std::fflush(stdout);
                if (const QString to = qEnvironmentVariable("KX_MEMORY_SMAPS"); !to.isEmpty()) {
                    QFile from(QStringLiteral("/proc/self/smaps")), out(to);
                    if (from.open(QIODevice::ReadOnly) &&
                        out.open(QIODevice::WriteOnly | QIODevice::Truncate))
                        out.write(from.readAll()); // a /proc file reports no size to copy by
                }
                QCoreApplication::exit(0);
            });
        }
        return false;
    }

private:
    const char* m_which;
    bool m_seen = false;
};

} // namespace
