#include <fmt/format.h>
#include <httplib.h>

#include <cstdio>
#include <regex>
#include <utility>

#include "server/guarded_server.h"
#include "server/routes.h"

namespace corvanel::backend {
namespace {

// The user the pre-routing gate found in the bearer token of the request this thread serves,
// handed to the route's handler that runs next on the same thread.
thread_local std::string t_verified_user;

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

void send_reply(httplib::Response& response, const Reply& reply) {
  response.status = reply.status;
  for (const auto& [name, value] : reply.headers) response.set_header(name, value);
  response.set_content(reply.body, reply.content_type);
}

std::string Call::query(const char* name) const {
  return request.has_param(name) ? request.get_param_value(name) : std::string();
}

bool Call::has_query(const char* name) const {
  return request.has_param(name);
}

const std::string& Call::body() const {
  return body_text;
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

namespace {

// Runs a handler; an exception becomes a 500 whose cause goes to the service's log, not to the
// caller (error texts never hold a secret: they are built without tokens or keys).
void run_handler(Access access, const Handler& handler, Call& call, httplib::Response& response) {
  // Only the gate sets a user; a bearer route it did not admit is never served.
  if (access == Access::kBearer && call.user.empty()) {
    return send_reply(response, detail_reply(401, "Missing bearer token"));
  }
  try {
    send_reply(response, handler(call));
  } catch (const std::exception& error) {
    std::fprintf(stderr, "backend: %s %s failed: %s\n", call.request.method.c_str(),
                 call.request.path.c_str(), error.what());
    send_reply(response, detail_reply(500, "The service failed to handle the request"));
  }
}

Call call_for(const httplib::Request& request, Services& services) {
  Call call{request, std::exchange(t_verified_user, {}), {}, services, {}};
  for (std::size_t i = 1; i < request.matches.size(); ++i) {
    call.captures.push_back(request.matches[i].str());
  }
  return call;
}

// The answer to a request whose body stays unread closes the connection after it.
Reply closing(Reply reply) {
  reply.headers.emplace_back("Connection", "close");
  return reply;
}

}  // namespace

void Router::add(Method method, std::string pattern, Access access, Handler handler) {
  const std::string full = services_.settings.base_path + pattern;
  routes_.push_back({method, std::regex(full), access});
  if (method == Method::kGet) {
    server_.Get(full, [this, access, handler = std::move(handler)](const httplib::Request& request,
                                                                   httplib::Response& response) {
      Call call = call_for(request, services_);
      run_handler(access, handler, call, response);
    });
    return;
  }
  // Bodies are read here, after the gate has admitted the caller, and never beyond the limit
  // however they are framed.
  auto with_body = [this, access, handler = std::move(handler)](
                       const httplib::Request& request, httplib::Response& response,
                       const httplib::ContentReader& reader) {
    Call call = call_for(request, services_);
    auto body = read_body(reader, kMaxRequestBody);
    if (!body) {
      return send_reply(response, closing(detail_reply(body.error().status, body.error().detail)));
    }
    call.body_text = std::move(*body);
    run_handler(access, handler, call, response);
  };
  if (method == Method::kPost) {
    server_.Post(full, std::move(with_body));
  } else {
    server_.Delete(full, std::move(with_body));
  }
}

const Router::Route* Router::find(const httplib::Request& request) const {
  const std::string method = request.method == "HEAD" ? "GET" : request.method;
  for (const Route& route : routes_) {
    const std::string_view name = route.method == Method::kGet    ? "GET"
                                  : route.method == Method::kPost ? "POST"
                                                                  : "DELETE";
    if (name == method && std::regex_match(request.path, route.path)) return &route;
  }
  return nullptr;
}

bool Router::admit(const httplib::Request& request, httplib::Response& response) {
  t_verified_user.clear();
  auto refuse = [&](Reply reply) {
    send_reply(response, has_body(request) ? closing(std::move(reply)) : reply);
    return false;
  };
  const Route* route = find(request);
  if (route == nullptr) return refuse(detail_reply(404, "Not found"));
  try {
    if (route->access == Access::kBearer) {
      auto token = bearer_of(request);
      if (!token) return refuse(detail_reply(401, "Missing bearer token"));
      auto user = verifier_.verify(*token);
      if (!user) return refuse(detail_reply(401, "Invalid bearer token: " + user.error()));
      // The e-mail names the user's folders: an address that is missing or malformed names none.
      if (!is_valid_email(user->email)) {
        return refuse(
            detail_reply(403, "The token's e-mail claim is missing or not a well-formed address"));
      }
      t_verified_user = std::move(user->email);
    }
    if (auto framing = refuse_body_framing(request, kMaxRequestBody)) {
      t_verified_user.clear();
      return refuse(detail_reply(framing->status, framing->detail));
    }
    return true;
  } catch (const std::exception& error) {
    std::fprintf(stderr, "backend: admitting %s %s failed: %s\n", request.method.c_str(),
                 request.path.c_str(), error.what());
    return refuse(detail_reply(500, "The service failed to handle the request"));
  }
}

}  // namespace corvanel::backend
