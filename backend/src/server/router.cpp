#include <fmt/format.h>
#include <httplib.h>

#include <cstdio>
#include <regex>

#include "server/routes.h"

namespace corvanel::backend {
namespace {

void send(httplib::Response& response, const Reply& reply) {
  response.status = reply.status;
  for (const auto& [name, value] : reply.headers) response.set_header(name, value);
  response.set_content(reply.body, reply.content_type);
}

std::optional<std::string> bearer_of(const httplib::Request& request) {
  const std::string header = request.get_header_value("Authorization");
  constexpr std::string_view kScheme = "Bearer ";
  if (header.size() <= kScheme.size()) return std::nullopt;
  // The scheme name is case-insensitive (RFC 9110).
  for (std::size_t i = 0; i < kScheme.size(); ++i) {
    if (std::tolower(static_cast<unsigned char>(header[i])) !=
        std::tolower(static_cast<unsigned char>(kScheme[i]))) {
      return std::nullopt;
    }
  }
  return header.substr(kScheme.size());
}

}  // namespace

Reply json_reply(int status, const OrderedJson& body) {
  return {status, dump_json(body)};
}

Reply detail_reply(int status, std::string_view detail) {
  OrderedJson body;
  body["detail"] = std::string(detail);
  return json_reply(status, body);
}

std::string Call::query(const char* name) const {
  return request.has_param(name) ? request.get_param_value(name) : std::string();
}

bool Call::has_query(const char* name) const {
  return request.has_param(name);
}

const std::string& Call::body() const {
  return request.body;
}

bool is_valid_email(std::string_view email) {
  static const std::regex kRule(R"(^[a-zA-Z0-9._%+-]+@[a-zA-Z0-9.-]+\.[a-zA-Z]{2,}$)");
  return email.size() <= 254 && std::regex_match(email.begin(), email.end(), kRule);
}

std::optional<Reply> refuse_other_user(const Call& call, std::string_view named) {
  if (named == call.user) return std::nullopt;
  return detail_reply(403, "The signed-in user may only act on their own account");
}

Router::Router(httplib::Server& server, Services& services, TokenVerifier& verifier)
    : server_(server), services_(services), verifier_(verifier) {}

void Router::get(std::string pattern, Access access, Handler handler) {
  add(Method::kGet, std::move(pattern), access, std::move(handler));
}
void Router::post(std::string pattern, Access access, Handler handler) {
  add(Method::kPost, std::move(pattern), access, std::move(handler));
}
void Router::del(std::string pattern, Access access, Handler handler) {
  add(Method::kDelete, std::move(pattern), access, std::move(handler));
}

void Router::add(Method method, std::string pattern, Access access, Handler handler) {
  auto wrapped = [this, access, handler = std::move(handler)](const httplib::Request& request,
                                                              httplib::Response& response) {
    Call call{request, {}, {}, services_};
    for (std::size_t i = 1; i < request.matches.size(); ++i) {
      call.captures.push_back(request.matches[i].str());
    }
    try {
      if (access == Access::kBearer) {
        auto token = bearer_of(request);
        if (!token) return send(response, detail_reply(401, "Missing bearer token"));
        auto user = verifier_.verify(*token);
        if (!user)
          return send(response, detail_reply(401, "Invalid bearer token: " + user.error()));
        call.user = std::move(user->email);
      }
      send(response, handler(call));
    } catch (const std::exception& error) {
      // The cause goes to the service's log, not to the caller; it never holds a secret (error
      // texts are built without tokens or keys).
      std::fprintf(stderr, "backend: %s %s failed: %s\n", request.method.c_str(),
                   request.path.c_str(), error.what());
      send(response, detail_reply(500, "The service failed to handle the request"));
    }
  };
  const std::string full = services_.settings.base_path + pattern;
  switch (method) {
    case Method::kGet:
      server_.Get(full, std::move(wrapped));
      break;
    case Method::kPost:
      server_.Post(full, std::move(wrapped));
      break;
    case Method::kDelete:
      server_.Delete(full, std::move(wrapped));
      break;
  }
}

}  // namespace corvanel::backend
