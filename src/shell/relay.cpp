#include "shell/shell.h"

#include <utility>

#include "base/base.h"
#include "oauth/oauth.h"
#include "shell/internal/web_url.h"

namespace corvanel::shell {

Relay::Relay(RelayHost& host, std::string event, std::string scheme)
    : host_(host), event_(std::move(event)), prefix_(std::move(scheme) + "://") {}

void Relay::on_urls_opened(const std::vector<std::string>& urls) {
  if (urls.empty()) return;
  std::optional<std::string> first;
  for (const std::string& text : urls) {
    std::optional<std::string> href = detail::normalised_url(text);
    // One unreadable element makes the whole notification unreadable.
    if (!href) return;
    if (!first) first = std::move(href);
  }
  relay(*first);
}

void Relay::on_second_instance(const std::vector<std::string>& argv, const std::string& /*cwd*/) {
  for (const std::string& arg : argv) {
    if (arg.starts_with(prefix_)) {
      relay(arg);
      return;
    }
  }
}

void Relay::relay(const std::string& url) {
  if (oauth::is_callback_already_emitted(url)) {
    if (host_.main_exists()) host_.focus_main();
    return;
  }
  // Marked before the window lookup: a callback that finds no window is dropped, not replayed.
  oauth::mark_callback_as_emitted(url);
  if (!host_.main_exists()) return;
  host_.emit_global(event_, dump_json(Json(url)));
  host_.focus_main();
}

}  // namespace corvanel::shell
