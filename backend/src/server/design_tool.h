// A client of the design tool's REST API and OAuth endpoints, at the configured addresses. The
// local stack and the tests point it at devstack/design, which speaks the same API.
//
// Every call opens its own connection: one DesignTool serves all request threads.
#pragma once

#include <cstdint>
#include <expected>
#include <string>
#include <string_view>
#include <vector>

#include "base/base.h"
#include "server/server.h"

namespace corvanel::backend {

struct DesignFailure {
  int status = 0;       // the design tool's HTTP status; 0 when it could not be reached
  std::string message;  // the tool's own error text when it gave one (never a token)
};

struct DesignTokens {
  std::string access_token;
  std::string refresh_token;
  std::int64_t expires_at = 0;  // Unix seconds
};

class DesignTool {
 public:
  explicit DesignTool(const ServiceSettings& settings);

  // The authorisation page a user visits to connect, carrying `state`.
  std::string authorize_url(std::string_view state) const;

  std::expected<DesignTokens, DesignFailure> exchange_code(std::string_view code,
                                                           std::int64_t now) const;
  // Keeps `refresh_token` when the tool does not hand out a new one.
  std::expected<DesignTokens, DesignFailure> refresh(std::string_view refresh_token,
                                                     std::int64_t now) const;

  // GET /v1/me: the connected account ({email, handle, …}).
  std::expected<Json, DesignFailure> me(std::string_view access_token) const;
  // GET /v1/files/<key>: the whole file with its document tree.
  std::expected<Json, DesignFailure> file(std::string_view access_token,
                                          std::string_view key) const;
  // GET /v1/files/<key>/nodes?ids=…: {"nodes": {id: {"document": node} | null}}.
  std::expected<Json, DesignFailure> nodes(std::string_view access_token, std::string_view key,
                                           const std::vector<std::string>& ids) const;
  // GET /v1/images/<key>?ids=…&scale=1&format=png: {"images": {id: url | null}}.
  std::expected<Json, DesignFailure> render_links(std::string_view access_token,
                                                  std::string_view key,
                                                  const std::vector<std::string>& ids) const;
  // Downloads a rendered image from the link the tool gave (http or https only).
  std::expected<std::string, DesignFailure> download(std::string_view link) const;

 private:
  std::expected<Json, DesignFailure> get_json(std::string_view access_token,
                                              const std::string& path_and_query) const;
  std::expected<DesignTokens, DesignFailure> token_request(const std::string& form,
                                                           std::string_view fallback_refresh,
                                                           std::int64_t now) const;

  const ServiceSettings& settings_;
};

}  // namespace corvanel::backend
