/*
 * Starts the design tool under Node, configured wholly through environment variables, so the
 * client id, secret and account the getters return are the ones the tool was given.
 */
#include "support/design_tool_process.h"

#include "server/crypto.h"

namespace corvanel::backend::test_support {

DesignToolProcess::DesignToolProcess(std::string redirect_uri, int access_lifetime_seconds)
    : client_secret_(base64url_encode(random_bytes(24))) {
  // Port 0 lets the system pick a free port, and the regex reads the chosen one from the startup
  // line within 30 seconds.
  process_ = std::make_unique<ChildProcess>(
      std::vector<std::string>{CORVANEL_NODE_EXECUTABLE,
                               std::string(CORVANEL_SOURCE_DIR) + "/devstack/design/server.mjs"},
      std::vector<std::string>{
          "DESIGN_HOST=127.0.0.1", "DESIGN_PORT=0", "DESIGN_CLIENT_ID=" + client_id_,
          "DESIGN_CLIENT_SECRET=" + client_secret_, "DESIGN_REDIRECT_URIS=" + redirect_uri,
          "DESIGN_ACCOUNT_EMAIL=" + account_email_,
          "DESIGN_ACCESS_LIFETIME_S=" + std::to_string(access_lifetime_seconds),
          "DESIGN_TEST_CONTROL=1", "DESIGN_UNSHARED_FILES=Pr3fixturePricing"},
      R"(design tool listening on http://127\.0\.0\.1:(\d+))", 30);
}

}  // namespace corvanel::backend::test_support
