/*
 * Draws a photograph on a panel, keeps that panel centred in its window and starts the guided tour
 * when asked. Changes to the picture or its layout options run through pictureChanged, which fits
 * the control, drops the scaled copy and asks for a repaint. Paint then works out the destination
 * rectangle and gets the scaled copy from DisplayedPicture, which makes it on demand. Placement is
 * redone on showing, on window events seen by the event filter and from Paint; the first placement
 * records the original position before anything moves.
 */
#include "BoardImage.h"

#include <QEvent>
#include <QPainter>

#include "Accessible.h"
#include "BoardImageGeometry.h"
#include "Form.h"

QRect PictureDestRect(bool stretch, bool center, QSize control, QSize picture)
{
    if (stretch)
        return QRect(QPoint(0, 0), control);
    // A picture larger than the control gets a negative offset and is cropped evenly: 200 x 100 in
    // a 105 x 105 control lands at (-47, 2).
    if (center)
        return QRect((control.width() - picture.width()) / 2,
                     (control.height() - picture.height()) / 2, picture.width(), picture.height());
    return QRect(QPoint(0, 0), picture);
}

QPoint CenteredPlace(QSize parentOuter, QSize control)
{
    return QPoint((parentOuter.width() - control.width()) / 2,
                  (parentOuter.height() - control.height()) / 2);
}

TBoardImage::TBoardImage(QWidget* parent) : TCustomPanel(parent)
{
    installSetupCtrlsAccessibility();
    resize(105, 105);
    SetBevelOuter(bvNone);
    // Any load or assignment on the picture object ends up in pictureChanged, even when made
    // through Picture().
    m_picture.OnChange = [this] { pictureChanged(); };
}

void TBoardImage::SetStretch(bool v)
{
    // An equal value returns early, so the scaled copy is kept and no repaint is queued.
    if (v == m_stretch)
        return;
    m_stretch = v;
    pictureChanged();
}

void TBoardImage::SetCenter(bool v)
{
    if (v == m_center)
        return;
    m_center = v;
    pictureChanged();
}

void TBoardImage::SetTransparent(bool v)
{
    if (v == m_transparent)
        return;
    m_transparent = v;
    pictureChanged();
}

void TBoardImage::SetScale(bool v)
{
    if (v == m_scale)
        return;
    m_scale = v;
    pictureChanged();
}

void TBoardImage::SetAutoSize(bool v)
{
    if (v == m_autoSize)
        return;
    m_autoSize = v;
    pictureChanged();
}

bool TBoardImage::CanAutoSize(int& newWidth, int& newHeight) const
{
    if (m_picture.Width() <= 0 || m_picture.Height() <= 0)
        return true;
    // Only the dimension that the alignment leaves free follows the picture: alLeft and alRight
    // take its width, alTop and alBottom its height, alClient neither. The caller's values pass
    // through unchanged otherwise.
    if (m_align == alNone || m_align == alLeft || m_align == alRight)
        newWidth = m_picture.Width();
    if (m_align == alNone || m_align == alTop || m_align == alBottom)
        newHeight = m_picture.Height();
    return true;
}

void TBoardImage::pictureChanged()
{
    const int pw = m_picture.Width(), ph = m_picture.Height();
    if (pw > 0 && ph > 0)
        m_aspectRatio = double(ph) / pw;
    // Resizing comes before the cover test below, which has to compare the picture with the
    // control's final size.
    if (m_autoSize && pw > 0 && ph > 0) {
        int w = width(), h = height();
        if (CanAutoSize(w, h))
            resize(w, h);
    }
    // DisplayedPicture compares sizes only, so a new picture of the same size would go unnoticed
    // if the old copy stayed here.
    m_scaled = QImage();
    if (m_picture.HasGraphic()) {
        m_picture.SetTransparent(m_transparent);
        // Opaque to Qt when the photograph covers the whole control; Qt then paints nothing
        // beneath it. (Palettes do not exist on this platform, so there is no palette check.)
        const bool covers = m_stretch || (pw >= width() && ph >= height());
        setAttribute(Qt::WA_OpaquePaintEvent, !m_transparent && covers);
    } else {
        setAttribute(Qt::WA_OpaquePaintEvent, false);
    }
    // A change raised while Paint is drawing the picture must not queue another paint, or painting
    // could repeat without end.
    if (!m_drawing)
        update();
}

QRect TBoardImage::DestRect() const
{
    return PictureDestRect(m_stretch, m_center, size(),
                           QSize(m_picture.Width(), m_picture.Height()));
}

