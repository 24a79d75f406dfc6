// What the main window asks of remote control (framework/automation.h). Main thread only.
#pragma once

#include <webkit2/webkit2.h>

#include <string>

#include "framework/framework.h"

namespace corvanel::framework {

class Automation {
 public:
  virtual ~Automation() = default;

  // `context` is the main window's web context, before its view exists: allow sessions on it.
  // They are named `name` with `version` ("major.minor.patch").
  virtual void allow(WebKitWebContext* context, const std::string& name,
                     const std::string& version) = 0;

  // `view` (made with is-controlled-by-automation in that context) is what every session gets as
  // its browsing context; closing it through the session closes its window.
  virtual void control(WebKitWebView* view) = 0;
};

}  // namespace corvanel::framework
