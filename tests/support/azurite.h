// The blob storage emulator for a test: devstack/azurite/start on a free loopback port with a
// random account key, stopped (and its folder removed) with the object; plus SAS tokens signed
// with that key.
#pragma once

#include <openssl/evp.h>
#include <openssl/hmac.h>
#include <openssl/rand.h>

#include <cstdlib>
#include <filesystem>
#include <string>

#include "support/raw_http_server.h"
#include "support/temp_dir.h"

namespace corvanel::test_support {

// Starts a blob storage emulator for one test and issues signed tokens that it accepts. The
// constructor makes a random key, picks a port and runs the start script; the destructor runs the
// stop script and deletes the folder. The raw key stays in the object, where the token methods
// sign with it, while the emulator gets it in base64. Tokens therefore work only against the
// instance that made them, and tests should look at started() before using it.
inline std::string base64(const unsigned char* data, int length) {
  std::string out(4 * ((length + 2) / 3) + 1, '\0');
  const int written = EVP_EncodeBlock(reinterpret_cast<unsigned char*>(out.data()), data, length);
  out.resize(static_cast<std::size_t>(written));
  return out;
}

// Escapes everything outside the unreserved characters, so "+" becomes "%2B" and ":" becomes
// "%3A". Base64 signatures need this, as a bare "+" in a query may be read as a space. The cast to
// unsigned char keeps isalnum and the table index valid for bytes above 127.
inline std::string query_escape(std::string_view text) {
  static constexpr char kHex[] = "0123456789ABCDEF";
  std::string out;
  for (const char c : text) {
    const auto byte = static_cast<unsigned char>(c);
    if (std::isalnum(byte) || c == '-' || c == '.' || c == '_' || c == '~') {
      out += c;
    } else {
      out += '%';
      out += kHex[byte >> 4];
      out += kHex[byte & 15];
    }
  }
  return out;
}

class Azurite {
 public:
  static constexpr const char* kAccount = "devstoreaccount1";

  Azurite() {
    unsigned char key[64];
    RAND_bytes(key, sizeof key);
    // Assigned with an explicit length because the random bytes may include zeros.
    key_.assign(reinterpret_cast<const char*>(key), sizeof key);
    folder_ = make_temp_dir("corvanel-azurite");
    // A free port: bound by the kernel, released, then handed to the emulator.
    {
      // The inner scope ends the probe's life, which frees the port before the start script is
      // given its number.
      RawHttpServer probe;
      port_ = probe.port();
    }
    const std::string command = "AZURITE_ACCOUNTS='" + std::string(kAccount) + ":" +
                                base64(key, sizeof key) +
                                "' '" CORVANEL_SOURCE_DIR "/devstack/azurite/start' " +
                                std::to_string(port_) + " '" + folder_.string() + "' >/dev/null";
    // Without a scratch folder the script is not run at all, and started_ stays false.
    started_ = !folder_.empty() && std::system(command.c_str()) == 0;
  }
  Azurite(const Azurite&) = delete;
  Azurite& operator=(const Azurite&) = delete;
  ~Azurite() {
    // An empty folder means that nothing was launched. Otherwise the stop script runs even after a
    // failed start, and before the folder it needs is removed.
    if (folder_.empty()) return;
    const std::string command =
        "'" CORVANEL_SOURCE_DIR "/devstack/azurite/stop' '" + folder_.string() + "'";
    [[maybe_unused]] int rc = std::system(command.c_str());
    std::filesystem::remove_all(folder_);
  }

  bool started() const { return started_; }
  int port() const { return port_; }
  std::string origin() const { return "http://127.0.0.1:" + std::to_string(port_); }
  // The account's endpoint pattern, path-style: origin "/{account}".
  std::string endpoint_pattern() const { return origin() + "/{account}"; }

  // An account SAS for the blob service (sv 2021-08-06) with these permissions and resource types.
  std::string account_sas(std::string_view permissions = "rwdlacup",
                          std::string_view resource_types = "sco") const {
    const std::string version = "2021-08-06", expiry = "2099-01-01T00:00:00Z";
    // The order and the empty lines are part of the signed format, with optional fields left
    // blank. The expiry is signed as it stands and escaped only in the query. Plain http has to be
    // allowed because origin() uses it.
    const std::string to_sign = std::string(kAccount) + "\n" + std::string(permissions) + "\nb\n" +
                                std::string(resource_types) + "\n\n" + expiry + "\n\nhttps,http\n" +
                                version + "\n\n";
    return "sv=" + version + "&ss=b&srt=" + std::string(resource_types) +
           "&sp=" + std::string(permissions) + "&se=" + query_escape(expiry) +
           "&spr=https,http&sig=" + query_escape(sign(to_sign));
  }

  // A service SAS for one container (sr=c).
  std::string container_sas(std::string_view container,
                            std::string_view permissions = "racwdl") const {
    const std::string version = "2021-08-06", expiry = "2099-01-01T00:00:00Z";
    // The signature covers the container's path, such as "/blob/devstoreaccount1/box", which ties
    // the token to that one container.
    const std::string resource = "/blob/" + std::string(kAccount) + "/" + std::string(container);
    const std::string to_sign = std::string(permissions) + "\n\n" + expiry + "\n" + resource +
                                "\n\n\nhttps,http\n" + version + "\nc\n\n\n\n\n\n\n";
    return "sv=" + version + "&sr=c&sp=" + std::string(permissions) +
           "&se=" + query_escape(expiry) + "&spr=https,http&sig=" + query_escape(sign(to_sign));
  }

 private:
  std::string sign(const std::string& text) const {
    unsigned char digest[EVP_MAX_MD_SIZE];
    unsigned int length = 0;
    // HMAC-SHA256 with the raw key, not its base64 form. The 32-byte digest becomes 44 characters,
    // which callers still have to escape.
    HMAC(EVP_sha256(), key_.data(), static_cast<int>(key_.size()),
         reinterpret_cast<const unsigned char*>(text.data()), text.size(), digest, &length);
    return base64(digest, static_cast<int>(length));
  }

  std::string key_;
  std::filesystem::path folder_;
  int port_ = 0;
  bool started_ = false;
};

}  // namespace corvanel::test_support
