// Throw-away minisign key pairs and signatures made at test time with Debian's `minisign`, in a
// test's own temporary folder. No private key is ever kept in the repository.
#pragma once

#include <sys/wait.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>

#include "support/text_file.h"

namespace corvanel::test_support {

// Runs a command line built only from the test's own temporary paths; whether it exited 0.
inline bool run_quiet(const std::string& command) {
  const int status = std::system((command + " >/dev/null 2>&1 </dev/null").c_str());
  return status != -1 && WIFEXITED(status) && WEXITSTATUS(status) == 0;
}

inline std::string base64(const std::string& bytes) {
  static constexpr char kAlphabet[] =
      "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/";
  std::string out;
  std::size_t i = 0;
  for (; i + 2 < bytes.size(); i += 3) {
    const unsigned n = (static_cast<unsigned char>(bytes[i]) << 16) |
                       (static_cast<unsigned char>(bytes[i + 1]) << 8) |
                       static_cast<unsigned char>(bytes[i + 2]);
    for (int shift : {18, 12, 6, 0}) out += kAlphabet[(n >> shift) & 63];
  }
  if (i + 1 == bytes.size()) {
    const unsigned n = static_cast<unsigned char>(bytes[i]) << 16;
    out += kAlphabet[(n >> 18) & 63];
    out += kAlphabet[(n >> 12) & 63];
    out += "==";
  } else if (i + 2 == bytes.size()) {
    const unsigned n = (static_cast<unsigned char>(bytes[i]) << 16) |
                       (static_cast<unsigned char>(bytes[i + 1]) << 8);
    out += kAlphabet[(n >> 18) & 63];
    out += kAlphabet[(n >> 12) & 63];
    out += kAlphabet[(n >> 6) & 63];
    out += '=';
  }
  return out;
}

// One key pair in `dir` under `name`.
class SigningKey {
 public:
  SigningKey(const std::filesystem::path& dir, const std::string& name)
      : pub_((dir / (name + ".pub")).string()), key_((dir / (name + ".key")).string()) {
    ok_ = run_quiet("minisign -G -W -p '" + pub_ + "' -s '" + key_ + "'");
  }
  bool ok() const { return ok_; }
  const std::string& secret_path() const { return key_; }
  // The deployment setting: base64 of the whole public-key file.
  std::string setting() const { return base64(read_text_file(pub_)); }

  // Signs `file` with `comment` as trusted comment; the .minisig text, or empty on failure.
  std::string sign(const std::string& file, const std::string& comment, bool legacy = false) const {
    const std::string sig = file + ".minisig";
    std::filesystem::remove(sig);
    if (!run_quiet("minisign -S -W " + std::string(legacy ? "-l " : "") + "-s '" + key_ + "' -m '" +
                   file + "' -x '" + sig + "' -t '" + comment + "'")) {
      return {};
    }
    return read_text_file(sig);
  }

 private:
  std::string pub_;
  std::string key_;
  bool ok_ = false;
};

inline void write_file(const std::filesystem::path& path, const std::string& bytes) {
  std::ofstream(path, std::ios::binary | std::ios::trunc) << bytes;
}

}  // namespace corvanel::test_support
