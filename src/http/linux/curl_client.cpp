// The libcurl client. libcurl only ever sees one hop at a time: redirects are followed here, so
// that every URL sent is the href() of a url::Url and the method and header rules on a redirect
// are ours rather than libcurl's (which would repeat a custom method such as PUT after a 303).
#include <curl/curl.h>
#include <fmt/format.h>

#include <algorithm>
#include <cctype>
#include <memory>
#include <mutex>
#include <string>
#include <utility>

#include "http/http.h"

namespace corvanel::http {
namespace {

// Counts redirects, not requests: send() issues the first request and follows up to ten redirects,
// so it fails when the eleventh response still names a target.
constexpr int kMaxRedirects = 10;

struct EasyDeleter {
  void operator()(CURL* handle) const { curl_easy_cleanup(handle); }
};
using EasyHandle = std::unique_ptr<CURL, EasyDeleter>;

struct SlistDeleter {
  void operator()(curl_slist* list) const { curl_slist_free_all(list); }
};
using Slist = std::unique_ptr<curl_slist, SlistDeleter>;

// curl_global_init must finish before a handle is made. With call_once, threads that arrive
// together wait for the one running it, and later calls return at once.
void init_curl_once() {
  static std::once_flag once;
  std::call_once(once, [] { curl_global_init(CURL_GLOBAL_DEFAULT); });
}

bool equals_ignoring_case(std::string_view a, std::string_view b) {
  // Ranges of different length compare unequal. The unsigned char parameters matter: std::tolower
  // has undefined behaviour for a negative char, which a byte above 0x7F can be.
  return std::ranges::equal(
      a, b, [](unsigned char x, unsigned char y) { return std::tolower(x) == std::tolower(y); });
}

std::string_view trim(std::string_view text) {
  constexpr std::string_view kSpace = " \t\r\n";
  const auto begin = text.find_first_not_of(kSpace);
  // Past this check the text holds at least one character that is not a space, so the search from
  // the end cannot fail. For " a\r\n" both searches give 1 and the result is the one character
  // "a".
  if (begin == std::string_view::npos) return {};
  const auto end = text.find_last_not_of(kSpace);
  return text.substr(begin, end - begin + 1);
}

// What one hop collects through libcurl's callbacks.
struct Exchange {
  // Points at the request given to send_one(), which sets it before the transfer starts; the body
  // and progress callbacks dereference it without a check.
  const Request* request = nullptr;
  Response response;
  // Holds back progress reports until it is set, and tells failure() whether there is a response
  // head to hand back with the error.
  bool head_complete = false;  // the final (non-1xx) header block has ended
  bool too_large = false;
  bool cancelled = false;
};

// Returns 0 for a line without a readable status; that is below 200, so on_header() does not take
// such a block for the final one.
int status_of_line(std::string_view line) {
  // "HTTP/1.1 200 OK" or "HTTP/2 200"
  const auto space = line.find(' ');
  if (space == std::string_view::npos) return 0;
  int status = 0;
  // Reads at most three digits after the space: in "HTTP/2 200" the space is at 6, so i runs from
  // 7 to 9 and status goes 2, 20, 200.
  for (std::size_t i = space + 1; i < line.size() && i < space + 4; ++i) {
    if (!std::isdigit(static_cast<unsigned char>(line[i]))) return 0;
    status = status * 10 + (line[i] - '0');
  }
  return status;
}

// libcurl calls this once per header line, with the line ending included and no terminating NUL,
// so the length has to come from size * count.
std::size_t on_header(char* data, std::size_t size, std::size_t count, void* user) {
  auto& exchange = *static_cast<Exchange*>(user);
  const std::string_view line(data, size * count);
  if (line.starts_with("HTTP/")) {
    exchange.response.status = status_of_line(line);
    // A status line starts a new block. After a "100 Continue" block the headers collected so far
    // belong to the interim response and must not mix with the final ones.
    exchange.response.headers.clear();
  } else if (trim(line).empty()) {
    // The empty line ends a block. For a 1xx status the real response is still to come, so the
    // flag stays false.
    if (exchange.response.status >= 200) exchange.head_complete = true;
  } else if (const auto colon = line.find(':'); colon != std::string_view::npos) {
    // Repeated names are kept as separate entries in the order received; the value loses its
    // surrounding spaces and its line ending.
    exchange.response.headers.push_back(
        {std::string(line.substr(0, colon)), std::string(trim(line.substr(colon + 1)))});
  }
  // Any other count would make libcurl abort the transfer, so lines that match no branch are
  // reported as consumed too.
  return size * count;
}

std::size_t on_body(char* data, std::size_t size, std::size_t count, void* user) {
  auto& exchange = *static_cast<Exchange*>(user);
  const std::size_t length = size * count;
  const auto& limit = exchange.request->max_body_bytes;
  // The limit itself is allowed: with a limit of 10 and 8 bytes held, a chunk of 2 is appended,
  // while a chunk of 4 would make 12 and is dropped whole.
  if (limit && exchange.response.body.size() + length > *limit) {
    exchange.too_large = true;
    // Returning less than the chunk's length makes libcurl end the transfer with a write error;
    // too_large lets failure() tell this apart from other errors.
    return 0;
  }
  exchange.response.body.append(data, length);
  return length;
}

int on_progress(void* user, curl_off_t total, curl_off_t now, curl_off_t, curl_off_t) {
  auto& exchange = *static_cast<Exchange*>(user);
  // libcurl also calls this while connecting and sending, when there is no response to report on;
  // zero means carry on.
  if (!exchange.head_complete) return 0;
  std::optional<std::uint64_t> announced;
  // libcurl passes 0 for an unknown size, so the callback then gets an empty optional rather than
  // a total of 0.
  if (total > 0) announced = static_cast<std::uint64_t>(total);
  if (exchange.request->on_progress(static_cast<std::uint64_t>(now), announced)) return 0;
  exchange.cancelled = true;
  // A nonzero result aborts the transfer; cancelled is set first so that failure() reports
  // kCancelled and not a transport error.
  return 1;
}

// Removes the URL's query (raw and decoded) and the longer header values from a description.
std::string scrub(std::string message, const Request& request) {
  std::vector<std::string> secrets;
  // An empty search text would match at every position and the replacement loop below would never
  // end, hence the test for an empty query.
  if (request.url.query && !request.url.query->empty()) {
    secrets.push_back(*request.url.query);
    // Both spellings are needed, because an error text may quote the query as sent or in decoded
    // form.
    secrets.push_back(url::percent_decode(*request.url.query));
  }
  for (const Header& header : request.headers) {
    if (header.value.size() >= 8) secrets.push_back(header.value);
  }
  for (const std::string& secret : secrets) {
    constexpr std::string_view kGap = "…";
    // The search resumes behind the inserted gap, so text that was just put in is not searched
    // again and the loop ends.
    for (auto at = message.find(secret); at != std::string::npos;
         at = message.find(secret, at + kGap.size())) {
      message.replace(at, secret.size(), kGap);
    }
  }
  return message;
}

std::string describe(CURLcode code, const char* buffer) {
  std::string text = curl_easy_strerror(code);
  const std::string_view detail = trim(buffer);
  // The buffer often holds the more specific text, but it may be empty or repeat the general one;
  // then only the general text is used.
  if (!detail.empty() && detail != text) text += fmt::format(": {}", detail);
  return text;
}

bool has_header(const Request& request, std::string_view name) {
  return std::ranges::any_of(request.headers,
                             [&](const Header& h) { return equals_ignoring_case(h.name, name); });
}

Slist header_list(const Request& request) {
  curl_slist* list = nullptr;
  auto append = [&list](const std::string& line) {
    // curl_slist_append copies the line, so temporaries may be passed. It returns null on failure
    // and leaves the old list intact, so the result must not overwrite list unchecked.
    curl_slist* grown = curl_slist_append(list, line.c_str());
    if (grown != nullptr) list = grown;
  };
  for (const Header& header : request.headers) {
    // "Name;" is libcurl's spelling of an empty header; "Name:" would remove it.
    append(header.value.empty() ? header.name + ";" : header.name + ": " + header.value);
  }
  // A name with nothing after the colon removes a header libcurl would add itself, here "Expect:
  // 100-continue".
  append("Expect:");
  // Without this, libcurl would label a body set through CURLOPT_POSTFIELDS as
  // application/x-www-form-urlencoded.
  if (request.body && !has_header(request, "Content-Type")) append("Content-Type:");
  return Slist(list);
}

void set_method(CURL* handle, const Request& request) {
  switch (request.method) {
    case Method::kGet:
      curl_easy_setopt(handle, CURLOPT_HTTPGET, 1L);
      break;
    case Method::kHead:
      curl_easy_setopt(handle, CURLOPT_NOBODY, 1L);
      break;
    case Method::kPost:
      curl_easy_setopt(handle, CURLOPT_POST, 1L);
      break;
    default:
      // libcurl copies string options, so the temporary string may end with this statement. The
      // option changes only the verb; a body is attached below.
      curl_easy_setopt(handle, CURLOPT_CUSTOMREQUEST,
                       std::string(method_name(request.method)).c_str());
  }
  // A POST without a body still needs the empty data: with no POSTFIELDS set, libcurl would ask
  // its read callback for the body, which by default reads standard input.
  if (request.method != Method::kHead && (request.body || request.method == Method::kPost)) {
    static const char kEmpty[] = "";
    const char* data = request.body ? request.body->data() : kEmpty;
    const std::size_t size = request.body ? request.body->size() : 0;
    // The explicit size lets a body contain NUL bytes; otherwise libcurl would measure it with
    // strlen.
    curl_easy_setopt(handle, CURLOPT_POSTFIELDSIZE_LARGE, static_cast<curl_off_t>(size));
    // This data is not copied, so the request's body must stay unchanged until curl_easy_perform
    // returns.
    curl_easy_setopt(handle, CURLOPT_POSTFIELDS, data);
  }
}

class CurlClient final : public Client {
 public:
  explicit CurlClient(ClientOptions options) : options_(std::move(options)) {
    // Fills in the bundled set once, so set_trust() can use the member without checking for an
    // empty value.
    if (options_.built_in_roots_pem.empty()) options_.built_in_roots_pem = built_in_roots_pem();
  }

