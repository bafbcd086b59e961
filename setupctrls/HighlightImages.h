#pragma once

#include <QImage>
#include <QSize>

#include "Color.h"

class TBoardHighlight;

// The three looks of a highlight, each its ring blended over what lay beneath it when they
// were rendered: resting, raised (lit or its popup active) and bright (both, white-cored).
// Rendering is the expensive step (pixel by pixel in floating point), so a highlight renders
// once at run time and afterwards paints by block copy.
class THighlightImages
{
public:
    // Renders the three images over backdrop, with the ring colour and the opacities given.
    void Render(const QImage& backdrop, TColor ringColor, float resting, float raised,
                float bright);
    // The image for the state: bright when the popup is active and the highlight lit, raised
    // when exactly one of them holds, resting when neither.
    const QImage& Shown(bool popupActive, bool lit) const;

    const QImage& Resting() const { return m_resting; }
    const QImage& Raised() const { return m_raised; }
    const QImage& Bright() const { return m_bright; }

    // What the highlight's rectangle shows on its parent before the highlight paints, at the
    // given size: the board picture's background and photograph as drawn, and the prepared
    // highlights stacked beneath this one where they overlap it, as they show at this moment.
    // Rendered rather than read back from the screen.
    static QImage Backdrop(const TBoardHighlight& highlight, QSize size);

private:
    QImage m_resting;
    QImage m_raised;
    QImage m_bright;
};
