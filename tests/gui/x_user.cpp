/*
 * Finds a window by its title among the root window's direct children and performs one user action
 * on it. Both public functions pass their action as a callback to one helper, which owns the
 * display connection, the child list and the names while the call lasts. The result says that a
 * window was matched, not that the action had an effect.
 */
#include "gui/x_user.h"

#include <X11/Xlib.h>
#include <X11/extensions/XTest.h>
#include <X11/keysym.h>

#include <functional>
#include <string>

namespace corvanel {
namespace {

// Runs `act` on the first top-level window titled `title`; false when there is none.
bool with_window_titled(const char* title, const std::function<void(Display*, Window)>& act) {
  Display* display = XOpenDisplay(nullptr);
  if (display == nullptr) return false;
  Window root = DefaultRootWindow(display);
  Window parent = 0;
  Window* children = nullptr;
  unsigned int count = 0;
  bool found = false;
  XQueryTree(display, root, &root, &parent, &children, &count);
  for (unsigned int i = 0; i < count && !found; ++i) {
    char* name = nullptr;
    if (XFetchName(display, children[i], &name) != 0 && name != nullptr) {
      if (std::string(name) == title) {
        act(display, children[i]);
        found = true;
      }
      XFree(name);
    }
  }
  if (children != nullptr) XFree(children);
  // Sends what the action left in the buffer and waits until the server has handled it.
  XSync(display, False);
  XCloseDisplay(display);
  return found;
}

}  // namespace

bool close_window_titled(const char* title) {
  return with_window_titled(title, [](Display* display, Window window) {
    XEvent event{};
    event.xclient.type = ClientMessage;
    event.xclient.window = window;
    event.xclient.message_type = XInternAtom(display, "WM_PROTOCOLS", False);
    event.xclient.format = 32;
    event.xclient.data.l[0] = static_cast<long>(XInternAtom(display, "WM_DELETE_WINDOW", False));
    event.xclient.data.l[1] = CurrentTime;
    XSendEvent(display, window, False, NoEventMask, &event);
  });
}

bool press_ctrl_q_in_window_titled(const char* title) {
  return with_window_titled(title, [](Display* display, Window window) {
    XSetInputFocus(display, window, RevertToPointerRoot, CurrentTime);
    // XTest keys go to whichever window has the focus, so the server must have handled the focus
    // request before the first key.
    XSync(display, False);
    const KeyCode control = XKeysymToKeycode(display, XK_Control_L);
    const KeyCode q = XKeysymToKeycode(display, XK_q);
    // Control goes down first and up last, so q is pressed and released while it is held.
    XTestFakeKeyEvent(display, control, True, CurrentTime);
    XTestFakeKeyEvent(display, q, True, CurrentTime);
    XTestFakeKeyEvent(display, q, False, CurrentTime);
    XTestFakeKeyEvent(display, control, False, CurrentTime);
  });
}

}  // namespace corvanel
