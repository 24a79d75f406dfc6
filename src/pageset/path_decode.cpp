/*
 * Decodes escapes first, since the decoded bytes may be invalid UTF-8.
 */
#include "pageset/pageset.h"
#include "url/url.h"

namespace corvanel::pageset {

std::string decode_path(std::string_view raw_path) {
  return url::to_valid_utf8(url::percent_decode(raw_path));
}

}  // namespace corvanel::pageset
