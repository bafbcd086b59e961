#pragma once

#include <QImage>
#include <QString>
#include <QStringList>
#include <cstdint>

#include "Color.h"
#include "SetupCtrlsEnums.h" // THighlightType
#include "SetupCtrlsExport.h"

// What a highlight type looks like and where it goes in the menu bar.
struct THighlightStyle
{
    TColor RingColor;
    float RestingOpacity;
    float RaisedOpacity;
    float BrightOpacity;
    QString GroupCaption;     // top-level menu item of the type
    QString GroupStem;        // component name of that item, before its number
    QStringList InsertBefore; // the group goes in front of the first top-level item so captioned
};

const THighlightStyle& HighlightStyle(THighlightType type);

// Blends a soft elliptical ring of ringColour into image (32-bit, already holding the
// background). The ellipse touches the middle of each edge; inside radius 0.77 it leaves a
// flat 16% tint, between 0.75 and 1 a ring peaking at 0.875. With whiteCore the ring band
// is doubled and folded, so its middle turns white with coloured edges. All arithmetic is in
// single precision and halves round to even, so every pixel is reproducible.
// An image one pixel wide or high (or empty) is left as it is: the ellipse has no extent.
// Exported (this header is not installed) for the benchmarks, which time the library's own
// rendering.
SETUPCTRLS_EXPORT void RenderRing(QImage& image, TColor ringColour, float opacity, bool whiteCore);

// The ring weight w (before white-core folding) at squared radius d < 1.
float RingWeight(float d);

// The text with every "&" removed: the menu caption "&IRQ Level" reads "IRQ Level".
QString StripAccelerators(const QString& text);

// The text reduced to an identifier (ASCII letters, digits, "_"; not starting with a digit):
// unchanged when empty or already valid; else leading characters are dropped up to the first
// ASCII letter or "_", then every later character that is not a letter, digit or "_".
QString MakeIdentifier(const QString& text);
