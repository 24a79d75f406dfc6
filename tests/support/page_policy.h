// The content-security policy that the page-set tests serve their fixture pages under: the
// application's own directives for scripts, styles and objects, small enough to read in a failure.
#pragma once

#include "config/config.h"

namespace corvanel::test_support {

inline const config::ContentSecurityPolicy& fixture_page_policy() {
  static const config::ContentSecurityPolicy policy = {
      {"default-src", "'self'"},
      {"script-src", "'self' 'wasm-unsafe-eval'"},
      {"style-src", "'self' 'unsafe-inline'"},
      {"object-src", "'none'"},
      {"base-uri", "'self'"},
  };
  return policy;
}

}  // namespace corvanel::test_support
