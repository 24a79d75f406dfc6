// Percent-encoding and -decoding with the encode sets of the URL Standard. Byte-wise: every byte
// of a multi-byte UTF-8 sequence is above 0x7E and so is encoded by every set, which makes
// byte-wise encoding the same as "UTF-8 percent-encode" of the code point.
#pragma once

#include <string>
#include <string_view>

#include "url/url.h"  // percent_decode

namespace corvanel::url::internal {

enum class EncodeSet {
  kC0Control,     // opaque paths and opaque hosts
  kFragment,      // C0 + space " < > `
  kQuery,         // C0 + space " # < >
  kSpecialQuery,  // query + '
  kPath,          // query + ? ` { }
  kUserinfo,      // path + / : ; = @ [ \ ] ^ |
};

bool in_encode_set(unsigned char byte, EncodeSet set);

// Appends `byte` to `out`, as %XX when the set holds it.
void append_encoded(std::string& out, unsigned char byte, EncodeSet set);

void append_encoded(std::string& out, std::string_view text, EncodeSet set);

}  // namespace corvanel::url::internal
