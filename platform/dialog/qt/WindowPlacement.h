#pragma once
#include <QMargins>
#include <QWidget>

namespace platform {

// Places a window that has not been shown yet where Windows places a dialog
// without an owner: its frame centred on the screen's work area, or its
// client area where no window manager draws a frame. The frame is asked of
// the window manager before the window is mapped, so the window appears at
// its place and never moves after its first paint.
void PlaceCentred(QWidget& window);

// The frame the window manager will draw around the window, or none: no
// window manager, one that cannot tell in advance, or a platform that is not
// X11.
QMargins ExpectedFrame(QWidget& window);

} // namespace platform
