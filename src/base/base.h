// Small helpers shared by every subsystem: JSON text that never throws on bad UTF-8, the one way
// a target is handed to the desktop's default handler, and the hand-off of work to the thread
// that runs the main loop.
#pragma once

#include <expected>
#include <functional>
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

// The deepest nesting of arrays and objects in `text` read as JSON (brackets inside strings do
// not count), found without parsing: parsing, copying and destroying a JSON value recurse once
// per level, so text nested deeper than its reader expects must be refused before it is parsed.
// Stops counting once past `limit` and returns limit + 1. Any thread.
int json_nesting_depth(std::string_view text, int limit = 1024);

// Hands `target` unchanged, as one argument, to xdg-open, or to `gio open` where xdg-open is not
// installed, in a detached process without a shell; returns as soon as that process has started
// (whether anything then opens it is not known). The target is not checked here: every caller
// applies its own rule first, since a target that starts with '-' would read as an option. On
// failure, GLib's text for why nothing could be started. Any thread.
std::expected<void, std::string> open_with_default_handler(std::string_view target);

// Runs `task` once on the thread that runs the default GLib main context (the GTK main loop),
// then destroys it on that thread. Any thread, the loop's own included: the task always runs
// from the loop, never inside this call, even while nobody iterates the loop yet. A task posted
// when the loop never runs again is never run. An exception leaving the task is written to
// standard error and goes no further.
void invoke_on_main_loop(std::move_only_function<void()> task);

// `text` fit for standard error or a log: the query and fragment of every URL (they carry
// authorization codes and SAS tokens) and the value after "Bearer " or after a secret's name
// ("code=", "token=", "sig=", "\"refresh_token\": …" and the like) become "[redacted]". Any
// thread.
std::string redact_for_log(std::string_view text);

// Writes redact_for_log(text) to standard error as one line (line breaks inside become spaces).
// Every error text the application writes to standard error goes through here. Any thread.
void write_error_line(std::string_view text);

}  // namespace corvanel
