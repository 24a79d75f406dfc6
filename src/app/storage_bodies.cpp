// The bodies of the blob storage commands, over src/storage with the services the composition
// root hands in.
#include "app/app.h"
#include "storage/storage.h"

namespace corvanel::app {
namespace {

// The error side is plain text, so a failure from the storage layer can be returned as it is or
// with a prefix put in front.
template <class T>
using Result = std::expected<T, std::string>;

// All four parameters have the same type, so the compiler does not catch a swapped pair. Callers
// must keep the order account, container, blob, token. They are taken by value so that a command
// can move its own strings in.
storage::BlobRef blob_ref(std::string account, std::string container, std::string blob,
                          std::string token) {
  return {std::move(account), std::move(container), std::move(blob), std::move(token)};
}

// The initialisers name their fields, and C++ requires them in the order in which BlobListItem
// declares them, so reordering that struct breaks the build here. Taking the blob by value lets
// the caller give up its strings instead of copying them.
BlobListItem to_record(storage::ListedBlob blob) {
  return BlobListItem{.content_type = std::move(blob.content_type),
                      .etag = std::move(blob.etag),
                      .last_modified = std::move(blob.last_modified),
                      .name = std::move(blob.name),
                      .size = blob.size,
                      .url = std::move(blob.url)};
}

}  // namespace

// Assigns one closure to each storage member of `bodies`, replacing whatever the member held. No
// storage call happens here; the work starts when a closure is called.
void bind_storage_bodies(CommandBodies& bodies, std::shared_ptr<const storage::Services> services,
                         const AppDirs& dirs) {
  // Each closure that needs the services copies this pointer, so they stay alive as long as one
  // such closure does, even after the caller has dropped its own reference.
  const auto s = std::move(services);
  bodies.upload_blob_rest = [s](std::string account, std::string container, std::string blob,
                                Bytes data, std::string token,
                                std::optional<std::string> content_type) -> Result<std::string> {
    return storage::upload_blob_rest(
        *s, blob_ref(std::move(account), std::move(container), std::move(blob), std::move(token)),
        data, content_type);
  };
  // The request is filled by position: folder URL, file name, token, data, content type. A change
  // to the field order in the storage layer must be repeated here.
  bodies.upload_bytes_to_azure = [s](UploadBytesArgs args) -> Result<std::string> {
    return storage::upload_bytes_to_azure(
        *s, {std::move(args.folder_url), std::move(args.filename), std::move(args.sas_token),
             std::move(args.data), std::move(args.content_type)});
  };
  // `dirs` is captured by copy because the parameter is only a reference, and the closure can run
  // long after this function has returned.
  bodies.upload_screenshot_to_azure = [s, dirs](std::string path, std::string email,
                                                std::string account, std::string container,
                                                std::string token) -> Result<std::string> {
    // The folder is obtained on each call, not once at binding time, so a failure affects only
    // that call and a later one tries again. It must come before the upload, which takes the
    // folder as its last argument.
    auto folder = ensure_capture_folder(dirs);
    // The folder's error is reported under the screenshot prefix: an error "denied" reaches the
    // caller as "Failed to read screenshot file: denied", and no upload is attempted.
    if (!folder) return std::unexpected("Failed to read screenshot file: " + folder.error());
    return storage::upload_screenshot_to_azure(
        *s,
        {std::move(path), std::move(email), std::move(account), std::move(container),
         std::move(token)},
        *folder);
  };
  // A retired command stays bound, so a call gets a fixed explanatory error instead of reaching an
  // empty function. The unnamed parameters keep the signature, and with no services captured
  // nothing is sent.
  bodies.upload_blob_sdk = [](std::string, std::string, std::string, std::string, Bytes,
                              std::optional<std::string>) -> Result<Null> {
    return std::unexpected(std::string(storage::kUploadBlobSdkRetiredText));
  };
  // Retired in the same way as the SDK upload: whatever the arguments, the answer is the fixed
  // error text.
  bodies.list_blobs_with_sdk = [](std::string, std::string, std::string) -> Result<Null> {
    return std::unexpected(std::string(storage::kListBlobsWithSdkRetiredText));
  };

  bodies.download_blob_bytes = [s](std::string account, std::string container, std::string blob,
                                   std::string token) -> Result<Bytes> {
    return storage::download_blob_bytes(
        *s, blob_ref(std::move(account), std::move(container), std::move(blob), std::move(token)));
  };
  // Here the four parts arrive in one argument struct and under longer names; they are put into
  // the same order that blob_ref expects.
  bodies.fetch_azure_blob_bytes = [s](FetchAzureBlobBytesArgs args) -> Result<Bytes> {
    return storage::fetch_azure_blob_bytes(
        *s, blob_ref(std::move(args.storage_account), std::move(args.container_name),
                     std::move(args.blob_name), std::move(args.sas_token)));
  };
  bodies.fetch_azure_blob_content = [s](FetchAzureBlobContentArgs args) -> Result<std::string> {
    return storage::fetch_azure_blob_content(
        *s, blob_ref(std::move(args.storage_account), std::move(args.container_name),
                     std::move(args.blob_name), std::move(args.sas_token)));
  };
  // This command takes a complete URL, so no account, container or token is assembled here.
  bodies.fetch_blob = [s](std::string url) -> Result<std::string> {
    return storage::fetch_blob(*s, url);
  };

  bodies.list_blobs_detailed =
      [s](ListBlobsDetailedArgs args) -> Result<std::vector<BlobListItem>> {
    auto listed = storage::list_blobs_detailed(
        *s, {std::move(args.storage_account), std::move(args.container_name),
             std::move(args.sas_token), args.limit, std::move(args.list_url)});
    // A failed listing returns its own error text unchanged; no partial list is built.
    if (!listed) return std::unexpected(std::move(listed.error()));
    std::vector<BlobListItem> items;
    items.reserve(listed->size());
    // The records keep the order of the listing, and each blob is moved out, so `listed` must not
    // be read for its contents after this loop. An empty listing gives an empty vector, not an
    // error.
    for (auto& blob : *listed) items.push_back(to_record(std::move(blob)));
    return items;
  };
  bodies.fetch_azure_container_files = [s](FetchAzureContainerFilesArgs args) -> Result<Json> {
    return storage::fetch_azure_container_files(
        *s, {std::move(args.storage_account), std::move(args.container_name),
             std::move(args.sas_token)});
  };
  bodies.list_azure_containers = [s](ListAzureContainersArgs args) -> Result<Json> {
    return storage::list_azure_containers(*s, args.storage_account, args.sas_token);
  };

  // One storage account serves both sides of the copy. The order is source container and blob,
  // destination container and blob, then the source token before the destination token; exchanging
  // the two sides would reverse the copy.
  bodies.copy_blob = [s](CopyBlobArgs args) -> Result<std::string> {
    return storage::copy_blob(
        *s, {std::move(args.storage_account), std::move(args.source_container),
             std::move(args.source_blob), std::move(args.dest_container), std::move(args.dest_blob),
             std::move(args.source_sas_token), std::move(args.dest_sas_token)});
  };
  bodies.delete_blob = [s](std::string account, std::string container, std::string blob,
                           std::string token) -> Result<std::string> {
    return storage::delete_blob(
        *s, blob_ref(std::move(account), std::move(container), std::move(blob), std::move(token)));
  };

  // Container commands have no blob name, so they pass account, container and token as a braced
  // list instead of going through blob_ref.
  bodies.create_container = [s](std::string account, std::string container,
                                std::string token) -> Result<std::string> {
    return storage::create_container(*s,
                                     {std::move(account), std::move(container), std::move(token)});
  };
  bodies.delete_container = [s](std::string account, std::string container,
                                std::string token) -> Result<std::string> {
    return storage::delete_container(*s,
                                     {std::move(account), std::move(container), std::move(token)});
  };
  bodies.get_container_properties = [s](std::string account, std::string container,
                                        std::string token) -> Result<Json> {
    return storage::get_container_properties(
        *s, {std::move(account), std::move(container), std::move(token)});
  };
  bodies.get_blob_metadata = [s](std::string account, std::string container, std::string blob,
                                 std::string token) -> Result<Json> {
    return storage::get_blob_metadata(
        *s, blob_ref(std::move(account), std::move(container), std::move(blob), std::move(token)));
  };
}

}  // namespace corvanel::app
