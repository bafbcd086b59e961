#pragma once

#include <QString>
#include <QtGlobal>

// The offscreen platform cannot raise windows and says so each time a window is raised; a
// benchmark's table and a soak's log would be full of it. Nothing else is dropped.
inline void quietenRaise()
{
    static QtMessageHandler standard = nullptr;
    standard = qInstallMessageHandler(
        [](QtMsgType type, const QMessageLogContext& context, const QString& message) {
            if (message != QLatin1String("This plugin does not support raise()"))
                standard(type, context, message);
        });
}