  std::expected<Response, Error> send(const Request& request) const override {
    // Checking once before the first hop is enough, since redirect() removes headers but adds
    // none.
    for (const Header& header : request.headers) {
      if (auto refusal = check_header(header)) {
        return std::unexpected(Error{ErrorKind::kRefused, *refusal, std::nullopt});
      }
    }
    // Works on a copy that redirect() rewrites from hop to hop; the caller's request stays as it
    // was.
    Request hop = request;
    for (int redirects = 0;; ++redirects) {
      std::string next;
      auto response = send_one(hop, next);
      // A failed hop, a response without a target and, under kNone, the redirect response itself
      // go back to the caller as they are.
      if (!response || next.empty() || request.redirects == Redirects::kNone) return response;
      if (redirects == kMaxRedirects) {
        return std::unexpected(
            Error{ErrorKind::kTransport,
                  fmt::format("Too many redirects (more than {})", kMaxRedirects), std::nullopt});
      }
      auto refusal = redirect(hop, response->status, next);
      if (refusal) return std::unexpected(Error{ErrorKind::kTransport, *refusal, std::nullopt});
    }
  }

 private:
  // Turns `hop` into the request for the redirect target; a refusal text when it may not go.
  std::optional<std::string> redirect(Request& hop, int status, const std::string& target) const {
    auto parsed = url::parse_url(target);
    if (!parsed) return "Redirect to an invalid URL";
    // An https target is accepted in any mode that gets here; an http target needs kFollow. Other
    // schemes are refused.
    const bool allowed = parsed->scheme == "https" ||
                         (parsed->scheme == "http" && hop.redirects == Redirects::kFollow);
    if (!allowed) return fmt::format("Redirect to a {} URL refused", parsed->scheme);
    if (parsed->origin() != hop.url.origin()) {
      // The headers are erased from the hop itself, so they stay away for the rest of the chain,
      // even if a later redirect leads back to the first origin.
      std::erase_if(hop.headers, [](const Header& h) {
        return equals_ignoring_case(h.name, "Authorization") ||
               equals_ignoring_case(h.name, "Cookie");
      });
    }
    // send_one() reports targets only for 301, 302, 303, 307 and 308, so this means the first
    // three. A PUT answered with 303 becomes a GET without a body; after 307 it stays a PUT with
    // its body.
    if (status <= 303 && hop.method != Method::kGet && hop.method != Method::kHead) {
      hop.method = Method::kGet;
      hop.body.reset();
      // These headers describe the body that was just dropped and would be wrong on a GET without
      // one.
      std::erase_if(hop.headers, [](const Header& h) {
        return equals_ignoring_case(h.name, "Content-Type") ||
               equals_ignoring_case(h.name, "Content-Length") ||
               equals_ignoring_case(h.name, "Content-Encoding") ||
               equals_ignoring_case(h.name, "Transfer-Encoding");
      });
    }
    hop.url = std::move(*parsed);
    return std::nullopt;
  }

