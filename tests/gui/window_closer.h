// Acts as the window manager's close button for the process tests (Xlib stays out of the tests'
// own translation units: its macros clash with GoogleTest).
#pragma once

namespace corvanel {

// Sends WM_DELETE_WINDOW to the top-level window titled `title` on $DISPLAY. False when no such
// window was found.
bool close_window_titled(const char* title);

}  // namespace corvanel
