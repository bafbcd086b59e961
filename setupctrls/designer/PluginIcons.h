#pragma once

#include <QIcon>

// The widget box icons, drawn in code so that the plugin carries no image files.
QIcon boardImageIcon();
QIcon highlightIcon();
QIcon radioPanelIcon();
QIcon jumperIcon();
