// Requests from the pages to the backend service: the two request commands, the process-wide
// rate limit in front of them, and the BackendResponse text that every answer becomes.
//
// A request passes, in this order: the rate limit (one slot, "backend_api_request", shared by
// the JSON and the multipart command), the backend URL rule, the method and header checks, the
// send through the injected exchange, and the conversion of whatever status came back. A 2xx
// answer is the value; any other status is an error whose text is the very same BackendResponse
// JSON, so the page reads status and body from the rejection.
//
// Threads: RateLimitTracker is safe from any thread (one mutex, held only for one lookup and
// update). The command functions block for the whole exchange (up to the total time-out) and may
// run on several workers at once.
#pragma once

#include <chrono>
#include <cstdint>
#include <expected>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "settings/settings.h"
#include "url/url.h"

namespace corvanel::backend_api {

// ---- Rate limit ----

// The operation name both request commands pass.
inline constexpr std::string_view kBackendOperation = "backend_api_request";

// Minimum time between two accepted calls of `operation`: 20 ms for "file_operation", 50 ms for
// "backend_api_request", 100 ms for "token_operation" and for every other name.
std::uint64_t minimum_interval_ms(std::string_view operation);

// "Rate limited: <operation> - please wait <wait_ms>ms before retrying". The storage facade
// reads the number after "wait", so the shape is part of the contract.
std::string rate_limited_text(std::string_view operation, std::uint64_t wait_ms);

// The wall clock in whole milliseconds since the epoch; 0 for a clock set before 1970.
std::uint64_t wall_clock_ms();

// The time of the last accepted call per operation name. Refused calls leave it unchanged, so a
// refusal never pushes the window forward; entries are never removed. One tracker lives for the
// whole process (the composition root owns it); tests make their own.
class RateLimitTracker {
 public:
  // Nothing when the call is accepted (its time is stored), else the rate-limited text with the
  // milliseconds still to wait (1 up to the interval). `now_ms` is compared in unsigned 64-bit
  // arithmetic, so a clock that went backwards yields a huge elapsed time and passes.
  std::expected<void, std::string> rate_limit_check(std::string_view operation,
                                                    std::uint64_t now_ms);
  // The same against wall_clock_ms().
  std::expected<void, std::string> rate_limit_check(std::string_view operation);

 private:
  std::mutex mutex_;
  std::map<std::string, std::uint64_t, std::less<>> last_accepted_;
};

// ---- Responses ----

// One response as it came back: the final response's status and header lines (after any
// redirects, in arrival order, names as received) and the body bytes.
struct RawResponse {
  int status = 0;
  std::vector<std::pair<std::string, std::string>> headers;
  std::string body;
};

// The standard reason phrase of `status`, or "Unknown".
std::string reason_phrase(int status);

// The body as UTF-8 text, decoded with the charset that `content_type` names (UTF-8 when it names
// none or one that is not known); bytes that do not decode become U+FFFD.
std::string decode_body(std::string_view body, std::string_view content_type);

// The compact BackendResponse JSON {"body","headers","status","statusText"} (keys sorted at every
// level): the value for a 2xx status, the error for any other.
std::expected<std::string, std::string> backend_response(const RawResponse& response);

// ---- Multipart ----

// The part content type chosen by the file name's lower-case suffix (.png, .jpg/.jpeg, .gif,
// .webp, .svg), else "application/octet-stream".
std::string part_content_type(std::string_view filename);

struct FilePart {
  std::string name;
  std::string filename;
  std::string content_type;
  std::string_view content;
};

// A multipart/form-data body with the parts in the given order. Quotes, CR and LF in names and
// file names are written %22, %0D and %0A, as browsers encode form data, so a file name cannot
// add header lines to its part.
std::string encode_multipart(const std::vector<FilePart>& parts, std::string_view boundary);

// A fresh random boundary that occurs in none of `contents`.
std::string make_boundary(const std::vector<std::string_view>& contents);

// ---- Requests ----

// What the commands hand to the exchange. `url` is the URL that the rule checked; its href() is
// what goes out.
struct OutgoingRequest {
  std::string method;  // one of GET, POST, PUT, PATCH, DELETE
  url::Url url;
  std::vector<std::pair<std::string, std::string>> headers;
  std::optional<std::string> body;  // sent as it is, with any method
  std::chrono::milliseconds connect_timeout{60'000};
  std::chrono::milliseconds total_timeout{300'000};
};

// Why an exchange gave no response; `cause` never holds the URL's query nor a header value.
struct ExchangeError {
  enum class Step { kClient, kSend, kRead };
  Step step = Step::kSend;
  std::string cause;
};

// Sends one request with a new client (no connection kept between calls) and returns the final
// response. Supplied by the composition root over the HTTP client; tests hand in their own.
using Exchange =
    std::function<std::expected<RawResponse, ExchangeError>(const OutgoingRequest& request)>;

struct Dependencies {
  settings::UrlRules url_rules;
  std::shared_ptr<RateLimitTracker> tracker;  // one per process, shared by both commands
  Exchange exchange;
  std::function<std::uint64_t()> clock = wall_clock_ms;
  std::chrono::milliseconds connect_timeout{60'000};
  std::chrono::milliseconds total_timeout{300'000};
};

using Headers = std::map<std::string, std::string>;

// The JSON command. The headers go out as given (the command adds none of its own); a name that
// is not an HTTP token or a value holding CR, LF or NUL fails with "Network error: …" before
// anything is sent.
std::expected<std::string, std::string> backend_api_request(const Dependencies& deps,
                                                            const std::string& method,
                                                            const std::string& url,
                                                            const Headers& headers,
                                                            const std::optional<std::string>& body);

// The multipart command: a POST with the parts "expected" then "delivered"; caller headers named
// content-type (any case) are dropped for the form's own.
std::expected<std::string, std::string> backend_api_multipart_request(
    const Dependencies& deps, const std::string& url, const Headers& headers,
    const std::vector<std::uint8_t>& expected_image, const std::string& expected_filename,
    const std::vector<std::uint8_t>& delivered_image, const std::string& delivered_filename);

}  // namespace corvanel::backend_api
