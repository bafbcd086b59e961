/*
 * Draws a control off screen and turns left-button presses and releases into clicks. A paint lets
 * the derived class's Paint fill an image through a canvas and then copies it to the widget. The
 * image is kept between paints, so Paint finds the former frame in it until the size changes.
 */
#include "GraphicControl.h"

#include <QMouseEvent>
#include <QPainter>

#include "Application.h"

TGraphicControl::TGraphicControl(QWidget* parent) : QWidget(parent)
{
    // The copy covers the whole widget, so Qt need not erase the background first.
    setAttribute(Qt::WA_OpaquePaintEvent);
}

void TGraphicControl::Click()
{
    if (OnClick)
        OnClick(this);
}

void TGraphicControl::paintEvent(QPaintEvent*)
{
    if (width() <= 0 || height() <= 0)
        return;
    // A new image has undefined pixels, so Paint has to fill all of it.
    if (m_surface.size() != size())
        m_surface = QImage(size(), QImage::Format_RGB32);
    ++m_paintCount;
    const QSize before = size();
    TCanvas canvas(m_surface);
    runGuarded(this, [&] { Paint(canvas); });
    if (size() != before)
        return; // Paint resized the control, which paints again at the new size
    QPainter p(this);
    p.drawImage(0, 0, m_surface);
}

void TGraphicControl::mousePressEvent(QMouseEvent* event)
{
    if (event->button() == Qt::LeftButton)
        m_pressed = true;
    QWidget::mousePressEvent(event);
}

void TGraphicControl::mouseReleaseEvent(QMouseEvent* event)
{
    const bool wasPressed = m_pressed;
    if (event->button() == Qt::LeftButton)
        m_pressed = false;
    if (event->button() == Qt::LeftButton && wasPressed &&
        rect().contains(event->position().toPoint()))
        runGuarded(this, [this] { Click(); });
    QWidget::mouseReleaseEvent(event);
}

// m_pressed stays false here, so the release that follows does not click.
void TGraphicControl::mouseDoubleClickEvent(QMouseEvent* event)
{
    // The second press of a double click does not start another click.
    event->accept();
}
