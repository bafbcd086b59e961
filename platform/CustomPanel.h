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
    TColor Color() const { return color; }
    void SetColor(TColor c);

    TBevelCut BevelOuter() const { return bevelOuter; }
    void SetBevelOuter(TBevelCut b);
    TBevelCut BevelInner() const { return bevelInner; }
    void SetBevelInner(TBevelCut b);
    int BevelWidth() const { return bevelWidth; }
    void SetBevelWidth(int w);

    int PaintCount() const { return paintCount; }

protected:
    // Paints the background and bevels; subclasses may draw more or instead.
    virtual void Paint();
    void paintEvent(QPaintEvent* event) override;

private:
    TColor color = clBtnFace;
    TBevelCut bevelOuter = bvRaised;
    TBevelCut bevelInner = bvNone;
    int bevelWidth = 1;
    int paintCount = 0;
};
