// Signed self-update of the application executable, and the restart into it.
//
// The update server publishes a JSON manifest at the deployment's endpoint:
//   {"version": "0.2.0", "notes": "…", "pub_date": "…",
//    "platforms": {"linux-x86_64": {"url": "https://…/corvanel", "signature": "<base64
//    .minisig>"}}}
// The package is the executable itself. It is streamed into a staging file beside the running
// executable, its minisign signature is checked against the deployment's public key (Ed25519 over
// the file, or over its BLAKE2b-512 hash for the prehashed form, plus the signature over the
// trusted comment), and only then is it made executable and renamed over the running one. The
// trusted comment must carry "version:<v>" equal to the manifest's version, so an old signed
// package cannot be replayed under a newer version number.
//
// Nothing here reads globals: the endpoint, key, running version, executable path and the HTTP
// transport are handed in by the composition root. An empty endpoint or key turns updates off
// (check answers "no update" without a request).
#pragma once

#include <array>
#include <atomic>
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

#include <nlohmann/json.hpp>

namespace corvanel::updater {

using Json = nlohmann::json;

// ---- Versions -----------------------------------------------------------------------------------

// Semantic-version precedence of `a` against `b` (negative, zero, positive), an optional leading
// "v" allowed on either; build metadata is ignored. Fails for text that is not a version.
std::expected<int, std::string> compare_versions(std::string_view a, std::string_view b);

// ---- minisign -----------------------------------------------------------------------------------

struct PublicKey {
  std::array<std::uint8_t, 8> key_id{};
  std::array<std::uint8_t, 32> key{};
};

// The deployment setting: base64 of the whole public-key file ("untrusted comment: …" line, then
// the base64 of "Ed" + key id + key). The bare second line is accepted too.
std::expected<PublicKey, std::string> parse_public_key(std::string_view setting);

struct Signature {
  bool prehashed = false;  // "ED": the signature covers BLAKE2b-512 of the file
  std::array<std::uint8_t, 8> key_id{};
  std::array<std::uint8_t, 64> signature{};
  std::string trusted_comment;  // the text after "trusted comment: "
  std::array<std::uint8_t, 64> global_signature{};
};

// A .minisig file's text (LF or CRLF line ends).
std::expected<Signature, std::string> parse_signature(std::string_view text);

// Checks the key id, the signature of `content` and the signature of the trusted comment.
// `content` is read in pieces: it is called with a sink and must feed every byte of the signed
// file to it, in order, or fail.
using ContentReader =
    std::function<std::expected<void, std::string>(const std::function<void(std::string_view)>&)>;
std::expected<void, std::string> verify(const PublicKey& key, const Signature& signature,
                                        const ContentReader& content);
std::expected<void, std::string> verify_bytes(const PublicKey& key, const Signature& signature,
                                              std::string_view content);

// Checks the key id and the signature of the trusted comment alone (no file needed).
std::expected<void, std::string> verify_trusted_comment(const PublicKey& key,
                                                        const Signature& signature);

// The value of the "version:<v>" token of a trusted comment, if there is one.
std::optional<std::string> trusted_version(std::string_view trusted_comment);

// ---- Manifest -----------------------------------------------------------------------------------

inline constexpr std::string_view kPlatform = "linux-x86_64";

struct Manifest {
  std::string version;
  std::optional<std::string> notes;
  std::optional<std::string> pub_date;
  std::string url;
  std::string signature;  // the .minisig text, decoded from the manifest's base64
  Json raw;
};

std::expected<Manifest, std::string> parse_manifest(std::string_view json_text,
                                                    std::string_view platform = kPlatform);

// ---- Transport ----------------------------------------------------------------------------------

struct Response {
  long status = 0;
  std::string body;
};

// Bytes of a body received so far, and the announced total when the server gave one.
using TransferProgress =
    std::function<void(std::uint64_t received, std::optional<std::uint64_t> total)>;

// What the updater needs of an HTTP client: one GET and its whole answer. Implementations refuse
// bodies over `limit`, fail a body shorter than its Content-Length, give up after `timeout`, call
// `progress` (may be empty) as the body arrives, and never put a URL's query in an error text.
class Transport {
 public:
  virtual ~Transport() = default;
  virtual std::expected<Response, std::string> get(const std::string& url, std::size_t limit,
                                                   std::chrono::seconds timeout,
                                                   const TransferProgress& progress) = 0;
};

// ---- Install ------------------------------------------------------------------------------------

// The file operations of an install, replaceable so tests can make them fail.
struct FileOps {
  // Creates and opens a unique file from a mkstemp template (edited in place); -1 with errno.
  std::function<int(std::string& path_template)> make_staging;
  // rename(2); -1 with errno.
  std::function<int(const std::string& from, const std::string& to)> rename;
};
FileOps system_file_ops();

// A package streamed into a staging file beside `target`. Removed on destruction unless
// committed. One thread at a time.
class StagedFile {
 public:
  static std::expected<std::unique_ptr<StagedFile>, std::string> create(const std::string& target,
                                                                        const FileOps& ops);
  ~StagedFile();
  StagedFile(const StagedFile&) = delete;
  StagedFile& operator=(const StagedFile&) = delete;

