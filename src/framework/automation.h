// Remote control of the application's main window by a W3C WebDriver session (Debian's
// WebKitWebDriver), for the programs that the interface tests drive.
//
// This is a library of its own (corvanel_automation) that the shipped program does not link, so
// the shipped program holds no code that could accept a session. A test program hands it to the
// builder (app::RunOptions::automation). The main window's web context then allows automation:
// the driver starts the program with WEBKIT_INSPECTOR_SERVER set, connects, and gets a session
// named after the application (browserName = the configuration's product name) whose only
// browsing context is the main view. When the session ends the driver closes that view, which
// closes the window and so ends the application.
#pragma once

#include <memory>

#include "framework/framework.h"

namespace corvanel::framework {

std::shared_ptr<Automation> make_webdriver_automation();

}  // namespace corvanel::framework
