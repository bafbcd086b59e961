#include "SpeedLabel.h"

#include <QEvent>
#include <QLocale>
#include <QScreen>
#include <algorithm>

namespace {

int widestSpeedChar(const QFontMetrics& fm)
{
    const QString chars = QStringLiteral("0123456789.,E-+INFA") + QLocale().decimalPoint();
    int widest = 0;
    for (QChar c : chars)
        widest = std::max(widest, fm.horizontalAdvance(c));
    return widest;
}

} // namespace

SpeedLabel::SpeedLabel(const QString& text, int width, QWidget* parent) : QLabel(text, parent)
{
    // Fills its own background: a shorter text then clears the longer one it replaces without
    // the window behind it being repainted.
    setAutoFillBackground(true);
    m_widestChar = widestSpeedChar(fontMetrics());
    const QSize hint = sizeHint();
    setFixedSize(std::max(width, hint.width()), hint.height());
}

void SpeedLabel::showSpeed(const QString& text)
{
    if (QLabel::text() == text)
        return;
    setText(text);
    // A text of n characters is at most n times the widest speed character wide: most texts
    // are known to fit without being measured.
    if (text.size() * m_widestChar > contentsRect().width())
        growToText();
}

void SpeedLabel::growToText()
{
    const int room = contentsRect().width();
    const int needed = fontMetrics().horizontalAdvance(text());
    if (needed > room)
        growTo(width() + needed - room);
}

void SpeedLabel::growTo(int w)
{
    setFixedWidth(w);
    // Drawn over the neighbouring column rather than hidden under it.
    raise();
    QWidget* area = parentWidget();
    QWidget* win = window();
    const int overflow = geometry().right() + 1 - area->width();
    if (overflow <= 0 || win == this ||
        (win->windowState() & (Qt::WindowMaximized | Qt::WindowFullScreen)))
        return;
    win->resize(win->width() + overflow, win->height());
    // A window grown past the screen's edge would hide the text all the same: it moves left.
    if (const QScreen* screen = win->screen()) {
        const QRect area = screen->availableGeometry();
        const QRect frame = win->frameGeometry();
        if (frame.right() > area.right())
            win->move(std::max(area.left(), frame.x() - (frame.right() - area.right())), frame.y());
    }
}

void SpeedLabel::changeEvent(QEvent* event)
{
    QLabel::changeEvent(event);
    if (event->type() == QEvent::FontChange) {
        m_widestChar = widestSpeedChar(fontMetrics());
        growToText();
    }
}
