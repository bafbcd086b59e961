#pragma once

#include "PlatformExport.h"

#include <QImage>
#include <QWidget>
#include <functional>

#include "Canvas.h"

// A light-weight control that draws itself through a canvas: each paint renders into an image
// of the control's size, which is then put on the screen in one block copy.
class KX_PLATFORM_EXPORT TGraphicControl : public QWidget
{
    Q_OBJECT
public:
    using TNotifyEvent = std::function<void(QObject* sender)>;

    explicit TGraphicControl(QWidget* parent = nullptr);

    // Fired by Click() after the control's own click behaviour.
    TNotifyEvent OnClick;

    // Asks for a repaint at the next paint cycle.
    void Invalidate() { update(); }
    // Repaints at once.
    void Repaint() { repaint(); }

    // How often Paint has run; lets tests see that a setter did not repaint.
    int PaintCount() const { return m_paintCount; }

    // A left press and release inside the control. The second press of a double click is
    // not a click.
    virtual void Click();

protected:
    // Draws the whole control; the canvas covers width() x height().
    virtual void Paint(TCanvas& canvas) = 0;

    void paintEvent(QPaintEvent* event) override;
    void mousePressEvent(QMouseEvent* event) override;
    void mouseReleaseEvent(QMouseEvent* event) override;
    void mouseDoubleClickEvent(QMouseEvent* event) override;

private:
    QImage m_surface;
    int m_paintCount = 0;
    bool m_pressed = false;
};
