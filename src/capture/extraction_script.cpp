/*
 * Presents script bytes linked into the program as a text view, taking the length from the stored
 * size, not a terminator.
 */
#include <cstddef>
#include <cstdint>

#include "capture/capture.h"

extern const std::uint8_t corvanel_extract_properties_script[];
extern const std::size_t corvanel_extract_properties_script_size;

namespace corvanel::capture {

std::string_view extract_properties_script() {
  return {reinterpret_cast<const char*>(corvanel_extract_properties_script),
          corvanel_extract_properties_script_size};
}

}  // namespace corvanel::capture
