// Body text by the Encoding Standard's decode: a byte order mark wins, then the Content-Type's
// charset label, then UTF-8; undecodable bytes become U+FFFD, never an error.
#include <iconv.h>

#include <algorithm>
#include <cctype>
#include <cerrno>
#include <string>
#include <utility>

#include "http/http.h"

namespace corvanel::http {
namespace {

// Already in UTF-8, the converter's output encoding, so it can be appended straight to the
// converted text.
constexpr std::string_view kReplacement = "\xEF\xBF\xBD";

std::string lower_ascii(std::string_view text) {
  std::string out(text);
  // The unsigned char parameter keeps bytes above 0x7F from reaching std::tolower as negative
  // values.
  std::ranges::transform(out, out.begin(), [](unsigned char c) { return std::tolower(c); });
  return out;
}

std::string_view trim_ascii(std::string_view text) {
  constexpr std::string_view kSpace = " \t\r\n\f";
  const auto begin = text.find_first_not_of(kSpace);
  if (begin == std::string_view::npos) return {};
  return text.substr(begin, text.find_last_not_of(kSpace) - begin + 1);
}

// The Encoding Standard's labels of the encodings that glibc's iconv can decode, by the
// iconv name to use. "utf-8" stands for the UTF-8 decoder of our own.
struct Encoding {
  std::string_view iconv_name;
  // An initializer_list does not own its elements. The arrays behind these live as long as the
  // static table below, so entries should be defined there and not built in a function and
  // returned.
  std::initializer_list<std::string_view> labels;
};

// Labels must be written in lower case, because encoding_for_label() lowers the key and then
// compares exactly. The search takes the first entry that has the label.
const Encoding kEncodings[] = {
    {"utf-8",
     {"unicode-1-1-utf-8", "unicode11utf8", "unicode20utf8", "utf-8", "utf8", "x-unicode20utf8"}},
    {"CP1252",
     {"ansi_x3.4-1968", "ascii", "cp1252", "cp819", "csisolatin1", "ibm819", "iso-8859-1",
      "iso-ir-100", "iso8859-1", "iso88591", "iso_8859-1", "iso_8859-1:1987", "l1", "latin1",
      "us-ascii", "windows-1252", "x-cp1252"}},
    {"ISO-8859-2",
     {"csisolatin2", "iso-8859-2", "iso-ir-101", "iso8859-2", "iso88592", "iso_8859-2",
      "iso_8859-2:1987", "l2", "latin2"}},
    {"ISO-8859-15", {"csisolatin9", "iso-8859-15", "iso8859-15", "iso885915", "iso_8859-15", "l9"}},
    {"CP1250", {"cp1250", "windows-1250", "x-cp1250"}},
    {"CP1251", {"cp1251", "windows-1251", "x-cp1251"}},
    {"KOI8-R", {"cskoi8r", "koi", "koi8", "koi8-r", "koi8_r"}},
    {"SHIFT_JIS",
     {"csshiftjis", "ms932", "ms_kanji", "shift-jis", "shift_jis", "sjis", "windows-31j",
      "x-sjis"}},
    {"EUC-JP", {"cseucpkdfmtjapanese", "euc-jp", "x-euc-jp"}},
    {"GB18030",
     {"gb18030", "chinese", "csgb2312", "csiso58gb231280", "gb2312", "gb_2312", "gb_2312-80", "gbk",
      "iso-ir-58", "x-gbk"}},
    {"BIG5-HKSCS", {"big5", "big5-hkscs", "cn-big5", "csbig5", "x-x-big5"}},
    {"EUC-KR",
     {"cseuckr", "csksc56011987", "euc-kr", "iso-ir-149", "korean", "ks_c_5601-1987",
      "ks_c_5601-1989", "ksc5601", "ksc_5601", "windows-949"}},
    {"UTF-16LE",
     {"csunicode", "iso-10646-ucs-2", "ucs-2", "unicode", "unicodefeff", "utf-16", "utf-16le"}},
    {"UTF-16BE", {"unicodefffe", "utf-16be"}},
};

std::string_view encoding_for_label(std::string_view label) {
  const std::string key = lower_ascii(trim_ascii(label));
  for (const Encoding& encoding : kEncodings) {
    // For " Latin1 " the key is "latin1", which gives "CP1252". An empty or unlisted label falls
    // through to UTF-8.
    if (std::ranges::find(encoding.labels, key) != encoding.labels.end()) {
      return encoding.iconv_name;
    }
  }
  return "utf-8";
}

// The charset parameter of a Content-Type value, without quotes; empty when there is none.
std::string_view charset_of(std::string_view content_type) {
  // Starts at the first semicolon, so the media type itself is never read as a parameter. The
  // result is a view into content_type and is valid only as long as that text.
  std::size_t at = content_type.find(';');
  while (at != std::string_view::npos) {
    std::string_view parameter = content_type.substr(at + 1);
    const auto next = parameter.find(';');
    parameter = trim_ascii(parameter.substr(0, next));
    const auto equals = parameter.find('=');
    if (equals != std::string_view::npos &&
        lower_ascii(trim_ascii(parameter.substr(0, equals))) == "charset") {
      std::string_view value = trim_ascii(parameter.substr(equals + 1));
      // The size test comes first: front() and back() need a character, and a single quote mark
      // must not count as both the opening and the closing one.
      if (value.size() >= 2 && value.front() == '"' && value.back() == '"') {
        value = value.substr(1, value.size() - 2);
      }
      return value;
    }
    // next is relative to the text after at. In "text/html; a=b; charset=x" at is 9 and next is 4,
    // so the search moves to 9 + 1 + 4 = 14, the second semicolon.
    at = next == std::string_view::npos ? next : at + 1 + next;
  }
  return {};
}

std::string decode_with_iconv(std::string_view bytes, std::string_view encoding) {
  iconv_t converter = iconv_open("UTF-8", std::string(encoding).c_str());
  // If iconv does not offer the encoding, the bytes are read as UTF-8, so the caller still gets
  // valid text.
  if (converter == reinterpret_cast<iconv_t>(-1)) return url::to_valid_utf8(bytes);
  std::string out;
  // Only a first guess: a CP1252 euro sign grows from one byte to three, and the string then grows
  // by itself.
  out.reserve(bytes.size() * 2);
  // iconv's signature wants a non-const pointer, but it moves only the pointer and leaves the
  // input bytes alone.
  char* in = const_cast<char*>(bytes.data());
  std::size_t in_left = bytes.size();
  char buffer[4096];
  while (in_left > 0) {
    char* out_at = buffer;
    std::size_t out_left = sizeof buffer;
    const std::size_t done = iconv(converter, &in, &in_left, &out_at, &out_left);
    // Comes before the result is checked, because iconv may have converted some text before it
    // stopped with an error.
    out.append(buffer, static_cast<std::size_t>(out_at - buffer));
    if (done != static_cast<std::size_t>(-1)) break;
    // The output buffer was full. iconv has already moved in and in_left past what it converted,
    // so the next round goes on from there with an empty buffer.
    if (errno == E2BIG) continue;
    out.append(kReplacement);  // EILSEQ: skip one byte; EINVAL: a sequence cut at the end
    if (errno == EINVAL) break;
    ++in;
    --in_left;
  }
  iconv_close(converter);
  return out;
}

}  // namespace

std::string decode_text(std::string_view body, std::string_view content_type) {
  if (body.starts_with("\xEF\xBB\xBF")) return url::to_valid_utf8(body.substr(3));
  // The mark is cut off because a converter with a fixed byte order would keep it as a U+FEFF
  // character. The bytes FF FE 41 00 give "A", whatever charset the header names.
  if (body.starts_with("\xFF\xFE")) return decode_with_iconv(body.substr(2), "UTF-16LE");
  if (body.starts_with("\xFE\xFF")) return decode_with_iconv(body.substr(2), "UTF-16BE");
  const std::string_view encoding = encoding_for_label(charset_of(content_type));
  // Must match the spelling in kEncodings and in the fallback of encoding_for_label() exactly, or
  // UTF-8 text would go through iconv instead.
  if (encoding == "utf-8") return url::to_valid_utf8(body);
  return decode_with_iconv(body, encoding);
}

std::string Response::text() const {
  // Without the header the empty value yields no charset, so the body is read as UTF-8 unless it
  // starts with a byte order mark.
  return decode_text(body, first_header("content-type").value_or(""));
}

}  // namespace corvanel::http
