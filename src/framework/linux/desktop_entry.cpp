/*
 * Writes a hidden desktop entry for the program and makes it the user's default handler for a set
 * of URL schemes. The executable path is first quoted for the Exec line, then the entry text is
 * built with GKeyFile, saved in the user's applications folder and loaded back through GIO, which
 * records the defaults. A failure at any step ends the work and comes back as an error text.
 */
#include "framework/linux/desktop_entry.h"

#include <gio/gdesktopappinfo.h>
#include <gio/gio.h>

#include <string_view>

#include "base/glib_ptr.h"

namespace corvanel::framework::gtk {
namespace {

constexpr std::string_view kReserved = " \t\n\"'\\><~|&;$*?#()`";

std::string file_name(const UrlHandlerEntry& entry) {
  return entry.identifier + "-url-handler.desktop";
}

}  // namespace

std::optional<std::string> quote_exec_argument(const std::string& argument) {
  // Key files hold UTF-8 text, so other bytes are refused, as is an empty path, which names no
  // program.
  if (argument.empty() ||
      !g_utf8_validate(argument.data(), static_cast<gssize>(argument.size()), nullptr)) {
    return std::nullopt;
  }
  bool needs_quotes = false;
  for (unsigned char c : argument) {
    // Control characters reject the whole argument, so a newline can never split the Exec line.
    if (c < 0x20 || c == 0x7f) return std::nullopt;
    if (kReserved.find(static_cast<char>(c)) != std::string_view::npos) needs_quotes = true;
  }
  std::string out;
  if (needs_quotes) out += '"';
  for (char c : argument) {
    // A single % starts a field code in an Exec line, so it is doubled whether or not quotes are
    // used.
    if (c == '%') {
      out += "%%";
      continue;
    }
    // Inside quotes these four need a backslash: /opt/My $App has a space, so it is quoted and
    // becomes "/opt/My \$App".
    if (needs_quotes && (c == '"' || c == '`' || c == '$' || c == '\\')) out += '\\';
    out += c;
  }
  if (needs_quotes) out += '"';
  return out;
}

std::expected<std::string, std::string> url_handler_entry_text(const UrlHandlerEntry& entry) {
  auto exec = quote_exec_argument(entry.executable);
  if (!exec) return std::unexpected("the executable path cannot be written as an Exec line");
  std::string mime_types;
  // Each type ends in a semicolon, so schemes a and b give x-scheme-handler/a;x-scheme-handler/b;
  for (const auto& scheme : entry.schemes) mime_types += "x-scheme-handler/" + scheme + ";";

  // GKeyFile applies the string escapes (a backslash becomes two) on top of the quoting rule.
  GKeyFile* raw = g_key_file_new();
  std::unique_ptr<GKeyFile, decltype(&g_key_file_unref)> file(raw, g_key_file_unref);
  constexpr const char* kGroup = G_KEY_FILE_DESKTOP_GROUP;
  g_key_file_set_string(raw, kGroup, G_KEY_FILE_DESKTOP_KEY_TYPE, "Application");
  g_key_file_set_string(raw, kGroup, G_KEY_FILE_DESKTOP_KEY_NAME, entry.name.c_str());
  g_key_file_set_boolean(raw, kGroup, G_KEY_FILE_DESKTOP_KEY_NO_DISPLAY, TRUE);
  // %u is appended after quoting; passed through quote_exec_argument it would become a literal %%u
  // and no URL would arrive.
  g_key_file_set_string(raw, kGroup, G_KEY_FILE_DESKTOP_KEY_EXEC, (*exec + " %u").c_str());
  g_key_file_set_string(raw, kGroup, G_KEY_FILE_DESKTOP_KEY_MIME_TYPE, mime_types.c_str());
  GCharPtr text(g_key_file_to_data(raw, nullptr, nullptr));
  return std::string(text.get());
}

std::expected<std::filesystem::path, std::string> register_url_handler(
    const UrlHandlerEntry& entry) {
  auto text = url_handler_entry_text(entry);
  if (!text) return std::unexpected(text.error());

  const std::filesystem::path folder =
      std::filesystem::path(g_get_user_data_dir()) / "applications";
  if (g_mkdir_with_parents(folder.c_str(), 0700) != 0) {
    return std::unexpected("cannot create " + folder.string());
  }
  const std::filesystem::path path = folder / file_name(entry);
  GErrorPtr error;
  if (!g_file_set_contents(path.c_str(), text->data(), static_cast<gssize>(text->size()),
                           ErrorOut(error))) {
    return std::unexpected("cannot write " + path.string() + ": " + error_text(error));
  }

  // Looked up by id so that mimeapps.list names our file rather than a copy of it.
  auto info = GObjectPtr<GDesktopAppInfo>::adopt(g_desktop_app_info_new(file_name(entry).c_str()));
  // If the lookup by id finds nothing, the file just written is loaded by its path.
  if (!info)
    info = GObjectPtr<GDesktopAppInfo>::adopt(g_desktop_app_info_new_from_filename(path.c_str()));
  if (!info) return std::unexpected("GIO cannot read " + path.string());
  for (const auto& scheme : entry.schemes) {
    const std::string type = "x-scheme-handler/" + scheme;
    // Stops at the first scheme that fails; the file and the defaults set for earlier schemes stay
    // in place.
    if (!g_app_info_set_as_default_for_type(G_APP_INFO(info.get()), type.c_str(),
                                            ErrorOut(error))) {
      return std::unexpected("cannot make it the default for " + type + ": " + error_text(error));
    }
  }
  return path;
}

}  // namespace corvanel::framework::gtk
