#pragma once

#include <QObject>
#include <cstdint>

#include "SetupCtrlsExport.h"

// The enumerations that the widgets publish as properties. They live in a namespace known to
// Qt's meta-object system so that a form designer offers their values by name and a saved form
// names them (SetupCtrls::otLeft); the rest of the code uses them unqualified.
namespace SetupCtrls {
Q_NAMESPACE_EXPORT(SETUPCTRLS_EXPORT)

// The kind of area a highlight marks; it fixes the ring's colour, its three opacities and
// the main-menu group the highlight enters itself in.
enum THighlightType : std::uint8_t
{
    htOptions = 0,
    htSettings = 1,
    htCalibration = 2
};
Q_ENUM_NS(THighlightType)

// The direction in which a jumper is drawn. otLeft and otRight stand the glyph upright.
enum TOrientationType : std::uint8_t
{
    otUp,
    otDown,
    otLeft,
    otRight
};
Q_ENUM_NS(TOrientationType)

enum TBorderStyle : std::uint8_t
{
    bsNone,
    bsSingle
};
Q_ENUM_NS(TBorderStyle)
} // namespace SetupCtrls

using SetupCtrls::TBorderStyle;
using SetupCtrls::THighlightType;
using SetupCtrls::TOrientationType;
using enum SetupCtrls::THighlightType;
using enum SetupCtrls::TOrientationType;
using enum SetupCtrls::TBorderStyle;
