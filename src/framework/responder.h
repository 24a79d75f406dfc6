// The call as the framework hands it over, and the responder through which its one answer goes.
// Included through framework/framework.h.
#pragma once

#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "base/base.h"

namespace corvanel::framework {

// One page call. Built on the main thread, then moved into the command's task.
struct Invocation {
  std::string command;
  // The arguments. An empty object when the page passes none.
  Json payload = Json::object();
  // The arguments as the JSON text the page sent, when the bridge hands over text. Parsing is left
  // to the worker (parse_payload): a large byte array must not stall the main thread. When not
  // empty it replaces `payload` once parsed.
  std::string payload_text;
  std::string window_label;
  // Scheme and host of the document that made the call, e.g. "corvanel://app".
  std::string origin;
};

// Parses `payload_text` into `payload` and clears the text. Text that is not valid JSON leaves a
// null payload, so every required key counts as missing. Any thread (the worker, in practice).
void parse_payload(Invocation& call);

// What goes back to the page: the value as JSON text, or the error text itself.
struct Reply {
  bool ok = false;
  std::string text;
  // A byte answer (ok, `text` empty). The page receives it as an array of numbers like any other
  // value, but it travels apart from the JSON text: written as digits it is several times its own
  // size, which for a few megabytes costs the page far more to parse than the command took.
  std::optional<std::vector<std::uint8_t>> bytes;
};

// The bridge's wire form: {"ok":true,"value":<value>} or {"ok":false,"error":"<text>"}; a byte
// answer is {"ok":true,"bytes":"<base64>"}, which the bridge script turns back into the array of
// numbers.
std::string reply_envelope(const Reply& reply);

// Standard base64 with padding (RFC 4648, section 4).
std::string base64_text(const std::vector<std::uint8_t>& bytes);

// Receives the one Reply of a call. It runs on the thread that answers (usually a worker); the
// platform side marshals it to its own thread.
using ReplySink = std::move_only_function<void(Reply)>;

// Answer texts for calls that end without an answer of their own.
inline constexpr std::string_view kNoAnswerText = "Command ended without an answer";
inline constexpr std::string_view kInternalErrorText = "Command failed with an internal error: {}";

// Exactly-once answer to one call. Move-only; the first resolve/reject goes to the sink and every
// later one is ignored. A responder destroyed unanswered (a body that dropped it, a task that was
// never run) rejects with kNoAnswerText, so no page promise waits forever.
// Thread-safety: one thread at a time; it may be moved to and answered on any thread.
class Responder {
 public:
  Responder() = default;  // already answered: every answer is ignored
  explicit Responder(ReplySink sink);
  Responder(Responder&& other) noexcept;
  Responder& operator=(Responder&& other) noexcept;
  Responder(const Responder&) = delete;
  Responder& operator=(const Responder&) = delete;
  ~Responder();

  void resolve(const Json& value);
  void resolve(const OrderedJson& value);
  // `json_text` must already be JSON (e.g. from dump_json).
  void resolve_json_text(std::string json_text);
  // Resolves with the array of numbers 0-255 that `bytes` holds (see Reply::bytes).
  void resolve_bytes(std::vector<std::uint8_t> bytes);
  void reject(std::string error);

  bool answered() const { return !sink_; }

 private:
  void send(Reply reply) noexcept;

  ReplySink sink_;
};

}  // namespace corvanel::framework
