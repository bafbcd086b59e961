/*
 * Builds a highlight's images off screen. Backdrop composes what lies beneath the highlight,
 * Render blends a ring over three copies of such an image, and Shown picks one by state. Render
 * has to run first, since Shown returns null images until then.
 */
#include "HighlightImages.h"

#include <QPainter>

#include "BoardHighlight.h"
#include "BoardImage.h"
#include "Components.h"
#include "Ring.h"

void THighlightImages::Render(const QImage& backdrop, TColor ringColor, float restingOpacity,
                              float raisedOpacity, float brightOpacity)
{
    // Each look starts from its own deep copy, so one ring is never blended over another.
    m_resting = backdrop.copy();
    RenderRing(m_resting, ringColor, restingOpacity, false);
    m_bright = backdrop.copy();
    RenderRing(m_bright, ringColor, brightOpacity, true);
    m_raised = backdrop.copy();
    RenderRing(m_raised, ringColor, raisedOpacity, false);
}

const QImage& THighlightImages::Shown(bool popupActive, bool lit) const
{
    if (popupActive && lit)
        return m_bright;
    if (popupActive != lit)
        return m_raised;
    return m_resting;
}

QImage THighlightImages::Backdrop(const TBoardHighlight& highlight, QSize size)
{
    QImage img(size, QImage::Format_RGB32);
    QWidget* p = highlight.parentWidget();
    if (!p) {
        img.fill(toQColor(clBtnFace));
        return img;
    }
    // Subtracting origin turns parent coordinates into image ones: with the highlight at (100,
    // 50), a picture at (10, 20) is drawn at (-90, -30).
    const QPoint origin = highlight.pos();
    if (auto* board = ExactlyOf<TBoardImage>(p)) {
        img.fill(toQColor(board->Color()));
        QPainter painter(&img);
        const QImage& picture = board->DisplayedPicture();
        if (!picture.isNull())
            painter.drawImage(board->DestRect().topLeft() - origin, picture);
    } else {
        img.fill(p->palette().color(p->backgroundRole()));
    }
    // The board branch's painter has ended with its scope; a QImage takes one active painter at a
    // time.
    QPainter painter(&img);
    const QRect mine = highlight.geometry();
    // Qt keeps child widgets in stacking order, bottom first, so later ones paint over earlier
    // ones.
    for (QObject* o : p->children()) {
        if (o == &highlight)
            break; // everything after this one is stacked above it
        const TBoardHighlight* below = ExactlyOf<TBoardHighlight>(o);
        if (!below || !below->isVisibleTo(p) || !below->Prepared() ||
            !below->geometry().intersects(mine))
            continue;
        painter.drawImage(below->pos() - origin, below->ShownImage());
    }
    return img;
}
