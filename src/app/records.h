// The records that commands take and give. Included through app/app.h.
//
// Readers follow each record's key rule: CaptureParams camelCase only, AppConfig snake_case only,
// the six `args` records snake_case with the camelCase spelling accepted too (both spellings of one
// field is a duplicate). Every record is also accepted as an array of its values in field order.
// Writers keep the field order and write null for absent values.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "capture/capture.h"
#include "framework/framework.h"

// The capture records belong to the capture library; their readers and writers live here, in
// the records' own namespace so that the framework's reader finds them.
namespace corvanel::capture {
framework::ReadResult read_value(const Json& value, CaptureParams& out);
framework::ReadResult read_value(const Json& value, CaptureResult& out);
OrderedJson write_value(const CaptureParams& value);
OrderedJson write_value(const CaptureResult& value);
}  // namespace corvanel::capture

namespace corvanel::app {

using framework::Bytes;
using framework::ReadResult;

// The capture request (key `params`) and its answer.
using capture::CaptureParams;
using capture::CaptureResult;

struct UserInfo {
  std::optional<std::string> email;
  std::optional<std::string> name;
  std::optional<std::string> sub;
  std::optional<std::string> oid;
};

struct AuthUrlResponse {
  std::string url;
  std::string state;
};

// The configuration record kept in the secret store, key `config`.
struct AppConfig {
  std::optional<std::string> azure_client_id;
  std::optional<std::string> azure_authority;
  std::optional<std::string> backend_api_base_url;
  std::optional<std::string> backend_scope;
  std::optional<std::string> storage_account;
  std::optional<std::string> container_names;
};

struct UploadBytesArgs {
  std::string folder_url;
  std::string filename;
  std::string sas_token;
  Bytes data;
  std::optional<std::string> content_type;
};

struct ListBlobsDetailedArgs {
  std::string storage_account;
  std::string container_name;
  std::string sas_token;
  std::optional<std::string> list_url;
  std::optional<std::uint64_t> limit;
};

struct ListAzureContainersArgs {
  std::string storage_account;
  std::string sas_token;
};

struct FetchAzureBlobBytesArgs {
  std::string storage_account;
  std::string container_name;
  std::string blob_name;
  std::string sas_token;
};

struct FetchAzureBlobContentArgs {
  std::string storage_account;
  std::string container_name;
  std::string blob_name;
  std::string sas_token;
};

struct FetchAzureContainerFilesArgs {
  std::string storage_account;
  std::string container_name;
  std::string sas_token;
};

// copy_blob's arguments; the page sends them as the top-level keys storageAccount,
// sourceContainer, sourceBlob, destContainer, destBlob, sourceSasToken and destSasToken.
struct CopyBlobArgs {
  std::string storage_account;
  std::string source_container;
  std::string source_blob;
  std::string dest_container;
  std::string dest_blob;
  std::string source_sas_token;
  std::string dest_sas_token;
};

// One entry of a container listing as list_blobs_detailed gives it; keys in alphabetical order.
struct BlobListItem {
  std::string content_type;
  std::string etag;
  std::string last_modified;
  std::string name;
  std::uint64_t size = 0;
  std::string url;
};

// Readers, used by the argument reader (and by bodies that read a stored record).
ReadResult read_value(const Json& value, UserInfo& out);
ReadResult read_value(const Json& value, AuthUrlResponse& out);
ReadResult read_value(const Json& value, AppConfig& out);
ReadResult read_value(const Json& value, UploadBytesArgs& out);
ReadResult read_value(const Json& value, ListBlobsDetailedArgs& out);
ReadResult read_value(const Json& value, ListAzureContainersArgs& out);
ReadResult read_value(const Json& value, FetchAzureBlobBytesArgs& out);
ReadResult read_value(const Json& value, FetchAzureBlobContentArgs& out);
ReadResult read_value(const Json& value, FetchAzureContainerFilesArgs& out);
ReadResult read_value(const Json& value, CopyBlobArgs& out);
ReadResult read_value(const Json& value, BlobListItem& out);

// Writers, keys as the reader's primary spelling, in field order.
OrderedJson write_value(const UserInfo& value);
OrderedJson write_value(const AuthUrlResponse& value);
OrderedJson write_value(const AppConfig& value);
OrderedJson write_value(const UploadBytesArgs& value);
OrderedJson write_value(const ListBlobsDetailedArgs& value);
OrderedJson write_value(const ListAzureContainersArgs& value);
OrderedJson write_value(const FetchAzureBlobBytesArgs& value);
OrderedJson write_value(const FetchAzureBlobContentArgs& value);
OrderedJson write_value(const FetchAzureContainerFilesArgs& value);
OrderedJson write_value(const CopyBlobArgs& value);
OrderedJson write_value(const BlobListItem& value);

}  // namespace corvanel::app
