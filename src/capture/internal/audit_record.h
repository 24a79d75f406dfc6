// The parts of an audit entry that do not touch the file, for tests with a fixed clock.
#pragma once

#include <chrono>
#include <optional>
#include <string>
#include <string_view>

#include "capture/capture.h"

namespace corvanel::capture {

inline constexpr std::string_view kAuditLogFileName = "enterprise_snapshot_audit.jsonl";

// The action as the log names it, e.g. "capture_initiated".
std::string_view audit_action_name(AuditAction action);

// RFC 3339 in UTC with "Z"; the fraction has 3, 6 or 9 digits, the fewest that are exact, and is
// left out when it is zero: 2025-11-12T09:30:05.123Z.
std::string audit_timestamp(std::chrono::system_clock::time_point time);

// `address` as the log keeps it: unchanged, unless it is a URL with a user name or password,
// which is then dropped (the URL is written in its parsed form).
std::string address_for_audit(std::string_view address);

// One log line, LF-terminated: compact JSON with the keys in the log's fixed order.
std::string audit_line(std::chrono::system_clock::time_point time, std::string_view user_id,
                       std::string_view url, AuditAction action, std::string_view engine,
                       const std::optional<std::string>& environment,
                       const std::optional<std::string>& message);

}  // namespace corvanel::capture
