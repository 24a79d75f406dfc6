// How the service's routes are written: each route file has one add_*_routes(Router&, Services&)
// that registers its handlers; routes.cpp calls them all. A handler receives the call (the
// request, the checked user, the path captures) and returns a Reply; the router turns a thrown
// exception into a 500 with a generic detail, so a handler never has to catch to stay alive.
//
// Thread-safety: handlers run on the HTTP server's pool, many at once; Services members are safe
// to share (BlobStore opens a connection per call, TokenVerifier locks).
#pragma once

#include <chrono>
#include <functional>
#include <regex>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "base/base.h"
#include "server/blob_store.h"
#include "server/server.h"
#include "server/token_check.h"

namespace httplib {
class Server;
struct Request;
struct Response;
}  // namespace httplib

namespace corvanel::backend {

inline constexpr std::string_view kJsonType = "application/json; charset=utf-8";

// Containers the interface reads and writes.
inline constexpr std::string_view kDesignContainer = "figma-extracts";
inline constexpr std::string_view kCaptureContainer = "web-extracts";
inline constexpr std::string_view kResultsContainer = "comparisons-done";

struct Reply {
  int status = 200;
  std::string body;
  std::string content_type = std::string(kJsonType);
  std::vector<std::pair<std::string, std::string>> headers;
};

Reply json_reply(int status, const OrderedJson& body);
// {"detail": detail}: every failure carries a string detail.
Reply detail_reply(int status, std::string_view detail);
// Writes `reply` into httplib's response.
void send_reply(httplib::Response& response, const Reply& reply);

// The most a request body may hold; the interface sends small JSON bodies.
inline constexpr std::size_t kMaxRequestBody = 1 << 20;

class DesignTool;
class PrivateRecords;

struct Services {
  const ServiceSettings& settings;
  const BlobStore& blobs;
  const DesignTool& design;
  const PrivateRecords& records;
  SasKey sas_key;
  std::function<std::chrono::system_clock::time_point()> now;
};

struct Call {
  const httplib::Request& request;
  std::string user;                   // the bearer token's e-mail; "" on public routes
  std::vector<std::string> captures;  // the route pattern's groups, percent-decoded
  Services& services;
  std::string body_text;  // the request body, read within the service's limit

  // A query parameter ("+" read as a space), or "" when absent.
  std::string query(const char* name) const;
  bool has_query(const char* name) const;
  const std::string& body() const;
};

enum class Access { kBearer, kPublic };
using Handler = std::function<Reply(const Call&)>;

class Router {
 public:
  Router(httplib::Server& server, Services& services, TokenVerifier& verifier);

  // Decides on a request whose headers have just been read, before any of its body is: a path
  // no route serves gets 404, a route that needs a bearer token 401 without a good one and 403
  // when the token's e-mail claim is missing or not a well-formed address; then a body whose
  // framing the service does not read (refuse_body_framing) is refused. Returns false with
  // `response` filled when the request is refused; on true the route's handler will see the
  // token's user. Call from the server's pre-routing handler, on the serving thread.
  bool admit(const httplib::Request& request, httplib::Response& response);

  // `pattern` is an ECMAScript regex of the path after the base path, e.g.
  // "/oauth/status/([^/]+)"; its groups become Call::captures.
  void get(std::string pattern, Access access, Handler handler);
  void post(std::string pattern, Access access, Handler handler);
  void del(std::string pattern, Access access, Handler handler);

 private:
  enum class Method { kGet, kPost, kDelete };
  void add(Method method, std::string pattern, Access access, Handler handler);

  struct Route {
    Method method;
    std::regex path;
    Access access;
  };
  const Route* find(const httplib::Request& request) const;
  std::vector<Route> routes_;

  httplib::Server& server_;
  Services& services_;
  TokenVerifier& verifier_;
};

// 403 unless `named` (an e-mail taken from the query, the path or the body) is the caller.
// Empty result when it matches.
std::optional<Reply> refuse_other_user(const Call& call, std::string_view named);

// The rule the interface applies to e-mails before it sends them, ≤ 254 characters.
bool is_valid_email(std::string_view email);

// A comparison's folder name as the service makes it or the interface's rename leaves it:
// letters (any script), digits, space and - _ . , ! @ ( ); never only dots, never a separator.
bool is_comparison_name(std::string_view name);

void add_storage_routes(Router& router, Services& services);
void add_design_routes(Router& router, Services& services);
void add_compare_routes(Router& router, Services& services);
// Every route file's add_*_routes, in one place.
void add_all_routes(Router& router, Services& services);

}  // namespace corvanel::backend
