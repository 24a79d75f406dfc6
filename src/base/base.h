// Small helpers shared by every subsystem: JSON text that never throws on bad UTF-8, and the
// one way a target is handed to the desktop's default handler.
#pragma once

#include <expected>
#include <string>
#include <string_view>

#include <nlohmann/json.hpp>

namespace corvanel {

using Json = nlohmann::json;
using OrderedJson = nlohmann::ordered_json;

// Serialises compactly; invalid UTF-8 in any string is replaced by U+FFFD instead of throwing.
// Any thread.
std::string dump_json(const Json& value);
std::string dump_json(const OrderedJson& value);

// Hands `target` unchanged, as one argument, to xdg-open, or to `gio open` where xdg-open is not
// installed, in a detached process without a shell; returns as soon as that process has started
// (whether anything then opens it is not known). The target is not checked here: every caller
// applies its own rule first, since a target that starts with '-' would read as an option. On
// failure, GLib's text for why nothing could be started. Any thread.
std::expected<void, std::string> open_with_default_handler(std::string_view target);

}  // namespace corvanel
