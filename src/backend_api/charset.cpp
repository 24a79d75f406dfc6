// Response bodies to UTF-8 through glibc's iconv; what does not decode becomes U+FFFD.
#include <iconv.h>

#include <cerrno>
#include <memory>
#include <type_traits>

#include "backend_api/backend_api.h"
#include "backend_api/internal/text.h"

namespace corvanel::backend_api {
namespace {

constexpr std::string_view kReplacement = "\xEF\xBF\xBD";

struct IconvClose {
  void operator()(void* handle) const { iconv_close(static_cast<iconv_t>(handle)); }
};
using IconvHandle = std::unique_ptr<std::remove_pointer_t<iconv_t>, IconvClose>;

IconvHandle open_decoder(const std::string& charset) {
  iconv_t handle = iconv_open("UTF-8", charset.c_str());
  if (handle == reinterpret_cast<iconv_t>(-1)) return nullptr;
  return IconvHandle(handle);
}

bool is_utf8_label(std::string_view charset) {
  return charset.empty() || charset == "utf-8" || charset == "utf8";
}

std::string convert(iconv_t decoder, std::string_view body) {
  std::string text;
  text.reserve(body.size());
  char* in = const_cast<char*>(body.data());  // iconv's signature; the input is not written
  size_t in_left = body.size();
  char buffer[4096];
  while (true) {
    char* out = buffer;
    size_t out_left = sizeof buffer;
    const size_t result = in_left == 0 ? iconv(decoder, nullptr, nullptr, &out, &out_left)
                                       : iconv(decoder, &in, &in_left, &out, &out_left);
    const int error = errno;
    text.append(buffer, static_cast<size_t>(out - buffer));
    if (result != static_cast<size_t>(-1)) {
      if (in_left == 0) break;
      continue;
    }
    if (error == E2BIG) continue;
    if (error == EILSEQ && in_left > 0) {
      text.append(kReplacement);
      ++in;
      --in_left;
      continue;
    }
    // EINVAL: the body ends inside a character.
    text.append(kReplacement);
    break;
  }
  return text;
}

}  // namespace

std::string decode_body(std::string_view body, std::string_view content_type) {
  const std::string charset = internal::charset_of(content_type);
  if (is_utf8_label(charset)) return url::to_valid_utf8(body);
  const IconvHandle decoder = open_decoder(charset);
  if (!decoder) return url::to_valid_utf8(body);  // a label iconv does not know reads as UTF-8
  // iconv output is UTF-8 by construction; the pass through to_valid_utf8 only guards against a
  // converter that passes invalid bytes through.
  return url::to_valid_utf8(convert(decoder.get(), body));
}

}  // namespace corvanel::backend_api
