// Internal: PNG decoding for the default window icon.
#pragma once

#include <cstdint>
#include <expected>
#include <span>
#include <string>

#include "config/config.h"

namespace corvanel::config {

// Decodes a PNG into 8-bit RGBA (an alpha channel is added when the image has none).
std::expected<Icon, std::string> decode_png_icon(std::span<const std::uint8_t> png);

}  // namespace corvanel::config
