/*
 * Carries one call from argument text to its single answer. Each way of answering builds a Reply
 * and hands it to one private step, which empties the sink before calling it. A null sink is thus
 * the mark of an answered call, and moves, assignment and destruction all rely on it. Separately,
 * the envelope function turns a Reply into the text for the page.
 */
#include "framework/responder.h"

#include <cstddef>
#include <utility>

namespace corvanel::framework {

void parse_payload(Invocation& call) {
  // Empty text means `payload` already holds the arguments; as the text is cleared below, a second
  // call changes nothing.
  if (call.payload_text.empty()) return;
  call.payload = Json::parse(call.payload_text, nullptr, /*allow_exceptions=*/false);
  if (call.payload.is_discarded()) call.payload = nullptr;
  call.payload_text.clear();
  call.payload_text.shrink_to_fit();
}

namespace {

// Writes the base64 of `bytes` at the end of `out`, growing it once.
void append_base64(std::string& out, const std::vector<std::uint8_t>& bytes) {
  static constexpr char kAlphabet[] =
      "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/";
  const std::size_t start = out.size();
  // Three bytes become four characters, rounded up: 4 bytes give (4 + 2) / 3 * 4 = 8. Filling with
  // '=' first leaves the padding in place wherever the tail writes nothing.
  out.resize(start + (bytes.size() + 2) / 3 * 4, '=');
  const std::size_t whole = bytes.size() / 3 * 3;
  char* at = out.data() + start;
  for (std::size_t i = 0; i < whole; i += 3, at += 4) {
    const std::uint32_t group = bytes[i] << 16 | bytes[i + 1] << 8 | bytes[i + 2];
    at[0] = kAlphabet[group >> 18];
    at[1] = kAlphabet[group >> 12 & 63];
    at[2] = kAlphabet[group >> 6 & 63];
    at[3] = kAlphabet[group & 63];
  }
  if (const std::size_t rest = bytes.size() - whole; rest > 0) {
    // For the two bytes 0x4D 0x61 the group is 0x4D6100, giving indexes 19, 22 and 4: "TWE" is
    // written and the last '=' stays.
    const std::uint32_t group = bytes[whole] << 16 | (rest == 2 ? bytes[whole + 1] << 8 : 0);
    at[0] = kAlphabet[group >> 18];
    at[1] = kAlphabet[group >> 12 & 63];
    if (rest == 2) at[2] = kAlphabet[group >> 6 & 63];
  }
}

}  // namespace

std::string base64_text(const std::vector<std::uint8_t>& bytes) {
  std::string text;
  append_base64(text, bytes);
  return text;
}

std::string reply_envelope(const Reply& reply) {
  if (reply.ok && reply.bytes) {
    // Built in one buffer: for megabytes, every extra copy is a noticeable share of the answer.
    static constexpr std::string_view kHead = R"({"ok":true,"bytes":")";
    static constexpr std::string_view kTail = R"("})";
    std::string envelope;
    envelope.reserve(kHead.size() + (reply.bytes->size() + 2) / 3 * 4 + kTail.size());
    envelope += kHead;
    append_base64(envelope, *reply.bytes);
    envelope += kTail;
    return envelope;
  }
  // A success text goes in unquoted, so it must already be JSON; an error is plain text, which
  // dump_json quotes and escapes.
  if (reply.ok) return R"({"ok":true,"value":)" + reply.text + "}";
  return R"({"ok":false,"error":)" + dump_json(Json(reply.text)) + "}";
}

Responder::Responder(ReplySink sink) : sink_(std::move(sink)) {}

// A moved-from function may keep its target, so the source is set to null; otherwise both
// destructors could answer.
Responder::Responder(Responder&& other) noexcept : sink_(std::exchange(other.sink_, nullptr)) {}

Responder& Responder::operator=(Responder&& other) noexcept {
  if (this != &other) {
    // The call held so far is rejected before its sink is overwritten; the check above keeps a
    // self-assignment from rejecting its own call.
    if (sink_) send(Reply{false, std::string(kNoAnswerText)});
    sink_ = std::exchange(other.sink_, nullptr);
  }
  return *this;
}

Responder::~Responder() {
  if (sink_) send(Reply{false, std::string(kNoAnswerText)});
}

void Responder::resolve(const Json& value) {
  resolve_json_text(dump_json(value));
}

void Responder::resolve(const OrderedJson& value) {
  resolve_json_text(dump_json(value));
}

void Responder::resolve_json_text(std::string json_text) {
  if (sink_) send(Reply{true, std::move(json_text)});
}

void Responder::resolve_bytes(std::vector<std::uint8_t> bytes) {
  if (sink_) send(Reply{true, {}, std::move(bytes)});
}

void Responder::reject(std::string error) {
  if (sink_) send(Reply{false, std::move(error)});
}

void Responder::send(Reply reply) noexcept {
  // Taken out first so that a sink that throws, or answers again, cannot answer twice.
  auto sink = std::exchange(sink_, nullptr);
  try {
    sink(std::move(reply));
  } catch (...) {
    // The sink belongs to the platform side; its failure has nowhere else to go.
  }
}

}  // namespace corvanel::framework
