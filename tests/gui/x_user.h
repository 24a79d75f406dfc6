// What a user (or a window manager) does to a window, for the process tests. Xlib stays out of
// the tests' own translation units: its macros clash with GoogleTest.
#pragma once

namespace corvanel {

// Sends WM_DELETE_WINDOW to the top-level window titled `title` on $DISPLAY, as a window
// manager's close button does. False when no such window exists (yet).
bool close_window_titled(const char* title);

// Focuses the top-level window titled `title` and types Ctrl+Q on the keyboard (XTest). False
// when no such window exists (yet).
bool press_ctrl_q_in_window_titled(const char* title);

}  // namespace corvanel