  void set_trust(CURL* handle, const Request& request) const {
    if (request.trust == Trust::kBuiltInRoots) {
      curl_blob blob{};
      blob.data = const_cast<char*>(options_.built_in_roots_pem.data());
      blob.len = options_.built_in_roots_pem.size();
      // libcurl keeps only a pointer to the PEM text, so options_ must stay alive and unchanged
      // during the transfer; the blob struct itself may be local.
      blob.flags = CURL_BLOB_NOCOPY;
      curl_easy_setopt(handle, CURLOPT_CAINFO_BLOB, &blob);
      // With a blob, libcurl's OpenSSL code skips the CA file but would still read a directory.
      curl_easy_setopt(handle, CURLOPT_CAINFO, nullptr);
      curl_easy_setopt(handle, CURLOPT_CAPATH, nullptr);
    } else if (!options_.system_ca_file.empty()) {
      curl_easy_setopt(handle, CURLOPT_CAINFO, options_.system_ca_file.c_str());
      curl_easy_setopt(handle, CURLOPT_CAPATH, nullptr);
    }
    curl_easy_setopt(handle, CURLOPT_SSL_VERIFYPEER, 1L);
    // The value 2 makes libcurl require that the certificate names the host; VERIFYPEER alone
    // checks just the chain.
    curl_easy_setopt(handle, CURLOPT_SSL_VERIFYHOST, 2L);
  }

