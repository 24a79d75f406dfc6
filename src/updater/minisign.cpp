/*
 * Parses minisign public keys and signatures and verifies content against them through libsodium.
 * The parsers turn text into fixed-size fields and refuse any other shape. verify checks the
 * signature over the content and then goes on to verify_trusted_comment, which checks a second
 * signature over the first one and the comment. A caller can run that second check alone before it
 * has the content, and trusted_version then takes the version out of the comment.
 */
#include <sodium.h>

#include <cstring>
#include <vector>

#include "updater/updater.h"

namespace corvanel::updater {
namespace {

constexpr std::string_view kUntrusted = "untrusted comment: ";
// The length of this prefix, its closing space included, is also what parse_signature cuts off to
// get the comment's text.
constexpr std::string_view kTrusted = "trusted comment: ";

bool sodium_ready() {
  // A function-local static is initialised once even when threads race for it. sodium_init gives 1
  // when the library was ready before, so only a negative result is a failure.
  static const bool ready = sodium_init() >= 0;
  return ready;
}

// Strict base64 (standard alphabet, padded, nothing else on the line) into exactly `size` bytes.
std::optional<std::vector<std::uint8_t>> decode_exact(std::string_view text, std::size_t size) {
  // The few spare bytes let slightly overlong input decode and then fail on its length; longer
  // input fails for lack of room.
  std::vector<std::uint8_t> out(size + 3);
  std::size_t len = 0;
  const char* end = nullptr;
  if (sodium_base642bin(out.data(), out.size(), text.data(), text.size(), nullptr, &len, &end,
                        sodium_base64_VARIANT_ORIGINAL) != 0 ||
      end != text.data() + text.size() || len != size) {
    return std::nullopt;
  }
  out.resize(size);
  return out;
}

// The lines of a text; a CR before each LF is dropped, and a final line without LF counts.
std::vector<std::string_view> lines_of(std::string_view text) {
  // The views point into `text`, which has to outlive them. "a\r\nb" gives "a" and "b", and
  // "a\n\n" gives "a" and an empty line, which is why the parsers strip empty lines from the end.
  std::vector<std::string_view> lines;
  while (!text.empty()) {
    const std::size_t nl = text.find('\n');
    std::string_view line = text.substr(0, nl);
    if (!line.empty() && line.back() == '\r') line.remove_suffix(1);
    lines.push_back(line);
    if (nl == std::string_view::npos) break;
    text.remove_prefix(nl + 1);
  }
  return lines;
}

template <std::size_t N>
void copy_into(std::array<std::uint8_t, N>& to, const std::uint8_t* from) {
  // N comes from the destination, so `from` must have at least N readable bytes; the callers
  // ensure it by decoding to an exact size first.
  std::memcpy(to.data(), from, N);
}

}  // namespace

std::expected<PublicKey, std::string> parse_public_key(std::string_view setting) {
  const auto fail = [] {
    return std::unexpected(std::string("The update public key is not valid"));
  };
  if (!sodium_ready()) return fail();
  // The setting is the encoded key file; its second line holds the key.
  std::string_view key_line = setting;
  std::vector<std::uint8_t> bytes(setting.size());
  std::size_t len = 0;
  const char* end = nullptr;
  // Declared outside the branch below because key_line may end up pointing into it.
  std::string file;
  if (sodium_base642bin(bytes.data(), bytes.size(), setting.data(), setting.size(), nullptr, &len,
                        &end, sodium_base64_VARIANT_ORIGINAL) == 0 &&
      end == setting.data() + setting.size()) {
    file.assign(reinterpret_cast<const char*>(bytes.data()), len);
    auto lines = lines_of(file);
    while (!lines.empty() && lines.back().empty()) lines.pop_back();
    // Otherwise key_line stays the whole setting, so a bare key line is accepted as well: it too
    // decodes as base64, but not into two lines with the comment prefix.
    if (lines.size() == 2 && lines[0].starts_with(kUntrusted)) key_line = lines[1];
  }
  // The 42 bytes are 2 for the algorithm, 8 for the key id and 32 for the key, which gives the
  // offsets 2 and 10 below.
  auto raw = decode_exact(key_line, 42);
  if (!raw || (*raw)[0] != 'E' || (*raw)[1] != 'd') return fail();
  PublicKey key;
  copy_into(key.key_id, raw->data() + 2);
  copy_into(key.key, raw->data() + 10);
  return key;
}

std::expected<Signature, std::string> parse_signature(std::string_view text) {
  const auto fail = [] {
    return std::unexpected(std::string("The update signature is malformed"));
  };
  if (!sodium_ready()) return fail();
  auto lines = lines_of(text);
  while (!lines.empty() && lines.back().empty()) lines.pop_back();
  // Exactly four lines are expected: a comment, the signature, the signed comment and the
  // signature over both.
  if (lines.size() != 4 || !lines[0].starts_with(kUntrusted) || !lines[2].starts_with(kTrusted)) {
    return fail();
  }
  // 74 bytes are 2 for the algorithm, 8 for the key id and 64 for the Ed25519 signature.
  auto raw = decode_exact(lines[1], 74);
  auto global = decode_exact(lines[3], 64);
  if (!raw || !global || (*raw)[0] != 'E') return fail();
  Signature sig;
  // "ED" marks a signature over a hash of the content, "Ed" one over the content itself; verify
  // branches on this flag.
  if ((*raw)[1] == 'D') {
    sig.prehashed = true;
  } else if ((*raw)[1] != 'd') {
    return fail();
  }
  copy_into(sig.key_id, raw->data() + 2);
  copy_into(sig.signature, raw->data() + 10);
  // The text is kept byte for byte, since these bytes are part of what the global signature
  // covers.
  sig.trusted_comment = std::string(lines[2].substr(kTrusted.size()));
  copy_into(sig.global_signature, global->data());
  return sig;
}

std::expected<void, std::string> verify(const PublicKey& key, const Signature& signature,
                                        const ContentReader& content) {
  if (!sodium_ready()) return std::unexpected(std::string("The signature check is not available"));
  // Comparing the ids first lets a wrong key be told apart from altered content.
  if (signature.key_id != key.key_id) {
    return std::unexpected(std::string("The update is signed with another key"));
  }
  const auto bad = [] {
    return std::unexpected(std::string("The update's signature does not verify"));
  };
  if (signature.prehashed) {
    crypto_generichash_state state;
    // An unkeyed 64-byte BLAKE2b hash, fed piece by piece, so this branch does not need the whole
    // content in memory. Its length and lack of a key must match the signer's, or no signature
    // verifies.
    crypto_generichash_init(&state, nullptr, 0, crypto_generichash_BYTES_MAX);
    auto read = content([&](std::string_view piece) {
      crypto_generichash_update(&state, reinterpret_cast<const unsigned char*>(piece.data()),
                                piece.size());
    });
    // A reader that failed halfway has hashed only part of the content, so its own error is
    // returned instead of a signature failure.
    if (!read) return std::unexpected(read.error());
    std::array<unsigned char, crypto_generichash_BYTES_MAX> hash{};
    crypto_generichash_final(&state, hash.data(), hash.size());
    if (crypto_sign_verify_detached(signature.signature.data(), hash.data(), hash.size(),
                                    key.key.data()) != 0) {
      return bad();
    }
  } else {
    // The legacy form signs the file itself, so it has to be held whole.
    std::string whole;
    auto read = content([&](std::string_view piece) { whole.append(piece); });
    if (!read) return std::unexpected(read.error());
    if (crypto_sign_verify_detached(signature.signature.data(),
                                    reinterpret_cast<const unsigned char*>(whole.data()),
                                    whole.size(), key.key.data()) != 0) {
      return bad();
    }
  }
  // The content signature does not cover the comment, so success also depends on this second
  // check.
  return verify_trusted_comment(key, signature);
}

std::expected<void, std::string> verify_trusted_comment(const PublicKey& key,
                                                        const Signature& signature) {
  if (!sodium_ready()) return std::unexpected(std::string("The signature check is not available"));
  if (signature.key_id != key.key_id) {
    return std::unexpected(std::string("The update is signed with another key"));
  }
  // The order is fixed: the 64 signature bytes, then the comment, so a 20-byte comment gives an
  // 84-byte message. Including the signature binds the comment to it, and a comment taken from
  // another signature fails.
  std::string global(signature.signature.begin(), signature.signature.end());
  global += signature.trusted_comment;
  if (crypto_sign_verify_detached(signature.global_signature.data(),
                                  reinterpret_cast<const unsigned char*>(global.data()),
                                  global.size(), key.key.data()) != 0) {
    return std::unexpected(std::string("The update's trusted comment does not verify"));
  }
  return {};
}

std::expected<void, std::string> verify_bytes(const PublicKey& key, const Signature& signature,
                                              std::string_view content) {
  return verify(key, signature,
                [content](const std::function<void(std::string_view)>& sink)
                    -> std::expected<void, std::string> {
                  // The whole content goes to the sink as one piece, and the view is used only
                  // during this call.
                  sink(content);
                  return {};
                });
}

// Splits the comment at spaces and tabs and takes the first token with the prefix: "timestamp:1
// version:1.2.0" gives "1.2.0". A token such as "myversion:2" does not match, and a bare
// "version:" gives an empty string, not nothing.
std::optional<std::string> trusted_version(std::string_view comment) {
  constexpr std::string_view kKey = "version:";
  std::size_t pos = 0;
  while (pos < comment.size()) {
    while (pos < comment.size() && (comment[pos] == ' ' || comment[pos] == '\t')) ++pos;
    const std::size_t end = comment.find_first_of(" \t", pos);
    const std::string_view token =
        comment.substr(pos, end == std::string_view::npos ? comment.npos : end - pos);
    if (token.starts_with(kKey)) return std::string(token.substr(kKey.size()));
    if (end == std::string_view::npos) break;
    pos = end;
  }
  return std::nullopt;
}

}  // namespace corvanel::updater
