/*
 * Turns the host text of a URL into its serialised form, or into nothing when the text is invalid.
 * parse_host chooses the route: bracketed text goes to the IPv6 parser, opaque hosts are checked
 * and percent-encoded, and the rest is percent-decoded, mapped to ASCII and, if its last label
 * looks numeric, read as IPv4. The mapping either lower-cases in place or goes through one shared
 * ICU instance. Forbidden bytes in a domain are looked for after decoding and mapping, since both
 * steps can produce them.
 */
#include "url/internal/host.h"

#include <memory>

#include <unicode/uidna.h>
#include <unicode/utf16.h>
#include <unicode/utf8.h>

#include "url/internal/ip_address.h"
#include "url/internal/percent.h"

namespace corvanel::url::internal {
namespace {

bool is_forbidden_host_byte(unsigned char b) {
  switch (b) {
    case 0x00:
    case '\t':
    case '\n':
    case '\r':
    case ' ':
    case '#':
    case '/':
    case ':':
    case '<':
    case '>':
    case '?':
    case '@':
    case '[':
    case '\\':
    case ']':
    case '^':
    case '|':
      return true;
    default:
      return false;
  }
}

// '%' is refused here but not in opaque hosts: a domain has already been decoded once, so "%2541"
// arrives as "%41" and fails instead of being decoded twice.
bool is_forbidden_domain_byte(unsigned char b) {
  return is_forbidden_host_byte(b) || b <= 0x1F || b == '%' || b == 0x7F;
}

char ascii_lower(char c) {
  return c >= 'A' && c <= 'Z' ? static_cast<char>(c + 32) : c;
}

// ASCII domains without an "xn--" label map to their lower-case form under UTS #46 with these
// options, so ICU is only needed for the others.
bool needs_idna(std::string_view domain) {
  for (unsigned char b : domain) {
    if (b > 0x7F) return true;
  }
  // The bound includes size() because a trailing dot leaves start there, where substr still gives
  // an empty label.
  std::size_t start = 0;
  while (start <= domain.size()) {
    const std::string_view label = domain.substr(start, 4);
    if (label.size() == 4 && ascii_lower(label[0]) == 'x' && ascii_lower(label[1]) == 'n' &&
        label[2] == '-' && label[3] == '-') {
      return true;
    }
    const std::size_t dot = domain.find('.', start);
    if (dot == std::string_view::npos) break;
    start = dot + 1;
  }
  return false;
}

struct UidnaCloser {
  void operator()(UIDNA* idna) const { uidna_close(idna); }
};

// One immutable UTS #46 instance; ICU allows concurrent use of a const UIDNA.
const UIDNA* uts46() {
  // Built on first use. If ICU fails to open, the null is kept for the life of the process and
  // names that need ICU are refused.
  static const std::unique_ptr<UIDNA, UidnaCloser> instance = [] {
    UErrorCode status = U_ZERO_ERROR;
    UIDNA* idna =
        uidna_openUTS46(UIDNA_CHECK_BIDI | UIDNA_CHECK_CONTEXTJ | UIDNA_NONTRANSITIONAL_TO_ASCII |
                            UIDNA_NONTRANSITIONAL_TO_UNICODE,
                        &status);
    return std::unique_ptr<UIDNA, UidnaCloser>(U_SUCCESS(status) ? idna : nullptr);
  }();
  return instance.get();
}

// UTF-8 to UTF-16; ill-formed sequences become U+FFFD, as the URL Standard's UTF-8 decode does.
std::u16string to_utf16(std::string_view utf8) {
  std::u16string out;
  const auto* s = reinterpret_cast<const uint8_t*>(utf8.data());
  const auto length = static_cast<int32_t>(utf8.size());
  for (int32_t i = 0; i < length;) {
    UChar32 c;
    U8_NEXT(s, i, length, c);
    if (c < 0) c = 0xFFFD;
    if (U16_LENGTH(c) == 1) {
      out.push_back(static_cast<char16_t>(c));
    } else {
      out.push_back(static_cast<char16_t>(U16_LEAD(c)));
      out.push_back(static_cast<char16_t>(U16_TRAIL(c)));
    }
  }
  return out;
}

// Errors that the URL Standard's non-strict domain-to-ASCII does not treat as failures:
// CheckHyphens=false and VerifyDnsLength=false.
constexpr uint32_t kIgnoredIdnaErrors =
    UIDNA_ERROR_EMPTY_LABEL | UIDNA_ERROR_LABEL_TOO_LONG | UIDNA_ERROR_DOMAIN_NAME_TOO_LONG |
    UIDNA_ERROR_LEADING_HYPHEN | UIDNA_ERROR_TRAILING_HYPHEN | UIDNA_ERROR_HYPHEN_3_4;

std::optional<std::string> icu_to_ascii(std::string_view domain) {
  const UIDNA* idna = uts46();
  if (idna == nullptr) return std::nullopt;
  const std::u16string input = to_utf16(domain);
  std::u16string output(input.size() * 4 + 64, u'\0');
  for (int attempt = 0; attempt < 2; ++attempt) {
    UErrorCode status = U_ZERO_ERROR;
    UIDNAInfo info = UIDNA_INFO_INITIALIZER;
    const int32_t written = uidna_nameToASCII(idna, reinterpret_cast<const UChar*>(input.data()),
                                              static_cast<int32_t>(input.size()),
                                              reinterpret_cast<UChar*>(output.data()),
                                              static_cast<int32_t>(output.size()), &info, &status);
    // On overflow ICU returns the length it needs, so the second pass has room. Status and info
    // are fresh in each pass because ICU does nothing when handed a failed status.
    if (status == U_BUFFER_OVERFLOW_ERROR) {
      output.assign(static_cast<std::size_t>(written) + 1, u'\0');
      continue;
    }
    // ICU reports an invalid name in info.errors while status still says success, so both are
    // tested.
    if (U_FAILURE(status) || (info.errors & ~kIgnoredIdnaErrors) != 0) return std::nullopt;
    std::string ascii;
    for (int32_t i = 0; i < written; ++i) {
      if (output[i] > 0x7F) return std::nullopt;
      ascii.push_back(static_cast<char>(output[i]));
    }
    return ascii;
  }
  return std::nullopt;
}

// An existing escape such as "%41" stays as written, since '%' is neither forbidden nor encoded
// here. Empty input gives an empty host, not a failure.
std::optional<std::string> parse_opaque_host(std::string_view input) {
  for (unsigned char b : input) {
    if (is_forbidden_host_byte(b)) return std::nullopt;
  }
  std::string out;
  append_encoded(out, input, EncodeSet::kC0Control);
  return out;
}

}  // namespace

std::optional<std::string> domain_to_ascii(std::string_view domain) {
  std::optional<std::string> ascii;
  if (needs_idna(domain)) {
    ascii = icu_to_ascii(domain);
  } else {
    ascii.emplace();
    for (char c : domain) ascii->push_back(ascii_lower(c));
  }
  // A name can map to nothing, for example one made only of soft hyphens.
  if (!ascii || ascii->empty()) return std::nullopt;
  for (unsigned char b : *ascii) {
    if (is_forbidden_domain_byte(b)) return std::nullopt;
  }
  return ascii;
}

std::optional<std::string> parse_host(std::string_view input, bool is_opaque) {
  // Tested before is_opaque, because the opaque route would refuse the brackets.
  if (!input.empty() && input.front() == '[') {
    if (input.size() < 2 || input.back() != ']') return std::nullopt;
    return parse_ipv6(input.substr(1, input.size() - 2));
  }
  if (is_opaque) return parse_opaque_host(input);
  auto ascii = domain_to_ascii(percent_decode(input));
  if (!ascii) return std::nullopt;
  if (ends_in_number(*ascii)) return parse_ipv4(*ascii);
  return ascii;
}

}  // namespace corvanel::url::internal