  // One exchange without following redirects; `next` receives the redirect target, if any.
  std::expected<Response, Error> send_one(const Request& request, std::string& next) const {
    if (request.url.scheme != "http" && request.url.scheme != "https") {
      return std::unexpected(Error{ErrorKind::kRefused,
                                   fmt::format("Unsupported URL scheme: {}", request.url.scheme),
                                   std::nullopt});
    }
    // Must come before curl_easy_init, which would otherwise run the global initialisation itself.
    init_curl_once();
    EasyHandle handle(curl_easy_init());
    if (!handle)
      return std::unexpected(Error{ErrorKind::kTransport, "Out of memory", std::nullopt});
    CURL* h = handle.get();

    url::Url target = request.url;
    // A fragment is not part of what goes to a server. It is removed from a copy, so request.url
    // keeps it.
    target.fragment.reset();
    const std::string href = target.href();
    char error_buffer[CURL_ERROR_SIZE] = {};
    Exchange exchange;
    exchange.request = &request;
    Slist headers = header_list(request);

    curl_easy_setopt(h, CURLOPT_ERRORBUFFER, error_buffer);
    curl_easy_setopt(h, CURLOPT_URL, href.c_str());
    // Keeps libcurl from resolving "/../" and "/./" in the path, which would change the URL given
    // to it.
    curl_easy_setopt(h, CURLOPT_PATH_AS_IS, 1L);
    curl_easy_setopt(h, CURLOPT_PROTOCOLS_STR, "http,https");
    curl_easy_setopt(h, CURLOPT_FOLLOWLOCATION, 0L);
    // Stops libcurl from using signals for timeouts, which is unsuitable in a program with several
    // threads.
    curl_easy_setopt(h, CURLOPT_NOSIGNAL, 1L);
    curl_easy_setopt(h, CURLOPT_TCP_KEEPALIVE, 1L);
    // Both limits apply to one transfer, so each hop of a redirect chain starts with the full
    // time. For libcurl a zero here means its default connect timeout, and a zero in the next
    // option means no limit.
    curl_easy_setopt(h, CURLOPT_CONNECTTIMEOUT_MS,
                     static_cast<long>(request.connect_timeout.count()));
    curl_easy_setopt(h, CURLOPT_TIMEOUT_MS, static_cast<long>(request.timeout.count()));
    // libcurl stores the list's pointer without copying it, so headers has to outlive
    // curl_easy_perform.
    curl_easy_setopt(h, CURLOPT_HTTPHEADER, headers.get());
    curl_easy_setopt(h, CURLOPT_HEADERFUNCTION, on_header);
    curl_easy_setopt(h, CURLOPT_HEADERDATA, &exchange);
    curl_easy_setopt(h, CURLOPT_WRITEFUNCTION, on_body);
    curl_easy_setopt(h, CURLOPT_WRITEDATA, &exchange);
    if (request.on_progress) {
      // Progress calls are off by default; without this option the function set below would not
      // run.
      curl_easy_setopt(h, CURLOPT_NOPROGRESS, 0L);
      curl_easy_setopt(h, CURLOPT_XFERINFOFUNCTION, on_progress);
      curl_easy_setopt(h, CURLOPT_XFERINFODATA, &exchange);
    }
    set_method(h, request);
    set_trust(h, request);

    const CURLcode code = curl_easy_perform(h);
    if (code != CURLE_OK) return std::unexpected(failure(code, error_buffer, exchange, request));

    long status = 0;
    curl_easy_getinfo(h, CURLINFO_RESPONSE_CODE, &status);
    // On success libcurl's own status replaces the one parsed in on_header(); failure() has to
    // rely on the parsed one.
    exchange.response.status = static_cast<int>(status);
    exchange.response.status_text = std::string(reason_phrase(exchange.response.status));
    char* location = nullptr;
    const bool redirect_status =
        status == 301 || status == 302 || status == 303 || status == 307 || status == 308;
    // libcurl gives the target as an absolute URL, resolved against the current one, even though
    // it does not follow it. The string belongs to the handle, so it is copied into next before
    // the handle is freed.
    if (redirect_status && curl_easy_getinfo(h, CURLINFO_REDIRECT_URL, &location) == CURLE_OK &&
        location != nullptr) {
      next = location;
    }
    return std::move(exchange.response);
  }