  std::expected<void, std::string> write(std::string_view bytes);
  std::uint64_t size() const { return size_; }
  const std::string& path() const { return path_; }
  // Feeds the written bytes, from the start, to `sink`.
  std::expected<void, std::string> read_all(const std::function<void(std::string_view)>& sink);
  // Mode 0755, data on disk, then renamed over the target in one step.
  std::expected<void, std::string> commit();

 private:
  StagedFile(std::string path, std::string target, int fd, FileOps ops);
  std::string path_;
  std::string target_;
  int fd_ = -1;
  FileOps ops_;
  std::uint64_t size_ = 0;
  bool committed_ = false;
};

// ---- The updater --------------------------------------------------------------------------------

struct Settings {
  std::string endpoint;  // the manifest address; empty: updates off
  std::string pubkey;    // the public-key setting; empty: updates off
  std::string current_version;
  std::string executable;  // the file an install replaces (saved at start-up)
  // Plain http to loopback hosts (the local deployment only); otherwise https only.
  bool allow_loopback_http = false;
  std::size_t manifest_limit = 1u << 20;
  std::size_t package_limit = 512u << 20;
  std::size_t progress_step = 64u << 10;  // Progress events carry at least this much, but the last
  std::chrono::seconds manifest_timeout{30};
  std::chrono::seconds package_timeout{1800};
};

// Progress of a download, as the page's channel receives it: {"event": "Started", "data":
// {"contentLength"?: n}}, {"event": "Progress", "data": {"chunkLength": n}}, {"event": "Finished"}.
using ProgressFn = std::function<void(const Json& message)>;

// Thread-safe; every method may block on the network or the disk (call from a worker).
class Updater {
 public:
  Updater(Settings settings, std::shared_ptr<Transport> transport, FileOps ops = system_file_ops());
  ~Updater();

  bool enabled() const;

  // null when there is no newer version (or updates are off); otherwise {rid, currentVersion,
  // version, date, body, rawJson}. The rid names this offer in download and install.
  std::expected<Json, std::string> check();

  // Downloads and verifies the offer's package into a staging file (kept for install).
  std::expected<void, std::string> download(std::uint64_t rid, const ProgressFn& progress);
  // Installs what download staged for the offer.
  std::expected<void, std::string> install(std::uint64_t rid);
  std::expected<void, std::string> download_and_install(std::uint64_t rid,
                                                        const ProgressFn& progress);

  // The version installed by this process and waiting for a restart, if any.
  std::optional<std::string> installed_version() const;

 private:
  struct Offer;
  std::expected<std::shared_ptr<Offer>, std::string> offer(std::uint64_t rid) const;
  std::expected<std::unique_ptr<StagedFile>, std::string> fetch_verified(
      const Offer& offer, const ProgressFn& progress);
  std::expected<void, std::string> commit(const Offer& offer, StagedFile& staged);

  Settings settings_;
  std::shared_ptr<Transport> transport_;
  FileOps ops_;
  std::optional<PublicKey> key_;
  std::string key_error_;
  mutable std::mutex mutex_;
  std::map<std::uint64_t, std::shared_ptr<Offer>> offers_;
  std::uint64_t next_rid_ = 1;
  std::optional<std::string> installed_version_;
  std::atomic<bool> busy_{false};
};

// Whether `url` may be fetched: https, or plain http to a loopback host when allowed.
bool allowed_url(std::string_view url, bool allow_loopback_http);

// ---- Restart ------------------------------------------------------------------------------------

struct RestartTarget {
  std::string executable;  // the path saved at start-up
  std::string argv0;       // the only argument: a start-up URL must not be handed on again
};

// Replaces this process with `target`: releases the application's single-instance bus name so
// the new image becomes the primary instance, marks every descriptor above 2 close-on-exec and
// calls execv. Returns only on failure, with the reason. Main thread.
std::expected<void, std::string> restart_process(const RestartTarget& target);

// Runs restart_process on the main loop; `on_failure` gets the reason when it returns. Any
// thread.
void request_restart(RestartTarget target, std::function<void(std::string)> on_failure);

}  // namespace corvanel::updater
