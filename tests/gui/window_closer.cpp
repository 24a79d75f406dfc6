/*
 * Connects to the display, goes through the root window's direct children and posts a WM_PROTOCOLS
 * client message to the first one whose name equals the title. The message is a request that the
 * receiving program answers in its own time. So true means that the event was sent, not that the
 * window has gone.
 */
#include "gui/window_closer.h"

#include <X11/Xlib.h>

#include <string>

namespace corvanel {

// Asks the top-level window titled `title` to close, as a window manager's close button does.
bool close_window_titled(const char* title) {
  Display* display = XOpenDisplay(nullptr);
  if (display == nullptr) return false;
  Window root = DefaultRootWindow(display);
  Window parent = 0;
  Window* children = nullptr;
  unsigned int count = 0;
  bool sent = false;
  XQueryTree(display, root, &root, &parent, &children, &count);
  for (unsigned int i = 0; i < count && !sent; ++i) {
    char* name = nullptr;
    if (XFetchName(display, children[i], &name) != 0 && name != nullptr) {
      if (std::string(name) == title) {
        XEvent event{};
        event.xclient.type = ClientMessage;
        event.xclient.window = children[i];
        event.xclient.message_type = XInternAtom(display, "WM_PROTOCOLS", False);
        event.xclient.format = 32;
        event.xclient.data.l[0] =
            static_cast<long>(XInternAtom(display, "WM_DELETE_WINDOW", False));
        event.xclient.data.l[1] = CurrentTime;
        sent = XSendEvent(display, children[i], False, NoEventMask, &event) != 0;
      }
      XFree(name);
    }
  }
  if (children != nullptr) XFree(children);
  // XSendEvent may leave the event in Xlib's output buffer; XCloseDisplay sends what is buffered
  // before it disconnects.
  XCloseDisplay(display);
  return sent;
}

}  // namespace corvanel
