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
    picture.OnChange = [this] { pictureChanged(); };
}

void TBoardImage::SetStretch(bool v)
{
    if (v == stretch)
        return;
    stretch = v;
    pictureChanged();
}

void TBoardImage::SetCenter(bool v)
{
    if (v == center)
        return;
    center = v;
    pictureChanged();
}

void TBoardImage::SetTransparent(bool v)
{
    if (v == transparent)
        return;
    transparent = v;
    pictureChanged();
}

void TBoardImage::SetScale(bool v)
{
    if (v == scale)
        return;
    scale = v;
    pictureChanged();
}

void TBoardImage::SetAutoSize(bool v)
{
    if (v == autoSize)
        return;
    autoSize = v;
    pictureChanged();
}

bool TBoardImage::CanAutoSize(int& newWidth, int& newHeight) const
{
    if (picture.Width() <= 0 || picture.Height() <= 0)
        return true;
    if (align == alNone || align == alLeft || align == alRight)
        newWidth = picture.Width();
    if (align == alNone || align == alTop || align == alBottom)
        newHeight = picture.Height();
    return true;
}

void TBoardImage::pictureChanged()
{
    const int pw = picture.Width(), ph = picture.Height();
    if (pw > 0 && ph > 0)
        aspectRatio = double(ph) / pw;
    if (autoSize && pw > 0 && ph > 0) {
        int w = width(), h = height();
        if (CanAutoSize(w, h))
            resize(w, h);
    }
    scaled = QImage();
    if (picture.HasGraphic()) {
        picture.SetTransparent(transparent);
        // Opaque to Qt when the photograph covers the whole control; Qt then paints nothing
        // beneath it. (Palettes do not exist on this platform, so there is no palette check.)
        const bool covers = stretch || (pw >= width() && ph >= height());
        setAttribute(Qt::WA_OpaquePaintEvent, !transparent && covers);
    } else {
        setAttribute(Qt::WA_OpaquePaintEvent, false);
    }
    if (!drawing)
        update();
}

QRect TBoardImage::DestRect() const
{
    return PictureDestRect(stretch, center, size(), QSize(picture.Width(), picture.Height()));
}

const QImage& TBoardImage::DisplayedPicture()
{
    const QRect dest = DestRect();
    if (!picture.HasGraphic() || dest.isEmpty()) {
        scaled = QImage();
    } else if (scaled.size() != dest.size()) {
        scaled = dest.size() == picture.Graphic().size()
                     ? picture.Graphic()
                     : picture.Graphic().scaled(dest.size(), Qt::IgnoreAspectRatio,
                                                Qt::SmoothTransformation);
        // The drawn copy is all that paints use: the full-size pixels would only be kept twice.
        picture.ReleasePixels();
    }
    return scaled;
}

void TBoardImage::placeOnForm()
{
    if (!positionRecorded) {
        designLeft = x();
        designTop = y();
        positionRecorded = true;
    }
    if (!centerOnForm || !parentWidget() || designing)
        return;
    // Centred over the window's outer size (frame, caption and menu bar included), as the
    // window descriptions were laid out.
    QWidget* p = parentWidget();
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
    if (window() != watchedWindow) {
        if (watchedWindow)
            watchedWindow->removeEventFilter(this);
        watchedWindow = window();
        if (watchedWindow && watchedWindow != this)
            watchedWindow->installEventFilter(this);
    }
    placeOnForm();
    TCustomPanel::showEvent(e);
}

bool TBoardImage::eventFilter(QObject* watched, QEvent* e)
{
    if (watched == watchedWindow && (e->type() == QEvent::Resize || e->type() == QEvent::Show ||
                                     e->type() == QEvent::WindowStateChange))
        placeOnForm();
    return TCustomPanel::eventFilter(watched, e);
}

void TBoardImage::Paint()
{
    if (!positionRecorded || (centerOnForm && parentWidget() && !designing)) {
        const QPoint before = pos();
        placeOnForm();
        if (pos() != before)
            return; // painted again at the new place
    }
    if (designing && scale) {
        const int h = qRound(width() * aspectRatio);
        if (h != height()) {
            resize(width(), h);
            return; // painted again at the new size
        }
    }
    QPainter painter(this);
    const QRect dest = DestRect();
    const QImage& shown = DisplayedPicture();
    if (shown.isNull() || !dest.contains(rect()))
        painter.fillRect(rect(), toQColor(Color()));
    if (designing) {
        painter.setPen(QPen(Qt::black, 1, Qt::DashLine));
        painter.setBrush(Qt::NoBrush);
        painter.drawRect(rect().adjusted(0, 0, -1, -1));
    }
    const bool was = drawing;
    drawing = true;
    if (!shown.isNull())
        painter.drawImage(dest.topLeft(), shown);
    drawing = was;
}

bool TBoardImage::event(QEvent* e)
{
    if (e->type() == static_cast<QEvent::Type>(WM_STARTTOUR)) {
        startTour();
        return true;
    }
    return TCustomPanel::event(e);
}

void TBoardImage::SetDesigning(bool v)
{
    if (v == designing)
        return;
    designing = v;
    update();
}

QPixmap TBoardImage::picturePixmap() const
{
    return picture.HasGraphic() ? QPixmap::fromImage(picture.Graphic()) : QPixmap();
}

void TBoardImage::setPicture(const QPixmap& value)
{
    picture.SetGraphic(value.toImage());
}
