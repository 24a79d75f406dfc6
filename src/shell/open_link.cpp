/*
 * Hands a link to the desktop's handler only after the URL check has accepted it as http or https.
 */
#include "base/base.h"
#include "shell/shell.h"
#include "url/url.h"

namespace corvanel::shell {

std::expected<void, std::string> shell_open(std::string_view url) {
  if (!url::is_link_to_open(url, {"http", "https"})) {
    return std::unexpected("Only http and https links can be opened");
  }
  return open_with_default_handler(url);
}

}  // namespace corvanel::shell