const QImage& TBoardImage::DisplayedPicture()
{
    const QRect dest = DestRect();
    if (!m_picture.HasGraphic() || dest.isEmpty()) {
        m_scaled = QImage();
    } else if (m_scaled.size() != dest.size()) {
        m_scaled = dest.size() == m_picture.Graphic().size()
                       ? m_picture.Graphic()
                       : m_picture.Graphic().scaled(dest.size(), Qt::IgnoreAspectRatio,
                                                    Qt::SmoothTransformation);
        // The drawn copy is all that paints use: the full-size pixels would only be kept twice.
        m_picture.ReleasePixels();
    }
    return m_scaled;
}

void TBoardImage::placeOnForm()
{
    // Recorded once, before the first move; later calls would only see the centred place.
    if (!m_positionRecorded) {
        m_designLeft = x();
        m_designTop = y();
        m_positionRecorded = true;
    }
    if (!m_centerOnForm || !parentWidget() || m_designing)
        return;
    // Centred over the window's outer size (frame, caption and menu bar included), as the
    // window descriptions were laid out.
    QWidget* p = parentWidget();
    // Example: an outer size of 800 x 600 and a 105 x 105 control give (347, 247).
    QSize outer = p->size();
    if (auto* form = qobject_cast<TForm*>(p->parentWidget()); form && form->Client() == p)
        outer = form->frameGeometry().size();
    const QPoint place = CenteredPlace(outer, size());
    if (place != pos())
        move(place);
}

void TBoardImage::showEvent(QShowEvent* e)
{
    // Follow the window's size at once, before anything is painted there: moving a control
    // from inside its own paint leaves the old and new places half drawn.
    if (window() != m_watchedWindow) {
        // The control may have been moved to another window since the last showing; the old one
        // must stop calling the filter.
        if (m_watchedWindow)
            m_watchedWindow->removeEventFilter(this);
        m_watchedWindow = window();
        if (m_watchedWindow && m_watchedWindow != this)
            m_watchedWindow->installEventFilter(this);
    }
    placeOnForm();
    TCustomPanel::showEvent(e);
}

bool TBoardImage::eventFilter(QObject* watched, QEvent* e)
{
    // The events are only observed: the base class result is returned, so the window still handles
    // them itself.
    if (watched == m_watchedWindow && (e->type() == QEvent::Resize || e->type() == QEvent::Show ||
                                       e->type() == QEvent::WindowStateChange))
        placeOnForm();
    return TCustomPanel::eventFilter(watched, e);
}

void TBoardImage::Paint()
{
    if (!m_positionRecorded || (m_centerOnForm && parentWidget() && !m_designing)) {
        const QPoint before = pos();
        placeOnForm();
        if (pos() != before)
            return; // painted again at the new place
    }
    // In a designer the height follows the width: a 400 x 200 picture has ratio 0.5, so a width of
    // 300 gives a height of 150. The comparison stops the resizing once the height fits.
    if (m_designing && m_scale) {
        const int h = qRound(width() * m_aspectRatio);
        if (h != height()) {
            resize(width(), h);
            return; // painted again at the new size
        }
    }
    QPainter painter(this);
    const QRect dest = DestRect();
    const QImage& shown = DisplayedPicture();
    // The background is needed wherever the picture leaves part of the control bare, as with a
    // small unstretched picture.
    if (shown.isNull() || !dest.contains(rect()))
        painter.fillRect(rect(), toQColor(Color()));
    if (m_designing) {
        painter.setPen(QPen(Qt::black, 1, Qt::DashLine));
        painter.setBrush(Qt::NoBrush);
        // One pixel less each way, since a one-pixel pen draws the right and bottom edges just
        // outside the rectangle. The picture is drawn later and covers the frame where they
        // overlap.
        painter.drawRect(rect().adjusted(0, 0, -1, -1));
    }
    const bool was = m_drawing;
    m_drawing = true;
    if (!shown.isNull())
        painter.drawImage(dest.topLeft(), shown);
    m_drawing = was;
}

bool TBoardImage::event(QEvent* e)
{
    // Sent by the help window's Start button; the tour runs to its end before the sender
    // continues.
    if (e->type() == static_cast<QEvent::Type>(WM_STARTTOUR)) {
        startTour();
        return true;
    }
    return TCustomPanel::event(e);
}

void TBoardImage::SetDesigning(bool v)
{
    if (v == m_designing)
        return;
    m_designing = v;
    update();
}

QPixmap TBoardImage::picturePixmap() const
{
    return m_picture.HasGraphic() ? QPixmap::fromImage(m_picture.Graphic()) : QPixmap();
}

void TBoardImage::setPicture(const QPixmap& value)
{
    m_picture.SetGraphic(value.toImage());
}
