// The application's side of the byte channel to the main view's page extension
// (page_extension/byte_channel.h says why it exists and how it goes).
#pragma once

#include <gio/gunixfdlist.h>
#include <webkit2/webkit2.h>

#include <cstdint>
#include <functional>
#include <vector>

#include "base/glib_ptr.h"

namespace corvanel::framework::gtk {

// `bytes` in a sealed memory file, as the descriptor list a message carries; empty when the file
// cannot be made (the answer then goes as text). Any thread (the answering worker, in practice:
// the copy stays off the main loop).
GObjectPtr<GUnixFDList> bytes_in_memory_file(const std::vector<std::uint8_t>& bytes);

// Asks the page extension of `view` to hold the bytes of `file` as `number` for the bridge script.
// `done` runs on the main thread with true once the page holds them, and with false when it does
// not (no extension, refused, page gone). Main thread.
void hold_in_page(WebKitWebView* view, std::uint64_t number, GObjectPtr<GUnixFDList> file,
                  std::move_only_function<void(bool held)> done);

}  // namespace corvanel::framework::gtk
