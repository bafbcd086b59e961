#pragma once

#include <QPoint>
#include <cstdint>

// The arithmetic behind a channel's display, kept apart from the widgets so it can be checked
// on its own. A dial is drawn in a 105 x 105 paint box: a face of radius 45 around (55, 55)
// with the zero mark pointing straight down.

// The point at radius 45 where the needle ends for `count`, turning clockwise (y grows
// downwards) one full turn every resolution x multiplier counts. The angle is worked out with
// the dial's own constants 3.141593 and 1.5707965 and each coordinate rounded halves-to-even, so
// the tips land on the pixels the dial has always shown. A non-positive product (which the
// window never lets through) leaves the needle on the zero mark.
QPoint NeedleTip(std::int32_t count, std::int32_t resolution, std::int32_t multiplier);

// Where a speed bar with top `max` stands for speed s: s rounded halves-to-even while it is at
// most max, otherwise max (the bar saturates at its top).
int BarPosition(double s, int max);
