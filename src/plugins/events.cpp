/*
 * Keeps the pages' event listeners in one map behind a mutex and passes events to them through the
 * function given at construction. listen hands out an id, which unlisten takes back together with
 * the same event name. emit and emit_to both end in emit_event, which picks the matching listeners
 * under the lock and delivers to them after releasing it.
 */
#include <fmt/format.h>

#include "plugins/args.h"
#include "plugins/plugins.h"

namespace corvanel::plugins {
namespace {

// The type is tested before the value is read, so a malformed payload gives an error text and not
// an exception. Success also proves that the payload is an object, which the value() calls in emit
// and emit_to need.
std::expected<std::string, std::string> event_name(const Json& payload) {
  if (!payload.is_object() || !payload.contains("event") || !payload["event"].is_string()) {
    return std::unexpected(std::string("missing event name"));
  }
  std::string name = payload["event"].get<std::string>();
  if (!valid_event_name(name)) {
    return std::unexpected(
        std::string("only alphanumeric, '-', '/', ':', '_' permitted for event names"));
  }
  return name;
}

// A target is a label, {"label": …} or {"kind": …, "label": …}; "Any" targets have none.
std::string target_label(const Json& target) {
  if (target.is_string()) return target.get<std::string>();
  if (target.is_object() && target.contains("label") && target["label"].is_string()) {
    return target["label"].get<std::string>();
  }
  // Empty means no label. emit_to must refuse it, because emit_event takes an empty label to mean
  // every webview.
  return {};
}

}  // namespace

// Works byte by byte on ASCII, so "tab:open" passes while "tab.open", "tab open" and any accented
// letter fail.
bool valid_event_name(std::string_view name) {
  if (name.empty()) return false;
  for (char c : name) {
    const bool ok = (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') ||
                    c == '-' || c == '/' || c == ':' || c == '_';
    if (!ok) return false;
  }
  return true;
}

EventRegistry::EventRegistry(DeliverFn deliver) : deliver_(std::move(deliver)) {}

Result EventRegistry::listen(std::string_view webview, const Json& payload) {
  auto name = event_name(payload);
  if (!name) return std::unexpected(name.error());
  const auto handler = whole_number(payload, "handler");
  if (!handler) return std::unexpected(std::string("missing handler callback id"));
  std::lock_guard lock(mutex_);
  // Ids only count up and are not reused after a removal, so a late unlisten cannot hit a newer
  // listener.
  const std::uint64_t id = next_id_++;
  listeners_[id] = Listener{std::string(webview), *name, *handler};
  return id;
}

Result EventRegistry::unlisten(std::string_view webview, const Json& payload) {
  auto name = event_name(payload);
  if (!name) return std::unexpected(name.error());
  const auto event_id = whole_number(payload, "eventId");
  if (!event_id) return std::unexpected(std::string("missing event id"));
  std::lock_guard lock(mutex_);
  auto it = listeners_.find(*event_id);
  // A page may only remove its own listeners.
  if (it != listeners_.end() && it->second.webview == webview && it->second.event == *name) {
    listeners_.erase(it);
  }
  // An unknown id, or one that belongs to another webview or event, gives the same answer as a
  // removal.
  return nullptr;
}

Result EventRegistry::emit(const Json& payload) {
  auto name = event_name(payload);
  if (!name) return std::unexpected(name.error());
  // A missing payload is delivered as JSON null.
  emit_event(*name, payload.value("payload", Json()));
  return nullptr;
}

Result EventRegistry::emit_to(const Json& payload) {
  auto name = event_name(payload);
  if (!name) return std::unexpected(name.error());
  const std::string label = target_label(payload.value("target", Json()));
  if (label.empty()) return std::unexpected(std::string("missing target label"));
  emit_event(*name, payload.value("payload", Json()), label);
  return nullptr;
}

// Returns how many listeners matched, even when no delivery function is set. An invalid name
// matches none and gives 0.
std::size_t EventRegistry::emit_event(std::string_view event, const Json& payload,
                                      std::string_view only_webview) {
  if (!valid_event_name(event)) return 0;
  std::vector<std::pair<std::uint64_t, Listener>> targets;
  {
    std::lock_guard lock(mutex_);
    for (const auto& [id, l] : listeners_) {
      if (l.event == event && (only_webview.empty() || l.webview == only_webview)) {
        // Copied, so the entry may be erased during delivery. A listener removed in that time can
        // still receive this event.
        targets.emplace_back(id, l);
      }
    }
  }
  // Delivery runs without the lock, so a listener may call back into the registry.
  for (const auto& [id, l] : targets) {
    if (deliver_)
      deliver_(l.webview, l.callback, Json{{"event", l.event}, {"id", id}, {"payload", payload}});
  }
  return targets.size();
}

void EventRegistry::forget_webview(std::string_view webview) {
  std::lock_guard lock(mutex_);
  std::erase_if(listeners_, [&](const auto& item) { return item.second.webview == webview; });
}

// Counts the listeners of all webviews together.
std::size_t EventRegistry::listener_count(std::string_view event) const {
  std::lock_guard lock(mutex_);
  std::size_t n = 0;
  for (const auto& [id, l] : listeners_) n += l.event == event ? 1 : 0;
  return n;
}

}  // namespace corvanel::plugins
