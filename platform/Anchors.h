#pragma once

#include "PlatformExport.h"

#include <QWidget>

enum TAnchorKind : unsigned
{
    akLeft = 1,
    akTop = 2,
    akRight = 4,
    akBottom = 8
};
using TAnchors = unsigned;

// Keeps w's distances to the anchored edges of its parent when the parent is resized. An
// axis with neither edge anchored keeps the control's centre at the same relative place.
// The distances are taken when the anchors are set and whenever code moves the control.
// A hidden parent reports its new size when it is shown; the control follows then.
KX_PLATFORM_EXPORT void SetAnchors(QWidget* w, TAnchors anchors);
KX_PLATFORM_EXPORT TAnchors Anchors(const QWidget* w);
