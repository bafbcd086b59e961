#include "KeyPressFilter.h"

#include <QKeyEvent>
#include <QKeySequence>
#include <QLineEdit>

#include "Application.h"

namespace {

bool isEditShortcut(const QKeyEvent& e)
{
    for (const auto key : {QKeySequence::Paste, QKeySequence::Copy, QKeySequence::Cut,
                           QKeySequence::SelectAll, QKeySequence::Undo, QKeySequence::Redo})
        if (e.matches(key))
            return true;
    return false;
}

// The control character that Ctrl with a key types (Ctrl+V is 0x16), or null for none.
QChar controlCharacter(const QKeyEvent& e)
{
    const int key = e.key();
    return key >= 0x40 && key <= 0x5F ? QChar(key & 0x1F) : QChar();
}

// Runs the handler on what the key types; true when the key event is consumed here.
bool filterKey(QLineEdit* edit, const TKeyPressFilter::THandler& handler, const QKeyEvent& e)
{
    const bool ctrl = e.modifiers() & (Qt::ControlModifier | Qt::MetaModifier);
    if (isEditShortcut(e) || (ctrl && e.key() >= 0x20 && e.key() <= 0x7E)) {
        QChar key = controlCharacter(e);
        if (key.isNull() && !isEditShortcut(e))
            return false; // types nothing, so there is nothing to filter
        handler(key);
        if (key == u'\b')
            edit->backspace(); // Ctrl+H, the control character of Backspace
        else if (!key.isNull())
            edit->insert(QString(key));
        return true;
    }
    if (e.key() == Qt::Key_Backspace) {
        QChar key = u'\b';
        handler(key);
        if (key == u'\b')
            return false;
        if (!key.isNull())
            edit->insert(QString(key));
        return true;
    }
    const QString typed = e.text();
    if (typed.isEmpty() || !typed.at(0).isPrint())
        return false;
    QString kept;
    for (QChar c : typed) {
        handler(c);
        if (!c.isNull())
            kept += c;
    }
    if (kept == typed)
        return false;
    if (!kept.isEmpty())
        edit->insert(kept);
    return true;
}

} // namespace

TKeyPressFilter::TKeyPressFilter(QLineEdit* edit, THandler handler)
    : QObject(edit), m_edit(edit), m_handler(std::move(handler))
{
    edit->installEventFilter(this);
}

bool TKeyPressFilter::eventFilter(QObject* watched, QEvent* event)
{
    if (watched != m_edit || event->type() != QEvent::KeyPress)
        return false;
    bool swallow = false;
    runGuarded(m_edit,
               [&] { swallow = filterKey(m_edit, m_handler, *static_cast<QKeyEvent*>(event)); });
    return swallow;
}
