#include <fcntl.h>
#include <httplib.h>
#include <unistd.h>

#include <cstdio>
#include <thread>

#include "server/design_tool.h"
#include "server/guarded_server.h"
#include "server/private_records.h"
#include "server/routes.h"
#include "server/server.h"

namespace corvanel::backend {
namespace {

TokenRules token_rules(const ServiceSettings& settings) {
  return {settings.issuer, settings.audience, settings.required_scope, settings.clock_leeway};
}

// Appends each signature to `path` (mode 0600), one a line; opened per signature so that a test
// may read the file at any time. O_APPEND keeps lines of concurrent requests whole.
std::function<void(const std::string&)> append_signatures_to(std::string path) {
  return [path = std::move(path)](const std::string& signature) {
    const std::string line = signature + "\n";
    const int fd = ::open(path.c_str(), O_WRONLY | O_CREAT | O_APPEND | O_CLOEXEC, 0600);
    const bool written =
        fd >= 0 && ::write(fd, line.data(), line.size()) == static_cast<ssize_t>(line.size());
    if (fd >= 0) ::close(fd);
    if (!written) std::fprintf(stderr, "corvanel-backend: cannot append to the issued-secrets file\n");
  };
}

}  // namespace

struct Service::Impl {
  explicit Impl(ServiceSettings s, SasKey key)
      : settings(std::move(s)),
        blobs(settings.blob_endpoint, key),
        design(settings),
        records(blobs, settings.private_container, settings.sealing_key),
        verifier(token_rules(settings), http_key_set_source(settings.jwks_url),
                 [] { return std::chrono::system_clock::now(); }),
        services{settings, blobs,          design,
                 records,  std::move(key), [] { return std::chrono::system_clock::now(); }},
        server(ReadLimits{.request_time = settings.request_read_time}),
        router(server, services, verifier) {}

  ServiceSettings settings;
  BlobStore blobs;
  DesignTool design;
  PrivateRecords records;
  TokenVerifier verifier;
  Services services;
  GuardedServer server;
  Router router;
  std::thread thread;
};

Service::Service(ServiceSettings settings) {
  auto key = make_sas_key(settings.storage_account, settings.storage_key);
  if (key && !settings.issued_secrets_file.empty()) {
    key->on_signed = append_signatures_to(settings.issued_secrets_file);
  }
  // settings_from_environment has checked the key; a bad one here still gives a service whose
  // storage calls fail instead of a crash.
  impl_ = std::make_unique<Impl>(std::move(settings), key ? std::move(*key) : SasKey{});
  impl_->server.set_payload_max_length(kMaxRequestBody);
  impl_->server.set_read_timeout(std::chrono::seconds(30));
  impl_->server.set_write_timeout(std::chrono::seconds(300));
  add_all_routes(impl_->router, impl_->services);
  impl_->server.set_pre_routing_handler(
      [this](const httplib::Request& request, httplib::Response& response) {
        // A request without Content-Length or Transfer-Encoding has no body (RFC 9112 6.3), but
        // this server library reads the body of a POST, PUT or DELETE until the peer closes. The
        // interface sends its comparison POST and its DELETEs that way, so say the length out.
        if (!request.has_header("Content-Length") && !request.has_header("Transfer-Encoding")) {
          // The server's own request object, handed here as const; it is not a const object.
          const_cast<httplib::Request&>(request).headers.emplace("Content-Length", "0");
        }
        // Nothing of the body is read before the caller is known and the body's framing allowed.
        note_headers_read(has_body(request));
        return impl_->router.admit(request, response) ? httplib::Server::HandlerResponse::Unhandled
                                                      : httplib::Server::HandlerResponse::Handled;
      });
  impl_->server.set_error_handler([](const httplib::Request&, httplib::Response& response) {
    // Unrouted paths and httplib's own refusals still answer JSON with a string detail.
    if (!response.body.empty()) return;
    const Reply reply =
        detail_reply(response.status, response.status == 404 ? "Not found" : "Request refused");
    response.set_content(reply.body, reply.content_type);
  });
}

Service::~Service() {
  stop();
}

namespace {

std::expected<void, std::string> ensure_containers(const Services& services) {
  for (std::string_view container : {std::string_view(services.settings.private_container),
                                     kDesignContainer, kCaptureContainer, kResultsContainer}) {
    if (auto made = services.blobs.ensure_container(container); !made) {
      return std::unexpected("blob storage is not usable: " + made.error().message);
    }
  }
  return {};
}

}  // namespace

std::expected<void, std::string> Service::prepare_storage() {
  return ensure_containers(impl_->services);
}

namespace {

// Binds `host`:`port` (0 picks a free port); the bound port.
std::expected<std::uint16_t, std::string> bind_server(GuardedServer& server,
                                                      const std::string& host, std::uint16_t port) {
  const int bound = server.bind_listening(host, port);
  if (bound <= 0) return std::unexpected("cannot listen on " + host + ":" + std::to_string(port));
  return static_cast<std::uint16_t>(bound);
}

}  // namespace

std::expected<std::uint16_t, std::string> Service::start(const std::string& host,
                                                         std::uint16_t port) {
  auto bound = bind_server(impl_->server, host, port);
  if (!bound) return bound;
  impl_->thread = std::thread([this] { impl_->server.listen_after_bind(); });
  return bound;
}

std::expected<void, std::string> Service::run(
    const std::string& host, std::uint16_t port,
    const std::function<void(std::uint16_t)>& on_listening) {
  auto bound = bind_server(impl_->server, host, port);
  if (!bound) return std::unexpected(bound.error());
  // The socket listens from the bind on: connections made from here on wait in its backlog.
  if (on_listening) on_listening(*bound);
  impl_->server.listen_after_bind();
  return {};
}

void Service::stop() {
  if (!impl_) return;
  impl_->server.stop();
  if (impl_->thread.joinable()) impl_->thread.join();
}

}  // namespace corvanel::backend
