/*
 * Uploads data as block blobs with one PUT each, from memory or from a screenshot file on disk.
 * Each command validates its names, builds a URL with the token as its query, has that URL
 * checked, and only then sends; a failed step returns its text and nothing goes out. The
 * screenshot command also confines the file it reads to the capture folder. Success messages are
 * put together from the names or folder URL rather than from the request URL, to which the token
 * was added.
 */
#include <fmt/format.h>

#include <cerrno>
#include <cstring>
#include <fstream>
#include <iterator>
#include <system_error>

#include "storage/internal/common.h"
#include "url/url.h"
#include "validators/validators.h"

namespace corvanel::storage {
namespace {

using internal::Texts;

// The body is copied into the request, so the caller's string need not outlive it.
http::Request upload_request(url::Url target, std::string content_type, const std::string& body) {
  auto request = internal::make_request(http::Method::kPut, std::move(target), true);
  request.headers.insert(request.headers.begin(), {"Content-Type", std::move(content_type)});
  // Relies on the insert above: begin() + 1 is valid because Content-Type is already there.
  // begin() is taken afresh since an insert may move the elements. The two headers end up first,
  // in this order, ahead of those from make_request.
  request.headers.insert(request.headers.begin() + 1, {"x-ms-blob-type", "BlockBlob"});
  request.body = body;
  return request;
}

// Judges by the end of the name, not by the content; a name with no listed ending, or none at all,
// counts as PNG.
std::string content_type_for(std::string_view name) {
  if (name.ends_with(".json")) return "application/json";
  if (name.ends_with(".svg")) return "image/svg+xml";
  if (name.ends_with(".jpg") || name.ends_with(".jpeg")) return "image/jpeg";
  return "image/png";
}

// The file's bytes, when it is a regular file inside `folder`.
std::expected<std::string, std::string> read_capture_file(const std::filesystem::path& path,
                                                          const std::filesystem::path& folder) {
  std::error_code error;
  // Resolves symbolic links and ".." first, so the folder test sees where the file really lies. It
  // fails for a path that does not exist, which ends the read here.
  const auto resolved = std::filesystem::canonical(path, error);
  if (error) return std::unexpected(error.message());
  // A purely textual comparison, which is why `folder` must already be canonical. With folder
  // "/cap", "/cap/a.png" gives "a.png" and passes, while "/cap2/a.png" gives "../cap2/a.png" and
  // is refused, though a plain prefix test would have let it through.
  const auto inside = resolved.lexically_relative(folder);
  if (folder.empty() || inside.empty() || *inside.begin() == ".." ||
      std::filesystem::path(inside).is_absolute()) {
    return std::unexpected("the file is not inside the capture folder");
  }
  // Also catches the folder itself, whose relative path is "." and so passes the test above.
  if (!std::filesystem::is_regular_file(resolved, error)) {
    return std::unexpected("not a regular file");
  }
  std::ifstream in(resolved, std::ios::binary);
  if (!in) return std::unexpected(std::strerror(errno));
  std::string bytes((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
  if (in.bad()) return std::unexpected(std::strerror(errno));
  return bytes;
}

// The last path component as UTF-8 text; absent when there is none or it is not valid UTF-8.
std::optional<std::string> last_component(const std::string& path) {
  // A path ending in a slash has an empty filename and yields nothing.
  const std::string name = std::filesystem::path(path).filename().string();
  if (name.empty() || name == "." || name == "..") return std::nullopt;
  if (url::to_valid_utf8(name) != name) return std::nullopt;
  return name;
}

}  // namespace

TextResult upload_blob_rest(const Services& services, const BlobRef& blob, const Bytes& data,
                            const std::optional<std::string>& content_type) {
  // Checks the raw name before blob_url applies its own name rule, so this refusal is the one
  // reported when both apply.
  if (auto refusal = validators::validate_safe_path(blob.blob_name)) {
    return std::unexpected(*refusal);
  }
  auto target = blob_url(services, internal::with_stripped_token(blob));
  if (!target) return std::unexpected(target.error());
  // The request body is a string, so the bytes are copied; zero bytes survive because the length
  // comes from the iterators.
  const std::string body(data.begin(), data.end());
  const auto request =
      upload_request(std::move(*target), content_type.value_or("application/octet-stream"), body);
  auto response = internal::exchange(
      services, request, Texts{"Network error: {}", "HTTP {}: Failed to upload blob - {}"});
  if (!response) return std::unexpected(response.error());
  return fmt::format("Successfully uploaded blob: {}", blob.blob_name);
}

TextResult upload_bytes_to_azure(const Services& services, const UploadBytesRequest& request) {
  // Only the verdict is used: the joined URL below is built from the caller's text, not from the
  // parsed Url.
  auto folder = internal::checked_url(services, request.folder_url);
  if (!folder) return std::unexpected(folder.error());
  // The folder's path is joined with the file name as text, so it must mean what it says too.
  if (internal::has_backslash_or_control(request.folder_url)) {
    return std::unexpected(std::string(kControlOrBackslashText));
  }
  if (auto refusal = validators::validate_filename(request.filename)) {
    return std::unexpected(*refusal);
  }
  const std::string token = internal::strip_one_question_mark(request.sas_token);
  // The joined text is a new URL, so it goes through the rule again, and it is this second result
  // that is sent. Escaping keeps a "#" or "?" in the file name from cutting the path short before
  // the token.
  auto target = internal::checked_url(
      services, request.folder_url + "/" + internal::escape_name(request.filename) + "?" + token);
  if (!target) return std::unexpected(target.error());
  const std::string body(request.data.begin(), request.data.end());
  const auto put = upload_request(std::move(*target),
                                  request.content_type.value_or("application/octet-stream"), body);
  auto response = internal::exchange(
      services, put, Texts{"Network error: {}", "HTTP {}: Failed to upload bytes - {}"});
  if (!response) return std::unexpected(response.error());
  return fmt::format("Successfully uploaded to: {}/{}", request.folder_url, request.filename);
}

// The checks on container, user folder and path text all come before the disk is touched, so a bad
// destination is reported without reading the file. The user folder is one more piece of the blob
// name, hence the blob name rule for it.
TextResult upload_screenshot_to_azure(const Services& services, const ScreenshotUpload& upload,
                                      const std::filesystem::path& capture_folder) {
  auto container =
      internal::container_base(services, upload.storage_account, upload.container_name);
  if (!container) return std::unexpected(container.error());
  if (auto refusal = internal::check_blob_name(upload.user_email)) {
    return std::unexpected(*refusal);
  }
  const std::string folder_url = *container + "/" + internal::escape_name(upload.user_email);
  // Tests the folder URL without the token; the full URL is checked once more below, after name
  // and token are added.
  if (auto refusal = validators::validate_azure_url(folder_url, services.rules)) {
    return std::unexpected(*refusal);
  }
  if (auto refusal = validators::validate_safe_path(upload.screenshot_path)) {
    return std::unexpected(*refusal);
  }
  auto bytes = read_capture_file(upload.screenshot_path, capture_folder);
  if (!bytes) return std::unexpected("Failed to read screenshot file: " + bytes.error());
  // The name comes from the path as given, not from the resolved file: for a symbolic link the
  // bytes are the target's and the blob gets the link's name.
  const auto name = last_component(upload.screenshot_path);
  if (!name) return std::unexpected("Failed to extract filename from path");
  if (auto refusal = validators::validate_filename(*name)) return std::unexpected(*refusal);
  const std::string token = internal::strip_one_question_mark(upload.sas_token);
  auto target = internal::checked_url(services, folder_url + "/" + *name + "?" + token);
  if (!target) return std::unexpected(target.error());
  // The type follows from the same name the blob gets, so the stored name and its Content-Type
  // agree.
  const auto put = upload_request(std::move(*target), content_type_for(*name), *bytes);
  auto response = internal::exchange(
      services, put, Texts{"Network error: {}", "HTTP {}: Failed to upload screenshot - {}"});
  if (!response) return std::unexpected(response.error());
  return fmt::format("Successfully uploaded screenshot to: {}/{}", folder_url, *name);
}

}  // namespace corvanel::storage
