/*
 * Takes an update from the manifest check to the replaced executable. check stores each acceptable
 * offer under a numeric id, and download, install and download_and_install find it again by that
 * id. Both download paths go through fetch_verified, which hands on a staged file only after its
 * signatures and signed version match; commit then puts it in place and records the version. busy_
 * admits one download or install at a time, while mutex_ guards the offers, their staged files and
 * the installed version and is not held during a transfer.
 */
#include <fmt/format.h>

#include "updater/updater.h"
#include "url/url.h"

namespace corvanel::updater {
namespace {

// Offers kept for download and install; older ones are dropped first.
constexpr std::size_t kMaxOffers = 32;

// The parser gives IPv4 hosts in dotted decimal, so 127.x.y.z is four numbers after "127.".
bool loopback_host(const std::string& host) {
  if (host == "localhost" || host == "[::1]") return true;
  if (!host.starts_with("127.")) return false;
  int dots = 0;
  for (char c : host) {
    if (c == '.') {
      ++dots;
    } else if (c < '0' || c > '9') {
      return false;
    }
  }
  return dots == 3;
}

// The manifest's version is plain JSON, while the one in the comment is signed. Requiring both to
// be equal keeps an older signed package from being offered under a higher number. The texts must
// match exactly, so "1.2.0" and "v1.2.0" differ.
std::expected<void, std::string> check_trusted_version(const Signature& signature,
                                                       const std::string& version) {
  const auto signed_version = trusted_version(signature.trusted_comment);
  if (!signed_version || *signed_version != version) {
    return std::unexpected(
        fmt::format("The update's signed version ({}) does not match the offered version {}",
                    signed_version ? *signed_version : std::string("none"), version));
  }
  return {};
}

// Missing text is written as null, so the key is present in the result either way.
Json text_or_null(const std::optional<std::string>& text) {
  return text ? Json(*text) : Json(nullptr);
}

// Hands Progress events on in steps of at least `step` bytes.
class ProgressBatcher {
 public:
  ProgressBatcher(const ProgressFn& progress, std::size_t step)
      : progress_(progress), step_(step) {}
  void add(std::uint64_t bytes) {
    pending_ += bytes;
    // All pending bytes go out together, not a multiple of the step: with a step of 100, two
    // additions of 60 give one event of 120. What stays below the step waits for the final flush.
    if (pending_ >= step_) flush();
  }
  void flush() {
    if (pending_ == 0) return;
    if (progress_) progress_(Json{{"event", "Progress"}, {"data", {{"chunkLength", pending_}}}});
    pending_ = 0;
  }

 private:
  // Only a reference is kept, so the batcher must not outlive the caller's function.
  const ProgressFn& progress_;
  std::size_t step_;
  std::uint64_t pending_ = 0;
};

void emit_started(const ProgressFn& progress, std::optional<std::uint64_t> length) {
  if (!progress) return;
  Json data = Json::object();
  // With an unknown length the key is left out, and data stays an empty object.
  if (length) data["contentLength"] = *length;
  progress(Json{{"event", "Started"}, {"data", data}});
}

void emit_finished(const ProgressFn& progress) {
  if (progress) progress(Json{{"event", "Finished"}});
}

// Marks the one install running; a second one is refused while it holds.
class BusyGuard {
 public:
  explicit BusyGuard(std::atomic<bool>& busy) : busy_(busy) {
    bool expected = false;
    // Test and set are one atomic step, so of two calls arriving together only one gets the flag.
    held_ = busy_.compare_exchange_strong(expected, true);
  }
  ~BusyGuard() {
    // Only the holder clears the flag; otherwise a refused call would end the hold of the one
    // still running.
    if (held_) busy_.store(false);
  }
  bool held() const { return held_; }

