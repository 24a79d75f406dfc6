// Responder, payload parsing and the value readers of the display-free framework core.
#include <cstdint>
#include <optional>
#include <stdexcept>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "framework/framework.h"

namespace corvanel::framework {
namespace {

// These tests pin down how a command's arguments are read and how its answer travels back. Sink
// collects what a Responder sends, so the Responder tests can count replies as well as read them.
// The later tests call the conversion functions directly: replies to envelope text, payload text
// to JSON, JSON to typed values, and results to JSON text. Expected strings are compared in full,
// so a change of wording or key order fails here.
struct Sink {
  std::vector<Reply> replies;
  ReplySink make() {
    // The callback keeps a pointer to this Sink, so the Sink must outlive the Responder and stay
    // where it is. The tests declare it first, which makes it the last to be destroyed.
    return [this](Reply r) { replies.push_back(std::move(r)); };
  }
};

TEST(Responder, AnswersExactlyOnce) {
  Sink sink;
  {
    // The inner scope destroys the responder before the replies are counted, so an extra reply
    // from its destructor would show up too.
    Responder responder(sink.make());
    responder.resolve(Json{{"a", 1}});
    responder.reject("late");
    responder.resolve(Json(2));
    EXPECT_TRUE(responder.answered());
  }
  ASSERT_EQ(sink.replies.size(), 1u);
  EXPECT_TRUE(sink.replies[0].ok);
  EXPECT_EQ(sink.replies[0].text, R"({"a":1})");
}

TEST(Responder, DroppedUnansweredRejects) {
  Sink sink;
  { Responder responder(sink.make()); }
  ASSERT_EQ(sink.replies.size(), 1u);
  EXPECT_FALSE(sink.replies[0].ok);
  EXPECT_EQ(sink.replies[0].text, kNoAnswerText);
}

TEST(Responder, MovingHandsOverTheAnswer) {
  Sink first;
  Sink second;
  Responder a(first.make());
  Responder b(std::move(a));
  a.reject("from the moved-from one");  // ignored
  Responder c(second.make());
  c = std::move(b);  // c's own call is answered as dropped; it now answers for `first`
  c.reject("done");
  ASSERT_EQ(first.replies.size(), 1u);
  EXPECT_EQ(first.replies[0].text, "done");
  // The single reply here was sent by the move assignment itself, as all three responders are
  // still alive at this point.
  ASSERT_EQ(second.replies.size(), 1u);
  EXPECT_EQ(second.replies[0].text, kNoAnswerText);
}

TEST(Responder, ASinkThatThrowsDoesNotEscape) {
  // The sink throws before it keeps anything, yet the call must count as answered and the
  // exception must stay inside resolve.
  Responder responder([](Reply) { throw std::runtime_error("view is gone"); });
  EXPECT_NO_THROW(responder.resolve(Json(1)));
  EXPECT_TRUE(responder.answered());
}

TEST(Reply, EnvelopeCarriesValueOrPlainError) {
  // A success text is already JSON and goes into the envelope unquoted, whereas an error is plain
  // text that has to be quoted and escaped.
  EXPECT_EQ(reply_envelope(Reply{true, R"({"x":[1]})"}), R"({"ok":true,"value":{"x":[1]}})");
  EXPECT_EQ(reply_envelope(Reply{false, "say \"no\""}), R"({"ok":false,"error":"say \"no\""})");
}

TEST(Reply, ByteAnswersKeepTheirBytes) {
  Sink sink;
  Responder responder(sink.make());
  responder.resolve_bytes({0, 255});
  ASSERT_EQ(sink.replies.size(), 1u);
  EXPECT_TRUE(sink.replies[0].ok);
  EXPECT_EQ(sink.replies[0].bytes, (Bytes{0, 255}));
}

TEST(Reply, ByteAnswersTravelAsBase64) {
  // RFC 4648's test vectors, both ends of the byte range, and each padding length.
  const std::vector<std::pair<std::string, std::string>> cases = {
      {"", ""},
      {"f", "Zg=="},
      {"fo", "Zm8="},
      {"foo", "Zm9v"},
      {"foob", "Zm9vYg=="},
      {"fooba", "Zm9vYmE="},
      {"foobar", "Zm9vYmFy"},
      {std::string("\x00\xff", 2), "AP8="},
      {std::string("\xff\xff\xff", 3), "////"},
      {std::string("\x00\x00\x00\x00", 4), "AAAAAA=="}};
  // Worked example: "f" is 0x66, bits 01100110. The first six give 25, "Z"; the remaining 10,
  // filled up with zeros, gives 32, "g"; two "=" complete the group of four. The rows with zero
  // bytes pass an explicit length because a plain literal would end at the first zero.
  for (const auto& [raw, expected] : cases) {
    const Bytes bytes(raw.begin(), raw.end());
    EXPECT_EQ(base64_text(bytes), expected) << raw;
    // The first row passes an empty byte array and still expects the `bytes` key, so empty bytes
    // must stay distinct from a reply that has none.
    EXPECT_EQ(reply_envelope(Reply{true, {}, bytes}), R"({"ok":true,"bytes":")" + expected + "\"}");
  }
  // An error never takes the byte form.
  EXPECT_EQ(reply_envelope(Reply{false, "no", Bytes{1}}), R"({"ok":false,"error":"no"})");
}

