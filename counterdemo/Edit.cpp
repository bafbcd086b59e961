#include "Edit.h"

#include <QPainter>

TEdit::TEdit(const QString& text, QWidget* parent) : QLineEdit(text, parent)
{
    setFrame(false);
    // Where the text stood inside the style's two-pixel frame.
    setTextMargins(2, 0, 2, 0);
    setAttribute(Qt::WA_OpaquePaintEvent);
}

void TEdit::paintEvent(QPaintEvent* event)
{
    // Without a frame the line edit fills all but its outermost ring with the base colour and
    // draws the text; the frame covers that ring.
    QLineEdit::paintEvent(event);
    QPainter p(this);
    p.setPen(palette().color(hasFocus() ? QPalette::Highlight : QPalette::Mid));
    p.drawRect(rect().adjusted(0, 0, -1, -1));
}
