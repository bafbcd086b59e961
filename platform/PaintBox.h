#pragma once

#include "PlatformExport.h"

#include <functional>

#include "GraphicControl.h"

// A control that leaves all of its drawing to its owner: each paint fills the box with Color
// and then calls OnPaint with a canvas covering the whole box.
class KX_PLATFORM_EXPORT TPaintBox : public TGraphicControl
{
    Q_OBJECT
public:
    using TPaintEvent = std::function<void(QObject* sender, TCanvas& canvas)>;

    explicit TPaintBox(QWidget* parent = nullptr);

    TColor Color() const { return m_color; }
    // Repaints when the colour changes.
    void SetColor(TColor c);

    TPaintEvent OnPaint;

    // The part of the box the paint under way puts on the screen (the canvas always covers
    // the whole box); the whole box outside a paint.
    QRect PaintRect() const { return m_paintRect.isNull() ? rect() : m_paintRect; }

protected:
    void Paint(TCanvas& canvas) override;
    void paintEvent(QPaintEvent* event) override;

private:
    TColor m_color = clBtnFace;
    QRect m_paintRect;
};
