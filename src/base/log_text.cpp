/*
 * Masks secrets in text and writes error messages to standard error as single lines. Redaction
 * makes two passes, each copying the text into a new string: the first cuts URLs at their query or
 * fragment, the second masks values that follow a listed name or the word bearer. Both use the
 * same test for where a URL or value ends. write_error_line redacts its own input, so callers hand
 * it raw text.
 */
#include <array>
#include <cstdio>
#include <string>

#include "base/base.h"

namespace corvanel {
namespace {

constexpr std::string_view kRedacted = "[redacted]";

// Names whose value is a secret wherever it appears as name=value or "name": "value".
constexpr std::array<std::string_view, 12> kSecretNames = {
    "code",          "token",    "access_token", "refresh_token", "id_token", "sig",
    "client_secret", "password", "assertion",    "code_verifier", "secret",   "key"};

// '&' is left out because the URL pass must take in a whole query; the value scan tests for '&'
// itself.
bool ends_token(char c) {
  return c == ' ' || c == '\t' || c == '\n' || c == '\r' || c == '"' || c == '\'' || c == '<' ||
         c == '>' || c == ')' || c == ']' || c == ',' || c == ';';
}

// '_' joins words and '-' splits them: access_token needs its own entry among the names, while in
// x-token=abc the word is token and abc is masked.
bool is_name_char(char c) {
  return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '_';
}

bool equals_lower(std::string_view a, std::string_view lower) {
  if (a.size() != lower.size()) return false;
  for (std::size_t i = 0; i < a.size(); ++i) {
    const char c = (a[i] >= 'A' && a[i] <= 'Z') ? static_cast<char>(a[i] - 'A' + 'a') : a[i];
    if (c != lower[i]) return false;
  }
  return true;
}

bool is_secret_name(std::string_view name) {
  for (std::string_view secret : kSecretNames) {
    if (equals_lower(name, secret)) return true;
  }
  return false;
}

// Cuts the query and fragment of every URL ("scheme://…?…" up to the end of the URL).
std::string without_url_queries(std::string_view text) {
  std::string out;
  std::size_t i = 0;
  while (i < text.size()) {
    const std::size_t scheme_end = text.find("://", i);
    if (scheme_end == std::string_view::npos) break;
    std::size_t end = scheme_end + 3;
    while (end < text.size() && !ends_token(text[end])) ++end;
    // Punctuation that closes the sentence around a URL stays in the text.
    while (end > scheme_end + 3 &&
           std::string_view(".:!?").find(text[end - 1]) != std::string_view::npos) {
      --end;
    }
    const std::string_view url = text.substr(scheme_end, end - scheme_end);
    const std::size_t cut = url.find_first_of("?#");
    out.append(text.substr(i, scheme_end - i));
    if (cut == std::string_view::npos) {
      out.append(url);
    } else {
      out.append(url.substr(0, cut + 1)).append(kRedacted);
    }
    i = end;
  }
  out.append(text.substr(std::min(i, text.size())));
  return out;
}

// Replaces the value after "name=" or "name": (quoted) for a secret name, and after "Bearer ".
std::string without_secret_values(const std::string& text) {
  std::string out;
  std::size_t i = 0;
  while (i < text.size()) {
    // A whole word followed by '=' or '":'.
    if (is_name_char(text[i]) && (i == 0 || !is_name_char(text[i - 1]))) {
      std::size_t end = i;
      while (end < text.size() && is_name_char(text[end])) ++end;
      const std::string_view word(text.data() + i, end - i);
      std::size_t value = std::string::npos;
      if (end < text.size() && text[end] == '=') {
        value = end + 1;
      } else if (text.compare(end, 2, "\":") == 0) {
        // For "token": "abc" this steps over the colon, the space and the opening quote, so the
        // mask lands inside the quotes.
        value = end + 2;
        while (value < text.size() && (text[value] == ' ' || text[value] == '"')) ++value;
      } else if (equals_lower(word, "bearer") && end < text.size() && text[end] == ' ') {
        value = end + 1;
      }
      if (value != std::string::npos && (is_secret_name(word) || equals_lower(word, "bearer"))) {
        std::size_t stop = value;
        while (stop < text.size() && !ends_token(text[stop]) && text[stop] != '&') ++stop;
        out.append(text, i, value - i);
        if (stop > value) out.append(kRedacted);
        i = stop;
        continue;
      }
      // Only the word is consumed, so what follows '=' is scanned in its turn: in next=token=abc
      // the inner token is still found.
      out.append(word);
      i = end;
      continue;
    }
    out.push_back(text[i++]);
  }
  return out;
}

}  // namespace

std::string redact_for_log(std::string_view text) {
  return without_secret_values(without_url_queries(text));
}

void write_error_line(std::string_view text) {
  std::string line = redact_for_log(text);
  for (char& c : line) {
    if (c == '\n' || c == '\r') c = ' ';
  }
  line.push_back('\n');
  std::fwrite(line.data(), 1, line.size(), stderr);
  std::fflush(stderr);
}

}  // namespace corvanel