  static Error failure(CURLcode code, const char* buffer, Exchange& exchange,
                       const Request& request) {
    std::optional<Response> head;
    // An error after the complete head still carries status and headers, but the partial body is
    // cleared so that it cannot pass for a whole one.
    if (exchange.head_complete) {
      exchange.response.status_text = std::string(reason_phrase(exchange.response.status));
      exchange.response.body.clear();
      head = std::move(exchange.response);
    }
    // The two flags are tested before the libcurl code, which would only say that a callback
    // stopped the transfer. Dereferencing the limit is valid because on_body() sets too_large only
    // when there is one.
    if (exchange.too_large) {
      return Error{ErrorKind::kTooLarge,
                   fmt::format("Response body larger than {} bytes", *request.max_body_bytes),
                   head};
    }
    if (exchange.cancelled) return Error{ErrorKind::kCancelled, "Request cancelled", head};
    // With a head the failure happened while reading the body; without one there was no usable
    // response.
    const ErrorKind kind = head ? ErrorKind::kBodyRead : ErrorKind::kTransport;
    return Error{kind, scrub(describe(code, buffer), request), head};
  }

  ClientOptions options_;
};

}  // namespace

std::unique_ptr<Client> make_client(ClientOptions options) {
  return std::make_unique<CurlClient>(std::move(options));
}

}  // namespace corvanel::http