 private:
  std::atomic<bool>& busy_;
  bool held_ = false;
};

constexpr std::string_view kBusy = "An update is already being installed";

}  // namespace

// Held by shared pointer, so an offer dropped from the map stays alive for a call already using
// it. Manifest and signature are not changed once it is stored; `staged` is, and only under
// mutex_.
struct Updater::Offer {
  Manifest manifest;
  Signature signature;
  std::unique_ptr<StagedFile> staged;  // set by download, taken by install
};

bool allowed_url(std::string_view text, bool allow_loopback_http) {
  const auto url = url::parse_url(text);
  // The checks use the parsed address, not the text, and one without a host is refused whatever
  // its scheme.
  if (!url || !url->host || url->host->empty()) return false;
  if (url->scheme == "https") return true;
  return allow_loopback_http && url->scheme == "http" && loopback_host(*url->host);
}

Updater::Updater(Settings settings, std::shared_ptr<Transport> transport, FileOps ops)
    : settings_(std::move(settings)), transport_(std::move(transport)), ops_(std::move(ops)) {
  if (!settings_.pubkey.empty()) {
    if (auto key = parse_public_key(settings_.pubkey)) {
      key_ = *key;
    } else {
      // A bad key does not stop construction; the message is kept and returned by check and
      // fetch_verified.
      key_error_ = key.error();
    }
  }
}

Updater::~Updater() = default;

bool Updater::enabled() const {
  // A key that is set but cannot be parsed still counts as enabled, so check reports the key's
  // error instead of a quiet null.
  return !settings_.endpoint.empty() && !settings_.pubkey.empty();
}

std::optional<std::string> Updater::installed_version() const {
  std::lock_guard lock(mutex_);
  return installed_version_;
}

// A null result means there is nothing to offer: updates are off, the server answered 204, or the
// version is not newer. Everything that goes wrong comes back as an error.
std::expected<Json, std::string> Updater::check() {
  if (!enabled()) return Json(nullptr);
  if (!key_) return std::unexpected(key_error_);
  if (!transport_) return std::unexpected(std::string("No HTTP client for updates"));
  if (!allowed_url(settings_.endpoint, settings_.allow_loopback_http)) {
    return std::unexpected(std::string("The update endpoint must be an https address"));
  }
  auto response = transport_->get(settings_.endpoint, settings_.manifest_limit,
                                  settings_.manifest_timeout, nullptr);
  if (!response) return std::unexpected(response.error());
  // This has to come before the range test, which 204 would pass, sending the response on to the
  // manifest parser.
  if (response->status == 204) return Json(nullptr);
  if (response->status < 200 || response->status > 299) {
    return std::unexpected(
        fmt::format("The update server answered with HTTP status {}", response->status));
  }
  auto manifest = parse_manifest(response->body);
  if (!manifest) return std::unexpected(manifest.error());
  auto newer = compare_versions(manifest->version, settings_.current_version);
  if (!newer) return std::unexpected(newer.error());
  // With 1.4.0 running, a manifest for 1.4.0 or 1.3.9 ends here and one for 1.5.0 goes on.
  if (*newer <= 0) return Json(nullptr);
  // The package address comes from the manifest and may name another host, so it is checked apart
  // from the endpoint.
  if (!allowed_url(manifest->url, settings_.allow_loopback_http)) {
    return std::unexpected(std::string("The update package address must be an https address"));
  }
  auto signature = parse_signature(manifest->signature);
  if (!signature) return std::unexpected(signature.error());
  // The trusted comment can be checked before any download: it is signed on its own.
  if (auto ok = verify_trusted_comment(*key_, *signature); !ok) return std::unexpected(ok.error());
  if (auto ok = check_trusted_version(*signature, manifest->version); !ok) {
    return std::unexpected(ok.error());
  }
  auto offer = std::make_shared<Offer>(Offer{std::move(*manifest), *signature, nullptr});
  Json result = Json::object();
  {
    std::lock_guard lock(mutex_);
    // Ids rise with each offer, so the lowest is the oldest: storing a 33rd offer pushes out the
    // first. A later call with that id gets the "No update with resource id" error.
    const std::uint64_t rid = next_rid_++;
    offers_[rid] = offer;
    while (offers_.size() > kMaxOffers) offers_.erase(offers_.begin());
    result["rid"] = rid;
  }
  const Manifest& m = offer->manifest;
  result["currentVersion"] = settings_.current_version;
  result["version"] = m.version;
  result["date"] = text_or_null(m.pub_date);
  result["body"] = text_or_null(m.notes);
  result["rawJson"] = m.raw;
  return result;
}

std::expected<std::shared_ptr<Updater::Offer>, std::string> Updater::offer(
    std::uint64_t rid) const {
  std::lock_guard lock(mutex_);
  auto it = offers_.find(rid);
  if (it == offers_.end())
    return std::unexpected(fmt::format("No update with resource id {}", rid));
  // Returns a share of the offer, so the lock can be released while the caller works with it.
  return it->second;
}

std::expected<std::unique_ptr<StagedFile>, std::string> Updater::fetch_verified(
    const Offer& offer, const ProgressFn& progress) {
  if (!key_) return std::unexpected(key_error_);
  if (!transport_) return std::unexpected(std::string("No HTTP client for updates"));
  // Staging comes before the transfer, so a directory that cannot be written is reported without
  // downloading anything. Each error return below destroys the staged file and with it the
  // temporary one on disk.
  auto staged = StagedFile::create(settings_.executable, ops_);
  if (!staged) return std::unexpected(staged.error());
  ProgressBatcher batcher(progress, settings_.progress_step);
  bool started = false;
  // The callback gets running totals, and this remembers the last one: totals of 1000 and then
  // 2500 add 1000 and 1500. A repeated total adds nothing.
  std::uint64_t reported = 0;
  auto fetched =
      transport_->get(offer.manifest.url, settings_.package_limit, settings_.package_timeout,
                      [&](std::uint64_t received, std::optional<std::uint64_t> total) {
                        // Started waits for the first byte or a known total, whichever comes
                        // first, and is sent once.
                        if (!started && (received > 0 || total)) {
                          started = true;
                          emit_started(progress, total);
                        }
                        if (received > reported) {
                          batcher.add(received - reported);
                          reported = received;
                        }
                      });
  if (!fetched) return std::unexpected(fetched.error());
  if (fetched->status < 200 || fetched->status > 299) {
    return std::unexpected(
        fmt::format("The update download failed with HTTP status {}", fetched->status));
  }
  // These lines cover a transport that reported little or nothing: Started is still sent, and the
  // bytes not yet reported are added from the body's size.
  if (!started) emit_started(progress, fetched->body.size());
  if (fetched->body.size() > reported) batcher.add(fetched->body.size() - reported);
  batcher.flush();
  // Finished marks the end of the transfer only; writing or verifying can still fail after it.
  emit_finished(progress);
  if (auto written = (*staged)->write(fetched->body); !written) {
    return std::unexpected(written.error());
  }
  // Nothing of the package is used before both signatures and the signed version check out.
  auto verified = verify(
      *key_, offer.signature,
      [&](const std::function<void(std::string_view)>& sink) { return (*staged)->read_all(sink); });
  if (!verified) return std::unexpected(verified.error());
  if (auto ok = check_trusted_version(offer.signature, offer.manifest.version); !ok) {
    return std::unexpected(ok.error());
  }
  return std::move(*staged);
}

std::expected<void, std::string> Updater::commit(const Offer& offer, StagedFile& staged) {
  if (auto ok = staged.commit(); !ok) return ok;
  // Taken only after the rename and the disk syncs, so a slow disk does not block other users of
  // mutex_.
  std::lock_guard lock(mutex_);
  installed_version_ = offer.manifest.version;
  return {};
}

std::expected<void, std::string> Updater::download(std::uint64_t rid, const ProgressFn& progress) {
  BusyGuard guard(busy_);
  if (!guard.held()) return std::unexpected(std::string(kBusy));
  auto found = offer(rid);
  if (!found) return std::unexpected(found.error());
  auto staged = fetch_verified(**found, progress);
  if (!staged) return std::unexpected(staged.error());
  // Storing a second download of the same offer replaces the earlier staged file, whose destructor
  // removes it from disk.
  std::lock_guard lock(mutex_);
  (*found)->staged = std::move(*staged);
  return {};
}

std::expected<void, std::string> Updater::install(std::uint64_t rid) {
  BusyGuard guard(busy_);
  if (!guard.held()) return std::unexpected(std::string(kBusy));
  auto found = offer(rid);
  if (!found) return std::unexpected(found.error());
  std::unique_ptr<StagedFile> staged;
  {
    std::lock_guard lock(mutex_);
    // Taking the file out of the offer makes it good for one attempt: if commit fails, the file is
    // removed when this call returns, and a new download is needed.
    staged = std::move((*found)->staged);
  }
  if (!staged) return std::unexpected(std::string("The update has not been downloaded"));
  return commit(**found, *staged);
}

std::expected<void, std::string> Updater::download_and_install(std::uint64_t rid,
                                                               const ProgressFn& progress) {
  BusyGuard guard(busy_);
  if (!guard.held()) return std::unexpected(std::string(kBusy));
  auto found = offer(rid);
  if (!found) return std::unexpected(found.error());
  // The page still sees Started and Finished, without a length or any Progress between them, and
  // the call succeeds.
  if (installed_version() == (*found)->manifest.version) {
    // Installed already by an earlier page whose restart never came: nothing to fetch again.
    emit_started(progress, std::nullopt);
    emit_finished(progress);
    return {};
  }
  auto staged = fetch_verified(**found, progress);
  if (!staged) return std::unexpected(staged.error());
  return commit(**found, **staged);
}

}  // namespace corvanel::updater
