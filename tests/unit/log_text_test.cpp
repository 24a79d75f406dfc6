// What reaches standard error: no URL query, no token.
#include <gtest/gtest.h>

#include <string>

#include "base/base.h"

namespace corvanel {
namespace {

// Within a URL, all that follows the first "?" or "#" is replaced, but punctuation after the URL
// stays, such as the colon before 403. Outside a URL only the value after a known name goes:
// "code=abc123&state=xyz" keeps its state. Names match as whole words, PASSWORD matches in
// capitals, and an empty value is left as it is.
TEST(RedactForLog, Table) {
  struct Case {
    const char* text;
    const char* expected;
  };
  const Case cases[] = {
      {"plain text stays", "plain text stays"},
      {"", ""},
      {"failed to open https://acc.blob.core.windows.net/c/b.png?sv=2024&sig=abc%2F: 403",
       "failed to open https://acc.blob.core.windows.net/c/b.png?[redacted]: 403"},
      {"callback dovirovaziv://auth/callback?code=abc&state=s arrived",
       "callback dovirovaziv://auth/callback?[redacted] arrived"},
      {"\"dovirovaziv://auth/callback?code=1\"", "\"dovirovaziv://auth/callback?[redacted]\""},
      {"https://host/path#access_token=x", "https://host/path#[redacted]"},
      {"https://host/path/no-query", "https://host/path/no-query"},
      {"two https://a/?x=1 and http://b/?y=2.",
       "two https://a/?[redacted] and http://b/?[redacted]."},
      {"token exchange: code=abc123&state=xyz", "token exchange: code=[redacted]&state=xyz"},
      {"Authorization: Bearer eyJhbGciOi.abc.def failed",
       "Authorization: Bearer [redacted] failed"},
      {"reply {\"refresh_token\": \"r-123\", \"expires_in\": 5}",
       "reply {\"refresh_token\": \"[redacted]\", \"expires_in\": 5}"},
      {"sig=abc; other", "sig=[redacted]; other"},
      {"PASSWORD=hunter2", "PASSWORD=[redacted]"},
      {"barcode=12 encode=3", "barcode=12 encode=3"},  // only whole names count
      {"code= empty", "code= empty"},
      {"a task failed: line one\nline two", "a task failed: line one\nline two"},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(redact_for_log(c.text), c.expected) << c.text;
  }
}

// redact_for_log keeps line breaks, as the last row above shows, so joining the lines is the work
// of write_error_line. The break becomes one space and a single newline ends the output.
TEST(WriteErrorLine, IsOneRedactedLine) {
  // Capturing must start before the write. GetCapturedStderr ends it and restores the stream.
  testing::internal::CaptureStderr();
  write_error_line("error: cannot reach https://h/x?sig=s\nsecond line code=c");
  EXPECT_EQ(testing::internal::GetCapturedStderr(),
            "error: cannot reach https://h/x?[redacted] second line code=[redacted]\n");
}

}  // namespace
}  // namespace corvanel
