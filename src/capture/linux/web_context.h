// The one web context that every capture view uses.
#pragma once

#include <webkit2/webkit2.h>

namespace corvanel::capture::gtk {

// Made at the first call with the folders given to use_web_data_folders (or in-memory website
// data without them); lives for the rest of the process. Main thread only.
WebKitWebContext* capture_web_context();

}  // namespace corvanel::capture::gtk
