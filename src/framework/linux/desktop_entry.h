// The per-user desktop entry that makes this executable the handler of the app's URL schemes.
// Any thread (file and GIO calls only).
#pragma once

#include <expected>
#include <filesystem>
#include <optional>
#include <string>
#include <vector>

namespace corvanel::framework::gtk {

// One argument of an Exec line quoted by the Desktop Entry rules: quoted when it holds a reserved
// character, with ", `, $ and \ escaped inside the quotes and % doubled. nullopt for text that
// no Exec line can carry (control characters, invalid UTF-8).
std::optional<std::string> quote_exec_argument(const std::string& argument);

struct UrlHandlerEntry {
  std::string identifier;  // the application id; the file is "<identifier>-url-handler.desktop"
  std::string name;        // shown by the desktop
  std::string executable;  // absolute path
  std::vector<std::string> schemes;
};

// The desktop entry text for `entry`, or why it cannot be written.
std::expected<std::string, std::string> url_handler_entry_text(const UrlHandlerEntry& entry);

// Writes the entry into `${XDG_DATA_HOME:-~/.local/share}/applications` and makes it the default
// handler of "x-scheme-handler/<scheme>" for every scheme. Returns the file written.
std::expected<std::filesystem::path, std::string> register_url_handler(
    const UrlHandlerEntry& entry);

}  // namespace corvanel::framework::gtk
