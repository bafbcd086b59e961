#pragma once

// The drawing's scale and the camera that looks at it, shared by every part of the picture.

#include <QPointF>

namespace photo {

inline constexpr int OutW = 600;
inline constexpr int OutH = 553;
// Everything is drawn at twice the size and averaged down at the end, which gives the soft edges
// of a lens rather than the hard ones of a drawing program.
inline constexpr int SS = 2;
inline constexpr int W = OutW * SS;
inline constexpr int H = OutH * SS;
// One pin pitch (0.1 inch) in picture pixels; about 5.1 pixels to the millimetre.
inline constexpr double P = 13.0;
// Where a part of height h throws its shadow: the light stands high at the top left.
inline const QPointF ShadowPerHeight(0.30, 0.42);
// The lens looks down from above the middle of the card, so the top of a tall part shows a
// little further out than its foot, and the sides that face the middle come into view.
inline const QPointF CameraAt(300, 276);
inline constexpr double CameraDistance = 3400;

inline QPointF lift(QPointF at, double height)
{
    return (at - CameraAt) * (height / CameraDistance);
}

} // namespace photo
