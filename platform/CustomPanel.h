#pragma once

#include "PlatformExport.h"

#include <QWidget>

#include "Color.h"

enum TBevelCut : std::uint8_t
{
    bvNone,
    bvLowered,
    bvRaised,
    bvSpace
};

// A windowed container that paints its Color and optional bevels.
class KX_PLATFORM_EXPORT TCustomPanel : public QWidget
{
    Q_OBJECT
public:
    explicit TCustomPanel(QWidget* parent = nullptr);

    // Background colour (repaints).
    TColor Color() const { return m_color; }
    void SetColor(TColor c);

    TBevelCut BevelOuter() const { return m_bevelOuter; }
    void SetBevelOuter(TBevelCut b);
    TBevelCut BevelInner() const { return m_bevelInner; }
    void SetBevelInner(TBevelCut b);
    int BevelWidth() const { return m_bevelWidth; }
    void SetBevelWidth(int w);

    int PaintCount() const { return m_paintCount; }

protected:
    // Paints the background and bevels; subclasses may draw more or instead.
    virtual void Paint();
    void paintEvent(QPaintEvent* event) override;

private:
    TColor m_color = clBtnFace;
    TBevelCut m_bevelOuter = bvRaised;
    TBevelCut m_bevelInner = bvNone;
    int m_bevelWidth = 1;
    int m_paintCount = 0;
};
