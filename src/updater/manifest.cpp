/*
 * Reads an update manifest for one platform out of JSON text. The checks run from the version to
 * the platform entry to its address and signature, and the first one to fail decides the error
 * message. The signature is base64-decoded before it is stored, while notes and date may be absent
 * without an error.
 */
#include <sodium.h>

#include <vector>

#include "updater/updater.h"

namespace corvanel::updater {
namespace {

std::expected<std::string, std::string> decode_base64(std::string_view text) {
  if (sodium_init() < 0) return std::unexpected(std::string("base64 is not available"));
  // Four base64 characters give at most three bytes, so a buffer as long as the text is large
  // enough.
  std::vector<unsigned char> out(text.size());
  std::size_t len = 0;
  const char* end = nullptr;
  // CR and LF are skipped. Given an end pointer, libsodium may stop at a foreign character and
  // still succeed, so the end has to be compared with the end of the text.
  if (sodium_base642bin(out.data(), out.size(), text.data(), text.size(), "\r\n", &len, &end,
                        sodium_base64_VARIANT_ORIGINAL) != 0 ||
      end != text.data() + text.size()) {
    return std::unexpected(std::string("not base64"));
  }
  return std::string(reinterpret_cast<const char*>(out.data()), len);
}

std::optional<std::string> optional_text(const Json& object, const char* key) {
  auto it = object.find(key);
  // A value of another type counts as missing, so a numeric version fails as "no version".
  if (it == object.end() || !it->is_string()) return std::nullopt;
  return it->get<std::string>();
}

}  // namespace

std::expected<Manifest, std::string> parse_manifest(std::string_view json_text,
                                                    std::string_view platform) {
  const auto fail = [](const std::string& why) {
    return std::unexpected("The update manifest is not valid: " + why);
  };
  Json raw = Json::parse(json_text, nullptr, false);
  if (raw.is_discarded() || !raw.is_object()) return fail("not a JSON object");
  Manifest m;
  auto version = optional_text(raw, "version");
  if (!version) return fail("no version");
  // Only whether the version can be compared matters here; the resulting order is ignored.
  if (auto ok = compare_versions(*version, "0.0.0"); !ok) return fail(ok.error());
  m.version = std::move(*version);
  m.notes = optional_text(raw, "notes");
  m.pub_date = optional_text(raw, "pub_date");
  const auto platforms = raw.find("platforms");
  if (platforms == raw.end() || !platforms->is_object()) return fail("no platforms");
  const auto entry = platforms->find(std::string(platform));
  if (entry == platforms->end() || !entry->is_object()) {
    return fail("no entry for " + std::string(platform));
  }
  auto url = optional_text(*entry, "url");
  if (!url || url->empty()) return fail("no package address");
  auto signature = optional_text(*entry, "signature");
  if (!signature || signature->empty()) return fail("no signature");
  auto decoded = decode_base64(*signature);
  if (!decoded) return fail("the signature is not base64");
  m.url = std::move(*url);
  m.signature = std::move(*decoded);
  // Moved last, because `platforms` and `entry` are iterators into this value.
  m.raw = std::move(raw);
  return m;
}

}  // namespace corvanel::updater
