#pragma once

#include <QSize>

class TForm;

// True when something other than the program sizes a maximised window: a window manager on
// X11, or any other windowing platform (Wayland compositors and Qt's offscreen platform
// maximise windows themselves). False on a bare X server with no window manager.
bool WindowManagerMaximizes();

// Shows a main window maximised. Where a window manager maximises it, the window keeps its
// restored size and place for un-maximising: the first time it leaves the maximised state it
// takes restoredOuter (frame included), centred on its screen's work area. Where nothing
// maximises it, the window itself takes the whole work area.
void ShowMaximizedMainWindow(TForm& form, QSize restoredOuter);
