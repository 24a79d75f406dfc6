// Importing frames of a design file: which frames a link names, fetching their node trees and
// scale-1 renders from the design tool, and storing both for the user.
#pragma once

#include <expected>
#include <optional>
#include <string>
#include <string_view>

#include "server/private_records.h"
#include "server/routes.h"

namespace corvanel::backend {

struct DesignLink {
  std::string file_key;
  std::optional<std::string> node_id;  // "12:34"
};

// Reads a design file link such as https://<tool>/file/<key>/<name>?node-id=12-34 (also
// /design/<key>). The link only names the file: the service asks its configured design tool,
// never the host in the link.
std::expected<DesignLink, std::string> parse_design_link(std::string_view text);

// The extraction failure shape: {"error", "error_code", "detail"} with the same text.
Reply extract_error(int status, std::string_view code, std::string_view text);

// A safe blob stem for a frame: its name reduced to letters, digits, space, '-', '_' and '.',
// then "_" and the node id with ':' as '-'. Never empty, never only dots.
std::string frame_stem(std::string_view frame_name, std::string_view node_id);

// Fetches, renders and stores the frames `link` names; the reply of POST /extract_figma.
Reply import_frames(const Services& services, const std::string& email, DesignConnection connection,
                    const DesignLink& link);

}  // namespace corvanel::backend
