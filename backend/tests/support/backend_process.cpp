/*
 * Runs the backend executable as a child process configured through environment variables, then
 * observes it from outside through Linux's /proc. The emulator must already be listening and the
 * identity's key set served when the child starts, because their URLs are part of its environment.
 * Both /proc readers rely on the pid that the child process handle keeps.
 */
#include "support/backend_process.h"

#include <fstream>

#include "server/crypto.h"

namespace corvanel::backend::test_support {

BackendProcess::BackendProcess(const Azurite& azurite, TestIdentity& identity,
                               int request_read_seconds) {
  // Fills the design settings with well-formed URLs; nothing is started here to answer at this
  // address.
  const std::string design = "http://127.0.0.1:1";
  process_ = std::make_unique<ChildProcess>(
      std::vector<std::string>{CORVANEL_BACKEND_EXECUTABLE},
      std::vector<std::string>{
          "CORVANEL_BACKEND_HOST=127.0.0.1",
          "CORVANEL_BACKEND_PORT=0",
          "CORVANEL_BACKEND_REQUEST_READ_SECONDS=" + std::to_string(request_read_seconds),
          std::string("CORVANEL_BACKEND_ISSUER=") + kIssuer,
          std::string("CORVANEL_BACKEND_AUDIENCE=") + kAudience,
          std::string("CORVANEL_BACKEND_SCOPE=") + kScope,
          "CORVANEL_BACKEND_JWKS_URL=" + identity.serve_key_set(),
          "CORVANEL_STORAGE_ACCOUNT=" + azurite.account(),
          "CORVANEL_STORAGE_KEY=" + azurite.key(),
          "CORVANEL_STORAGE_BLOB_ENDPOINT=" + azurite.endpoint(),
          "CORVANEL_DESIGN_API_URL=" + design,
          "CORVANEL_DESIGN_AUTHORIZE_URL=" + design + "/oauth",
          "CORVANEL_DESIGN_TOKEN_URL=" + design + "/v1/oauth/token",
          "CORVANEL_DESIGN_CLIENT_ID=test-client",
          "CORVANEL_DESIGN_CLIENT_SECRET=" + base64url_encode(random_bytes(24)),
          "CORVANEL_DESIGN_REDIRECT_URI=http://127.0.0.1:1/oauth/callback",
          "CORVANEL_BACKEND_SEALING_KEY=" + base64_encode(random_bytes(32)),
      },
      R"(corvanel-backend: listening on 127\.0\.0\.1:(\d+))", 60);
}

bool BackendProcess::running() const {
  // Read without reaping, so that the process handle stays the owner of the pid: an ended
  // process is a zombie ('Z') until then.
  std::ifstream stat("/proc/" + std::to_string(process_->pid()) + "/stat");
  std::string text;
  std::getline(stat, text);
  // The state letter follows the program name, which stands in parentheses and may itself contain
  // ") ", so the last one is taken. In "42 (a) b) S 1" it is at 8 and the state 'S' at 10. If the
  // file cannot be read the text is empty and the answer is false.
  const auto after_name = text.rfind(") ");
  return after_name != std::string::npos && text.size() > after_name + 2 &&
         text[after_name + 2] != 'Z';
}

std::size_t BackendProcess::peak_resident_bytes() const {
  std::ifstream status("/proc/" + std::to_string(process_->pid()) + "/status");
  std::string line;
  while (std::getline(status, line)) {
    // stoull skips the blanks before the number and stops at the unit: "VmHWM: 2048 kB" gives 2048
    // * 1024 = 2097152 bytes.
    if (line.starts_with("VmHWM:")) return std::stoull(line.substr(6)) * 1024;  // in kB
  }
  return 0;
}

}  // namespace corvanel::backend::test_support
