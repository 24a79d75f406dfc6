#include "support/design_tool_process.h"

#include "server/crypto.h"

namespace corvanel::backend::test_support {

DesignToolProcess::DesignToolProcess(std::string redirect_uri)
    : client_secret_(base64url_encode(random_bytes(24))) {
  process_ = std::make_unique<ChildProcess>(
      std::vector<std::string>{CORVANEL_NODE_EXECUTABLE,
                               std::string(CORVANEL_SOURCE_DIR) + "/devstack/design/server.mjs"},
      std::vector<std::string>{
          "DESIGN_HOST=127.0.0.1", "DESIGN_PORT=0", "DESIGN_CLIENT_ID=" + client_id_,
          "DESIGN_CLIENT_SECRET=" + client_secret_, "DESIGN_REDIRECT_URIS=" + redirect_uri,
          "DESIGN_ACCOUNT_EMAIL=" + account_email_},
      R"(design tool listening on http://127\.0\.0\.1:(\d+))", 30);
}

}  // namespace corvanel::backend::test_support