TEST(ParsePayload, TextIsParsedOnDemandAndBadTextHasNoKeys) {
  Invocation good{.command = "c", .payload_text = R"({"k":"v"})"};
  parse_payload(good);
  EXPECT_EQ(good.payload, (Json{{"k", "v"}}));
  // The text is used up by parsing. As the last case shows that a payload without text is left
  // alone, a repeated call changes nothing.
  EXPECT_TRUE(good.payload_text.empty());

  Invocation bad{.command = "c", .payload_text = "{"};
  parse_payload(bad);
  // Malformed text must not throw; it leaves a null payload.
  EXPECT_TRUE(bad.payload.is_null());

  Invocation object_only{.command = "c", .payload = Json{{"a", 1}}};
  parse_payload(object_only);  // no text: the payload stays
  EXPECT_EQ(object_only.payload, (Json{{"a", 1}}));
}

// read_value for each argument type: the JSON text, and "" for accepted or the cause.
template <class T>
std::string cause(const std::string& json_text) {
  // The value read is thrown away, so the rows check acceptance and error wording but not the
  // converted result. The JSON text itself must be well formed, or Json::parse throws before
  // read_value runs.
  T value{};
  auto read = read_value(Json::parse(json_text), value);
  return read ? "" : read.error();
}

TEST(ReadValue, AcceptsAndRefusesByType) {
  struct Row {
    std::string type;
    std::string json;
    std::string expected;
  };
  // The wording separates kind from range. For u32, 4294967295 is the largest accepted number;
  // 4294967296 is still an integer, so it is an invalid value, while 1e3 parses as floating point
  // and is an invalid type although it is whole. Nothing is coerced: 0 is no boolean and "7" is no
  // number.
  const std::vector<Row> rows = {
      {"text", R"("x")", ""},
      {"text", "null", "invalid type: null, expected a string"},
      {"text", "true", "invalid type: boolean `true`, expected a string"},
      {"optional", "null", ""},
      {"optional", "[]", "invalid type: sequence, expected a string"},
      {"bool", "false", ""},
      {"bool", "0", "invalid type: integer `0`, expected a boolean"},
      {"number", "-2.5", ""},
      {"number", "7", ""},
      {"number", R"("7")", R"(invalid type: string "7", expected f64)"},
      {"u32", "0", ""},
      {"u32", "4294967295", ""},
      {"u32", "4294967296", "invalid value: integer `4294967296`, expected u32"},
      {"u32", "-1", "invalid value: integer `-1`, expected u32"},
      {"u32", "1e3", "invalid type: floating point `1000.0`, expected u32"},
      {"u64", "18446744073709551615", ""},
      {"bytes", "[]", ""},
      {"bytes", "[0,255]", ""},
      {"bytes", "[true]", "invalid type: boolean `true`, expected u8"},
      {"bytes", "null", "invalid type: null, expected a sequence"},
      {"text map", R"({"a":"b"})", ""},
      {"text map", R"({"a":null})", "invalid type: null, expected a string"},
      {"text map", R"(["a"])", "invalid type: sequence, expected a map"},
      {"number map", R"({"a":1,"b":2.5})", ""},
      {"number map", R"({"a":false})", "invalid type: boolean `false`, expected f64"},
  };
  for (const auto& row : rows) {
    // The template argument must be known at compile time, hence one line per type name. A new
    // name in the rows needs its own line here, because an unmatched one leaves `got` empty, which
    // reads as accepted.
    std::string got;
    if (row.type == "text") got = cause<std::string>(row.json);
    if (row.type == "optional") got = cause<std::optional<std::string>>(row.json);
    if (row.type == "bool") got = cause<bool>(row.json);
    if (row.type == "number") got = cause<double>(row.json);
    if (row.type == "u32") got = cause<std::uint32_t>(row.json);
    if (row.type == "u64") got = cause<std::uint64_t>(row.json);
    if (row.type == "bytes") got = cause<Bytes>(row.json);
    if (row.type == "text map") got = cause<TextMap>(row.json);
    if (row.type == "number map") got = cause<NumberMap>(row.json);
    EXPECT_EQ(got, row.expected) << row.type << " " << row.json;
  }
}

TEST(ArgReader, OptionalKeysMayBeAbsentRequiredOnesMayNot) {
  // A missing key and a key holding null are different payloads, but an optional argument reads
  // both as nullopt.
  const Json payload = {{"present", "v"}, {"nothing", nullptr}};
  const ArgReader reader("cmd", payload);
  EXPECT_EQ(reader.read<std::optional<std::string>>("absent").value(), std::nullopt);
  EXPECT_EQ(reader.read<std::optional<std::string>>("nothing").value(), std::nullopt);
  EXPECT_EQ(reader.read<std::optional<std::string>>("present").value(), "v");
  EXPECT_EQ(reader.read<std::string>("absent").error(),
            "invalid args `absent` for command `cmd`: command cmd missing required key absent");
}

TEST(ResultWriter, FreeMapsAreAlphabeticalAtEveryLevel) {
  Json map;
  // Keys go in as b before a and z before a, so the expected order cannot come from insertion. The
  // object inside the array checks that sorting reaches through arrays as well.
  map["b"] = Json{{"z", 1}, {"a", 2}};
  map["a"] = Json::array({Json{{"y", true}, {"x", nullptr}}});
  EXPECT_EQ(result_text(map), R"({"a":[{"x":null,"y":true}],"b":{"a":2,"z":1}})");
  EXPECT_EQ(result_text(TextMap{{"b", "1"}, {"a", "2"}}), R"({"a":"2","b":"1"})");
  EXPECT_EQ(result_text(Null{}), "null");
  EXPECT_EQ(result_text(std::optional<std::string>{}), "null");
}

}  // namespace
}  // namespace corvanel::framework
