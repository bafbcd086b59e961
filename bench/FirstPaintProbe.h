#pragma once

// Peak resident memory at a window's first paint, for the memory comparisons in bench/.

#include <QCoreApplication>
#include <QEvent>
#include <QFile>
#include <QTimer>
#include <cstdio>
#include <cstring>

namespace {

long statusKb(const char* field)
{
    QFile f(QStringLiteral("/proc/self/status"));
    if (!f.open(QIODevice::ReadOnly))
        return -1;
    for (const QByteArray& line : f.readAll().split('\n'))
        if (line.startsWith(field))
            return line.mid(static_cast<int>(std::strlen(field))).trimmed().split(' ').first().toLong();
    return -1;
}

// Watches a widget; once its first paint has been put on the screen, prints
// "<which> VmHWM <kB> VmRSS <kB>" from /proc/self/status and ends the program. With
// KX_MEMORY_SMAPS set to a file name it also copies /proc/self/smaps there, to see where the
// memory lies (which libraries, fonts, heap).
class FirstPaint : public QObject
{
public:
    FirstPaint(const char* which, QObject* parent) : QObject(parent), which(which) {}

protected:
    bool eventFilter(QObject*, QEvent* e) override
    {
        if (e->type() == QEvent::Paint && !seen) {
            seen = true;
            QTimer::singleShot(0, qApp, [w = which] {
                std::printf("%s VmHWM %ld VmRSS %ld\n", w, statusKb("VmHWM:"), statusKb("VmRSS:"));
                std::fflush(stdout);
                if (const QString to = qEnvironmentVariable("KX_MEMORY_SMAPS"); !to.isEmpty()) {
                    QFile from(QStringLiteral("/proc/self/smaps")), out(to);
                    if (from.open(QIODevice::ReadOnly) && out.open(QIODevice::WriteOnly | QIODevice::Truncate))
                        out.write(from.readAll()); // a /proc file reports no size to copy by
                }
                QCoreApplication::exit(0);
            });
        }
        return false;
    }

private:
    const char* which;
    bool seen = false;
};

} // namespace
