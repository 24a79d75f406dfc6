// The local design tool (devstack/design/server.mjs) on a free loopback port, knowing one OAuth
// client whose secret is made at test time. The fixture file Pr3fixturePricing is not shared with
// its account (403).
#pragma once

#include <memory>
#include <string>

#include "support/child_process.h"

namespace corvanel::backend::test_support {

class DesignToolProcess {
 public:
  // `access_lifetime_seconds` as the tool hands out; the test controls (/_test/…) are on.
  explicit DesignToolProcess(std::string redirect_uri, int access_lifetime_seconds = 3600);

  std::string base_url() const { return "http://127.0.0.1:" + std::to_string(process_->port()); }
  const std::string& client_id() const { return client_id_; }
  const std::string& client_secret() const { return client_secret_; }
  const std::string& account_email() const { return account_email_; }

 private:
  std::string client_id_ = "corvanel-test-client";
  std::string client_secret_;
  std::string account_email_ = "designer@design.test";
  std::unique_ptr<ChildProcess> process_;
};

}  // namespace corvanel::backend::test_support
