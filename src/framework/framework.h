// The desktop framework layer: how a page's command reaches native code and how its one answer
// goes back.
//
// A page call arrives on the main thread as an Invocation plus a Responder. The Router sends
// "plugin:" names to the access check and every other name to the application's command handler,
// which starts one task per call on a WorkQueue. The task reads the arguments (ArgReader), runs the
// body and answers through the Responder, exactly once, from whichever thread it ends on.
//
// This header and the ones it includes are display-free: nothing here touches GTK or WebKit, so the
// whole path from name to answer can be tested without a display.
#pragma once

#include <string>
#include <string_view>

#include "base/base.h"
#include "framework/arg_reader.h"
#include "framework/desktop.h"
#include "framework/record.h"
#include "framework/responder.h"
#include "framework/result_writer.h"
#include "framework/router.h"
#include "framework/work_queue.h"

namespace corvanel::framework {

// Answer texts of the framework itself. Each "{}" is filled with the command name as sent.
inline constexpr std::string_view kCommandNotFoundText = "Command {} not found";
inline constexpr std::string_view kCommandNotAllowedText = "Command {} not allowed by ACL";

}  // namespace corvanel::framework
