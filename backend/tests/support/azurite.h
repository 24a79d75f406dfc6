// A private blob-store emulator (Azurite, in memory) for one test program: its own free port and
// its own account, whose key is made at test time.
#pragma once

#include <memory>
#include <string>

#include "support/child_process.h"

namespace corvanel::backend::test_support {

class Azurite {
 public:
  // Starts the emulator and waits until it listens; throws with the reason when it cannot.
  // The program is $CORVANEL_AZURITE_BLOB, else devstack/node_modules/.bin/azurite-blob.
  explicit Azurite(std::string account = "devaccount");

  const std::string& account() const { return account_; }
  const std::string& key() const { return key_; }  // base64
  // "http://127.0.0.1:<port>/<account>"
  std::string endpoint() const;
  int port() const { return process_->port(); }

 private:
  std::string account_;
  std::string key_;
  std::unique_ptr<ChildProcess> process_;
};

}  // namespace corvanel::backend::test_support
