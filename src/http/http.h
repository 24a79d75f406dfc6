// The one HTTP client of the application: every request that leaves the process (storage,
// identity, backend, telemetry, updates) goes through a Client.
//
// What it guarantees, whatever the caller asks for:
// - The request goes to `Request::url.href()`: the URL the caller parsed and checked with its rule
//   (validators::check_*), never a text re-read by another parser. Redirect targets are parsed by
//   url::parse_url too and sent as their href().
// - Only http and https, for redirects as well; at most 10 redirects. 301, 302 and 303 turn any
//   method but GET and HEAD into a GET without body, as browsers do; 307 and 308 repeat the
//   request. Authorization and Cookie headers are dropped when a redirect leaves the origin.
// - The only header added by the client is "Accept: */*" (unless the caller sets Accept), plus what
//   HTTP itself needs (Host, Content-Length). No User-Agent, no Accept-Encoding, never
//   "Expect: 100-continue".
// - A header name that is not an HTTP token, or a value with a byte outside tab and 0x20–0x7E (CR
//   and LF above all), is refused before anything is sent (ErrorKind::kRefused).
// - Error texts never hold the URL's query (it carries SAS tokens), header values or any part of a
//   response body.
// - TLS peers are always verified; Trust chooses against which roots.
//
// Ownership and threads: a Client is immutable after construction; send() may be called from any
// thread, concurrently, and blocks the calling thread until the exchange ends (with no time limit
// unless the Request sets one). Each send() uses its own connection ("a new client per call").
// Callbacks in the Request run on the calling thread, inside send().
#pragma once

#include <chrono>
#include <cstdint>
#include <expected>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "url/url.h"

namespace corvanel::http {

enum class Method { kGet, kHead, kPost, kPut, kPatch, kDelete, kOptions };

// "GET", "HEAD", ... Any thread.
std::string_view method_name(Method method);
// The method for an upper-case name as above; absent for anything else.
std::optional<Method> parse_method(std::string_view name);

struct Header {
  std::string name;
  std::string value;
  bool operator==(const Header&) const = default;
};

// Which certificate authorities a https peer must chain to.
enum class Trust {
  // The system's trust store (Debian's /etc/ssl/certs/ca-certificates.crt), so a root that an
  // administrator installs with update-ca-certificates is honoured.
  kSystem,
  // The public roots built into the executable (Debian's pristine Mozilla set, without local
  // additions); no CA file or directory of the system is read.
  kBuiltInRoots,
};

enum class Redirects {
  kFollow,     // http and https targets, at most 10
  kHttpsOnly,  // https targets only: a request that must not fall back to plain http
  kNone,       // the 3xx answer is the response
};

// Called while the response body arrives: bytes received so far and the announced total (absent
// when the server did not say). Return false to cancel the request (ErrorKind::kCancelled).
using ProgressCallback =
    std::function<bool(std::uint64_t received, std::optional<std::uint64_t> total)>;

struct Request {
  Method method = Method::kGet;
  url::Url url;
  // Sent in this order, names as given. An empty value is sent as an empty header line
  // ("Content-Type:"), not left out.
  std::vector<Header> headers;
  // Present: sent with Content-Length, also when empty (a bodiless PUT needs "Content-Length: 0").
  // Absent: no body. With a body and no Content-Type header, none is sent.
  std::optional<std::string> body;
  Trust trust = Trust::kSystem;
  Redirects redirects = Redirects::kFollow;
  // Zero: no limit. connect_timeout bounds each connection attempt, timeout the whole exchange.
  std::chrono::milliseconds connect_timeout{0};
  std::chrono::milliseconds timeout{0};
  // A longer body fails the request (ErrorKind::kTooLarge) instead of growing without bound.
  std::optional<std::uint64_t> max_body_bytes;
  ProgressCallback on_progress;
};

struct Response {
  int status = 0;
  // The standard reason phrase for `status` (RFC 9110 / IANA), "" for a code without one. The
  // server's own phrase is never used (HTTP/2 has none).
  std::string status_text;
  // The final response's header lines in the order received, names as the server wrote them.
  std::vector<Header> headers;
  std::string body;

  // The first / last value of a header, compared case-insensitively; absent when missing.
  std::optional<std::string_view> first_header(std::string_view name) const;
  std::optional<std::string_view> last_header(std::string_view name) const;
  bool success() const { return status >= 200 && status <= 299; }
  // The body as UTF-8 text, decoded as decode_text() says with this response's Content-Type.
  std::string text() const;
};

enum class ErrorKind {
  kRefused,    // refused before sending: a bad header, a scheme other than http(s)
  kTransport,  // no complete answer: name lookup, connection, TLS, redirects, time-out
  kBodyRead,   // the status and headers arrived but the body did not (cut, decoding)
  kCancelled,  // on_progress returned false
  kTooLarge,   // the body passed max_body_bytes
};

struct Error {
  ErrorKind kind = ErrorKind::kTransport;
  // A description for people, e.g. "Couldn't connect to server: Failed to connect to 127.0.0.1
  // port 9 after 0 ms: Connection refused"; never the query, a header value or body text.
  std::string message;
  // For kBodyRead, kCancelled and kTooLarge: the status and headers that did arrive.
  std::optional<Response> head;
};

class Client {
 public:
  virtual ~Client() = default;
  // Sends the request and reads the whole answer. Any HTTP status is a Response; only a failure
  // to get one (or a refusal before sending) is an Error. Any thread.
  virtual std::expected<Response, Error> send(const Request& request) const = 0;
};

struct ClientOptions {
  // Replaces the system store for Trust::kSystem (a PEM file). Empty: the system store.
  std::string system_ca_file;
  // Replaces the built-in roots for Trust::kBuiltInRoots (PEM text). Empty: the built-in set.
  std::string built_in_roots_pem;
};

// The libcurl client. Initialises libcurl once per process on first use (thread-safe).
std::unique_ptr<Client> make_client(ClientOptions options = {});

// "{code} {reason}" with the standard reason phrase, or `fallback` in its place for a code
// without one: status_line(404, "<unknown status code>") == "404 Not Found".
std::string status_line(int status, std::string_view fallback);
// The standard reason phrase, "" when the code has none.
std::string_view reason_phrase(int status);

// The PEM text of the built-in public roots.
std::string_view built_in_roots_pem();

// A body as UTF-8 text, by the Encoding Standard's decode: a UTF-8 or UTF-16 byte order mark
// decides (and is dropped); else the charset of `content_type` under the standard's labels
// ("latin1", "iso-8859-1" and "us-ascii" read as windows-1252); UTF-8 when there is none or the
// label is unknown. Bytes that do not decode become U+FFFD; never fails.
std::string decode_text(std::string_view body, std::string_view content_type);

// Checks one header as send() does; the refusal text on failure.
std::optional<std::string> check_header(const Header& header);

}  // namespace corvanel::http
