/*
 * Maps the command records to and from JSON through constant field tables, each row tying a struct
 * member to its key. CORVANEL_RECORD_IO turns a table into a read_value and write_value pair that
 * hands it to the framework's read_record and write_record. Because both directions use the same
 * table, a changed key or row order affects reading and writing together. Row order also fixes the
 * meaning of a record sent as an array, so rows cannot be reordered freely.
 */
#include "app/records.h"

#include <array>

namespace corvanel::app {
namespace {

using framework::field;
using framework::read_record;
using framework::write_record;

// All members are optional and absent ones are written as null: with only sub set to "a1", the
// result is {"email":null,"name":null,"sub":"a1","oid":null}.
constexpr std::array kUserInfo{
    field<&UserInfo::email>("email"),
    field<&UserInfo::name>("name"),
    field<&UserInfo::sub>("sub"),
    field<&UserInfo::oid>("oid"),
};

// Both members are plain strings, so swapping the rows would still compile but exchange the two
// values in the array form.
constexpr std::array kAuthUrlResponse{
    field<&AuthUrlResponse::url>("url"),
    field<&AuthUrlResponse::state>("state"),
};

// snake_case only.
constexpr std::array kAppConfig{
    field<&AppConfig::azure_client_id>("azure_client_id"),
    field<&AppConfig::azure_authority>("azure_authority"),
    field<&AppConfig::backend_api_base_url>("backend_api_base_url"),
    field<&AppConfig::backend_scope>("backend_scope"),
    field<&AppConfig::storage_account>("storage_account"),
    field<&AppConfig::container_names>("container_names"),
};

// The `args` records: snake_case, with the camelCase spelling accepted too.
constexpr std::array kUploadBytesArgs{
    field<&UploadBytesArgs::folder_url>("folder_url", "folderUrl"),
    field<&UploadBytesArgs::filename>("filename"),
    field<&UploadBytesArgs::sas_token>("sas_token", "sasToken"),
    field<&UploadBytesArgs::data>("data"),
    field<&UploadBytesArgs::content_type>("content_type", "contentType"),
};

// In the array form limit is the fifth value, after list_url. It has one spelling because a single
// word reads the same in both key styles.
constexpr std::array kListBlobsDetailedArgs{
    field<&ListBlobsDetailedArgs::storage_account>("storage_account", "storageAccount"),
    field<&ListBlobsDetailedArgs::container_name>("container_name", "containerName"),
    field<&ListBlobsDetailedArgs::sas_token>("sas_token", "sasToken"),
    field<&ListBlobsDetailedArgs::list_url>("list_url", "listUrl"),
    field<&ListBlobsDetailedArgs::limit>("limit"),
};

// The first spelling is the one written: a record read from storageAccount is written back as
// storage_account.
constexpr std::array kListAzureContainersArgs{
    field<&ListAzureContainersArgs::storage_account>("storage_account", "storageAccount"),
    field<&ListAzureContainersArgs::sas_token>("sas_token", "sasToken"),
};

// As an array, ["acct","box","a.txt","t"] gives account "acct", container "box", blob "a.txt" and
// token "t".
constexpr std::array kFetchAzureBlobBytesArgs{
    field<&FetchAzureBlobBytesArgs::storage_account>("storage_account", "storageAccount"),
    field<&FetchAzureBlobBytesArgs::container_name>("container_name", "containerName"),
    field<&FetchAzureBlobBytesArgs::blob_name>("blob_name", "blobName"),
    field<&FetchAzureBlobBytesArgs::sas_token>("sas_token", "sasToken"),
};

// Same keys and order as the table above, but the rows hold pointers to members of another struct,
// so a key added to one table does not appear in the other.
constexpr std::array kFetchAzureBlobContentArgs{
    field<&FetchAzureBlobContentArgs::storage_account>("storage_account", "storageAccount"),
    field<&FetchAzureBlobContentArgs::container_name>("container_name", "containerName"),
    field<&FetchAzureBlobContentArgs::blob_name>("blob_name", "blobName"),
    field<&FetchAzureBlobContentArgs::sas_token>("sas_token", "sasToken"),
};

// Without a blob name, the token is the third array value here, not the fourth as in the two
// tables above.
constexpr std::array kFetchAzureContainerFilesArgs{
    field<&FetchAzureContainerFilesArgs::storage_account>("storage_account", "storageAccount"),
    field<&FetchAzureContainerFilesArgs::container_name>("container_name", "containerName"),
    field<&FetchAzureContainerFilesArgs::sas_token>("sas_token", "sasToken"),
};

// The page's own keys, written as it sends them.
constexpr std::array kCopyBlobArgs{
    field<&CopyBlobArgs::storage_account>("storageAccount"),
    field<&CopyBlobArgs::source_container>("sourceContainer"),
    field<&CopyBlobArgs::source_blob>("sourceBlob"),
    field<&CopyBlobArgs::dest_container>("destContainer"),
    field<&CopyBlobArgs::dest_blob>("destBlob"),
    field<&CopyBlobArgs::source_sas_token>("sourceSasToken"),
    field<&CopyBlobArgs::dest_sas_token>("destSasToken"),
};

// Rows follow the alphabetical order of the JSON keys, so a new key goes in its sorted place, not
// at the end.
constexpr std::array kBlobListItem{
    field<&BlobListItem::content_type>("contentType"),
    field<&BlobListItem::etag>("etag"),
    field<&BlobListItem::last_modified>("lastModified"),
    field<&BlobListItem::name>("name"),
    field<&BlobListItem::size>("size"),
    field<&BlobListItem::url>("url"),
};

}  // namespace

// One reader and one writer per record, each from the record's field table.
#define CORVANEL_RECORD_IO(Type, fields)                \
  ReadResult read_value(const Json& value, Type& out) { \
    return read_record(value, out, #Type, fields);      \
  }                                                     \
  OrderedJson write_value(const Type& value) {          \
    return write_record(value, fields);                 \
  }

// The type is given unqualified because the macro also passes its spelling to read_record as text.
// A record declared in the header but missing from this list fails only at link time, where its
// reader or writer is used.
CORVANEL_RECORD_IO(UserInfo, kUserInfo)
CORVANEL_RECORD_IO(AuthUrlResponse, kAuthUrlResponse)
CORVANEL_RECORD_IO(AppConfig, kAppConfig)
CORVANEL_RECORD_IO(UploadBytesArgs, kUploadBytesArgs)
CORVANEL_RECORD_IO(ListBlobsDetailedArgs, kListBlobsDetailedArgs)
CORVANEL_RECORD_IO(ListAzureContainersArgs, kListAzureContainersArgs)
CORVANEL_RECORD_IO(FetchAzureBlobBytesArgs, kFetchAzureBlobBytesArgs)
CORVANEL_RECORD_IO(FetchAzureBlobContentArgs, kFetchAzureBlobContentArgs)
CORVANEL_RECORD_IO(FetchAzureContainerFilesArgs, kFetchAzureContainerFilesArgs)
CORVANEL_RECORD_IO(CopyBlobArgs, kCopyBlobArgs)
CORVANEL_RECORD_IO(BlobListItem, kBlobListItem)

}  // namespace corvanel::app

namespace corvanel::capture {
namespace {

using framework::field;
using framework::read_record;
using framework::ReadResult;
using framework::write_record;

// camelCase only: a snake_case key such as user_email is an unknown key and ignored.
constexpr std::array kCaptureParams{
    field<&CaptureParams::url>("url"),
    field<&CaptureParams::user_email>("userEmail"),
    field<&CaptureParams::width>("width"),
    field<&CaptureParams::length>("length"),
    field<&CaptureParams::skip_login>("skipLogin"),
};

// Keys here are snake_case, unlike the camelCase request table above, and each has a single
// spelling.
constexpr std::array kCaptureResult{
    field<&CaptureResult::success>("success"),
    field<&CaptureResult::snapshot_path>("snapshot_path"),
    field<&CaptureResult::properties_path>("properties_path"),
    field<&CaptureResult::url>("url"),
    field<&CaptureResult::required_auth>("required_auth"),
    field<&CaptureResult::error>("error"),
};

}  // namespace

// These must expand inside corvanel::capture, since argument-dependent lookup searches the
// namespace where a type is declared, and the using declarations in app do not move it. The macro
// names read_record, write_record and ReadResult unqualified, hence the using lines repeated
// above.
CORVANEL_RECORD_IO(CaptureParams, kCaptureParams)
CORVANEL_RECORD_IO(CaptureResult, kCaptureResult)

}  // namespace corvanel::capture

#undef CORVANEL_RECORD_IO
