#pragma once
// The person chooses what to record, as screenshot tools let them: a click picks the window
// under the pointer (the whole screen on the desktop), a drag with the left button picks a
// rectangle (shown while dragging), the right button or Escape cancels.

#include "capture/capturesource.h"
#include "capture/x11display.h"
#include "container/result.h"

namespace recplay {

// Waits for the choice and returns it as a target of kind Window, Region or WholeScreen.
// An error when it was cancelled or the pointer is held by another program.
Result<CaptureTarget> SelectX11Target(X11Display& display);

}  // namespace recplay
