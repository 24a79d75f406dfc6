// The service's own records in its private container, which no user token covers: each user's
// design-tool connection (sealed with the service's key, since it holds the tool's tokens),
// pending OAuth states, and the design node trees of imported frames.
//
// The records live in blob storage, not in memory, so that every replica sees the same state.
// Thread-safety: any thread (BlobStore opens a connection per call).
#pragma once

#include <cstdint>
#include <expected>
#include <optional>
#include <string>
#include <string_view>

#include "server/blob_store.h"
#include "server/design_tool.h"

namespace corvanel::backend {

struct DesignConnection {
  DesignTokens tokens;
  std::string design_email;  // the design-tool account, shown when it lacks access to a file
};

class PrivateRecords {
 public:
  PrivateRecords(const BlobStore& blobs, std::string container, std::string sealing_key);

  // Absent when the user has not connected (or the record no longer opens with our key).
  std::expected<std::optional<DesignConnection>, BlobError> connection(
      std::string_view email) const;
  std::expected<void, BlobError> save_connection(std::string_view email,
                                                 const DesignConnection& connection) const;
  // Idempotent: dropping a connection that does not exist succeeds.
  std::expected<void, BlobError> drop_connection(std::string_view email) const;

  // Makes a random state bound to `email`, valid until `expires_at` (Unix seconds); first
  // removes the records of states that expired before `now`.
  std::expected<std::string, BlobError> new_state(std::string_view email, std::int64_t now,
                                                  std::int64_t expires_at) const;
  // The e-mail a state was made for, consuming it: a second use, an unknown or an expired state
  // gives nothing. Of two replicas racing on one state only one gets the e-mail.
  std::expected<std::optional<std::string>, BlobError> take_state(std::string_view state,
                                                                  std::int64_t now) const;

  const std::string& container() const { return container_; }

 private:
  void sweep_states(std::int64_t now) const;

  const BlobStore& blobs_;
  std::string container_;
  std::string sealing_key_;
};

// Where the node tree of the design frame stored as `expected_blob_name` (a name in
// "figma-extracts", e.g. "ada@example.com/Landing_1-2.png") lives in the private container:
// "design-nodes/ada@example.com/Landing_1-2.json".
std::string design_nodes_blob_name(std::string_view expected_blob_name);

}  // namespace corvanel::backend
