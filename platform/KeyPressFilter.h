#pragma once

#include "PlatformExport.h"

#include <QChar>
#include <QObject>
#include <functional>

class QEvent;
class QLineEdit;

// Gives a line edit an OnKeyPress event: every typed character goes through the handler, which
// may pass it, change it or discard it (the null character). Clipboard and undo shortcuts
// arrive as their control characters, so a handler that discards control characters also
// stops them. Keys that type no character (arrows, Home, End, Delete, Tab, Enter, Escape)
// reach the edit unfiltered. The filter is a child of the edit and goes with it.
class KX_PLATFORM_EXPORT TKeyPressFilter : public QObject
{
public:
    using THandler = std::function<void(QChar& key)>;

    TKeyPressFilter(QLineEdit* edit, THandler handler);

protected:
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    QLineEdit* m_edit;
    THandler m_handler;
};
