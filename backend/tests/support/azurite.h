// A private blob-store emulator (Azurite, in memory) for one test program: its own free port, its
// own account with a key made at test time, its working folder in a private temp folder.
#pragma once

#include <sys/types.h>

#include <filesystem>
#include <string>

namespace corvanel::backend::test_support {

class Azurite {
 public:
  // Starts the emulator and waits until it listens; throws with the reason when it cannot.
  // The program is $CORVANEL_AZURITE_BLOB, else devstack/node_modules/.bin/azurite-blob.
  explicit Azurite(std::string account = "devaccount");
  ~Azurite();
  Azurite(const Azurite&) = delete;
  Azurite& operator=(const Azurite&) = delete;

  const std::string& account() const { return account_; }
  const std::string& key() const { return key_; }  // base64
  // "http://127.0.0.1:<port>/<account>"
  std::string endpoint() const;
  int port() const { return port_; }

 private:
  std::string account_;
  std::string key_;
  std::filesystem::path folder_;
  pid_t pid_ = -1;
  int port_ = 0;
};

}  // namespace corvanel::backend::test_support
