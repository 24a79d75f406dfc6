// The blob commands over a scripted client: URLs and headers they send, the checks before any
// request, their texts, and the pure pieces (path encoding, numbers, the listing parser).
#include <fmt/format.h>
#include <gtest/gtest.h>

#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "storage/storage.h"
#include "support/fake_http_client.h"

namespace corvanel {
namespace {

using storage::BlobRef;
using storage::ContainerRef;
using test_support::FakeHttpClient;

// One scripted client and the services that send through it. A test scripts answers and reads the
// recorded requests through fake while the command under test works on services. The loops build a
// new Fixture for each case, so queued answers and recorded requests do not leak from one row into
// the next.
struct Fixture {
  std::shared_ptr<FakeHttpClient> fake = std::make_shared<FakeHttpClient>();
  // This initialiser reads fake, and members are initialised in declaration order, so fake has to
  // stay declared above services. In the last argument {account} is replaced by the account name:
  // with acct the result is the text in kHost.
  storage::Services services{fake,
                             {".blob.core.windows.net", ".azure-api.net", ".ciamlogin.com",
                              "login.microsoftonline.com", ""},
                             "https://{account}.blob.core.windows.net"};
};

// Builds a status 200 answer. With no arguments it is an empty success, which is enough where only
// the request or its absence matters.
http::Response ok(std::string body = {}, std::vector<http::Header> headers = {}) {
  return FakeHttpClient::response(200, std::move(body), std::move(headers));
}

// Returns the value of the first header whose name matches exactly, case included. An absent
// header gives nullopt and an empty one gives "", so a test can tell "not sent" from "sent empty".
std::optional<std::string> header(const http::Request& request, std::string_view name) {
  for (const auto& h : request.headers) {
    if (h.name == name) return h.value;
  }
  return std::nullopt;
}

// The token starts with "?" so that stripping it or keeping it shows in the URL, and the name
// contains "@", which plain blob URLs keep and the copy command writes as %40.
const BlobRef kBlob{"acct", "box", "user@x.com/f.png", "?sv=1&sig=s"};
const ContainerRef kContainer{"acct", "box", "?sv=1&sig=s"};
// A string_view cannot be added to a std::string with + before C++26, which is why the uses below
// wrap it in std::string first.
constexpr std::string_view kHost = "https://acct.blob.core.windows.net";

// What each networked command sends for a token with a leading "?": seven strip one, the rest
// keep it.
TEST(StorageCommands, TokenRuleVersionHeaderAndTrustPerCommand) {
  // One row is a command and the request it must produce. The result of the command is thrown away
  // in run, since only what was sent is compared.
  struct Case {
    std::string name;
    std::function<void(const storage::Services&)> run;
    http::Method method;
    std::string href;
    // False means that x-ms-version must be missing altogether, not just empty.
    bool versioned;
    http::Trust trust;
  };
  const std::string blob = std::string(kHost) + "/box/user@x.com/f.png";
  // Already ends in "&", so a kept mark shows up as "&?sv=1" in the middle of the query.
  const std::string container = std::string(kHost) + "/box?restype=container&";
  // The lambdas in the table capture this by reference, so it must live as long as cases does.
  const storage::Bytes data{1, 2};
  const std::vector<Case> cases = {
      {"upload_blob_rest",
       [&](const storage::Services& s) {
         (void)storage::upload_blob_rest(s, kBlob, data, std::nullopt);
       },
       http::Method::kPut, blob + "?sv=1&sig=s", true, http::Trust::kSystem},
      {"upload_bytes_to_azure",
       [&](const storage::Services& s) {
         (void)storage::upload_bytes_to_azure(
             s, {std::string(kHost) + "/box/u", "f.png", "?sv=1&sig=s", data, std::nullopt});
       },
       http::Method::kPut, std::string(kHost) + "/box/u/f.png?sv=1&sig=s", true,
       http::Trust::kSystem},
      {"delete_blob", [&](const storage::Services& s) { (void)storage::delete_blob(s, kBlob); },
       http::Method::kDelete, blob + "?sv=1&sig=s", true, http::Trust::kSystem},
      {"fetch_azure_blob_bytes",
       [&](const storage::Services& s) { (void)storage::fetch_azure_blob_bytes(s, kBlob); },
       http::Method::kGet, blob + "?sv=1&sig=s", true, http::Trust::kBuiltInRoots},
      {"fetch_azure_blob_content",
       [&](const storage::Services& s) { (void)storage::fetch_azure_blob_content(s, kBlob); },
       http::Method::kGet, blob + "?sv=1&sig=s", true, http::Trust::kBuiltInRoots},
      {"download_blob_bytes",
       [&](const storage::Services& s) { (void)storage::download_blob_bytes(s, kBlob); },
       http::Method::kGet, blob + "??sv=1&sig=s", false, http::Trust::kSystem},
      {"get_blob_metadata",
       [&](const storage::Services& s) { (void)storage::get_blob_metadata(s, kBlob); },
       http::Method::kHead, blob + "??sv=1&sig=s", false, http::Trust::kSystem},
      {"create_container",
       [&](const storage::Services& s) { (void)storage::create_container(s, kContainer); },
       http::Method::kPut, container + "?sv=1&sig=s", false, http::Trust::kSystem},
      {"delete_container",
       [&](const storage::Services& s) { (void)storage::delete_container(s, kContainer); },
       http::Method::kDelete, container + "?sv=1&sig=s", false, http::Trust::kSystem},
      {"get_container_properties",
       [&](const storage::Services& s) { (void)storage::get_container_properties(s, kContainer); },
       http::Method::kHead, container + "?sv=1&sig=s", false, http::Trust::kSystem},
      {"list_blobs_detailed",
       [&](const storage::Services& s) {
         (void)storage::list_blobs_detailed(s,
                                            {"acct", "box", "?sv=1", std::nullopt, std::nullopt});
       },
       http::Method::kGet, std::string(kHost) + "/box?restype=container&comp=list&?sv=1", false,
       http::Trust::kSystem},
      {"fetch_azure_container_files",
       [&](const storage::Services& s) {
         (void)storage::fetch_azure_container_files(s, kContainer);
       },
       http::Method::kGet, std::string(kHost) + "/box?restype=container&comp=list&?sv=1&sig=s",
       false, http::Trust::kBuiltInRoots},
      {"list_azure_containers",
       [&](const storage::Services& s) {
         (void)storage::list_azure_containers(s, "acct", "?sv=1");
       },
       http::Method::kGet, std::string(kHost) + "/?comp=list&?sv=1", false,
       http::Trust::kBuiltInRoots},
      {"fetch_blob",
       [&](const storage::Services& s) {
         (void)storage::fetch_blob(s, std::string(kHost) + "/box/a b?x=1");
       },
       http::Method::kGet, std::string(kHost) + "/box/a%20b?x=1", false, http::Trust::kSystem},
  };
  for (const Case& c : cases) {
    Fixture f;
    // An empty listing suits all rows: the listing commands can parse it and find no continuation
    // marker, so they stop after one request, and the others take it as an ordinary body.
    f.fake->answer_always(ok("<EnumerationResults/>"));
    c.run(f.services);
    const auto sent = f.fake->requests();
    // Stops the test before sent[0] is read from an empty vector.
    ASSERT_EQ(sent.size(), 1u) << c.name;
    EXPECT_EQ(sent[0].method, c.method) << c.name;
    EXPECT_EQ(sent[0].url.href(), c.href) << c.name;
    // The expected side is an optional too, so an unversioned row passes only if header() found
    // nothing.
    EXPECT_EQ(header(sent[0], "x-ms-version"),
              c.versioned ? std::optional<std::string>("2025-11-05") : std::nullopt)
        << c.name;
    EXPECT_EQ(sent[0].trust, c.trust) << c.name;
  }
}

TEST(StorageCommands, ChecksRefuseBeforeAnyRequest) {
  // The commands return different result types, so run reduces each to its error text and all rows
  // fit one function signature.
  struct Case {
    std::string name;
    std::function<std::string(const storage::Services&)> run;
    std::string error;
  };
  // Success becomes an empty string. No row expects an empty error, so a command that gets past
  // its check fails the comparison.
  auto error_of = [](const auto& result) { return result ? std::string() : result.error(); };
  const std::vector<Case> cases = {
      {"account that names another host",
       [&](const storage::Services& s) {
         // The account goes into the host template, and a host ends at the first slash. Unchecked,
         // this value would make evil.example the host and push the rest of the template into the
         // path.
         return error_of(storage::delete_blob(s, {"evil.example/", "box", "b", "t"}));
       },
       "Invalid storage account name: evil.example/"},
      {"upper-case account",
       [&](const storage::Services& s) {
         // Account names are lower-case only. The text repeats the name as it was given, so a
         // wrong capital is visible to the reader.
         return error_of(storage::create_container(s, {"Acct", "box", "t"}));
       },
       "Invalid storage account name: Acct"},
      {"container with a slash",
       [&](const storage::Services& s) {
         // Placed in a URL path, /box/../x/b resolves to /x/b, which is a blob of another
         // container.
         return error_of(storage::download_blob_bytes(s, {"acct", "box/../x", "b", "t"}));
       },
       "Invalid container name: box/../x"},
      {"container with a double hyphen",
       [&](const storage::Services& s) {
         // Letters and hyphens are legal in container names, but two hyphens in a row are not, so
         // checking the characters one by one would not catch this.
         return error_of(storage::get_container_properties(s, {"acct", "a--b", "t"}));
       },
       "Invalid container name: a--b"},
      {"dot-dot segment in delete",
       [&](const storage::Services& s) {
         // A URL parser resolves dot segments: /box/a/../b would become /box/b and the command
         // would delete a different blob from the one named.
         return error_of(storage::delete_blob(s, {"acct", "box", "a/../b", "t"}));
       },
       "Path traversal not allowed"},
      {"encoded dot segment in copy",
       [&](const storage::Services& s) {
         // URL parsers treat %2E as a dot in either letter case, so the check has to recognise the
         // encoded form as well. Here it is the source name of the copy that is refused.
         return error_of(storage::copy_blob(s, {"acct", "box", "a/%2E%2e/b", "box", "c", "", ""}));
       },
       "Path traversal not allowed"},
      {"single dot segment",
       [&](const storage::Services& s) {
         // A single dot segment does not climb, but it disappears on parsing: ./b would be
         // requested as b, which is another blob name.
         return error_of(storage::get_blob_metadata(s, {"acct", "box", "./b", "t"}));
       },
       "Path traversal not allowed"},
      {"two dots in a file name refused by the path rule of the fetches",
       [&](const storage::Services& s) {
         // No segment here is a dot segment, yet the fetch refuses it, because its rule rejects
         // ".." anywhere in the name. This is stricter than blob_url, which accepts a name such as
         // a..b in the test further down.
         return error_of(
             storage::fetch_azure_blob_content(s, {"acct", "box", "report..json", "t"}));
       },
       "Path traversal not allowed"},
      {"upload_blob_rest path rule",
       [&](const storage::Services& s) {
         // The upload applies the same strict rule as the fetches: two dots inside a file name are
         // enough.
         return error_of(
             storage::upload_blob_rest(s, {"acct", "box", "a..b", "t"}, {}, std::nullopt));
       },
       "Path traversal not allowed"},
      {"list_url on a foreign host",
       [&](const storage::Services& s) {
         // The optional last field is a complete listing URL from the caller, so a valid account
         // and container say nothing about where the request would go. Its host is checked
         // separately, and only the host appears in the text.
         return error_of(storage::list_blobs_detailed(
             s, {"acct", "box", "t", std::nullopt, "https://evil.example/box?comp=list"}));
       },
       "URL domain not allowed: evil.example"},
      {"fetch_blob over http",
       [&](const storage::Services& s) {
         // The host is on the allowed list, so the scheme alone causes this refusal.
         return error_of(storage::fetch_blob(s, "http://acct.blob.core.windows.net/x"));
       },
       "URL must use HTTPS"},
      {"upload_bytes_to_azure foreign folder",
       [&](const storage::Services& s) {
         // The folder arrives as a full URL and not as account and container, so the host list has
         // to be applied to it.
         return error_of(storage::upload_bytes_to_azure(
             s, {"https://evil.example/box", "f.png", "t", {}, std::nullopt}));
       },
       "URL domain not allowed: evil.example"},
      {"upload_bytes_to_azure folder path with a backslash",
       [&](const storage::Services& s) {
         // In http and https URLs a parser reads a backslash as a slash. The folder would then
         // contain a real ".." segment and end up in the folder of the other user.
         return error_of(storage::upload_bytes_to_azure(
             s, {std::string(kHost) + "/box/me@x.com\\..\\other@x.com",
                 "f.png",
                 "t",
                 {},
                 std::nullopt}));
       },
       std::string(storage::kControlOrBackslashText)},
      {"screenshot user folder with a tab",
       [&](const storage::Services& s) {
         // URL parsers drop tabs, so dot, tab, dot would turn into ".." after a check that looked
         // only for two adjacent dots.
         return error_of(storage::upload_screenshot_to_azure(
             s, {"/tmp/x.png", ".\t.", "acct", "box", "t"}, "/tmp"));
       },
       std::string(storage::kControlOrBackslashText)},
      {"upload_bytes_to_azure hidden file",
       [&](const storage::Services& s) {
         // The leading dot of the file name is what counts here; the folder itself is acceptable.
         return error_of(storage::upload_bytes_to_azure(
             s, {std::string(kHost) + "/box", ".env", "t", {}, std::nullopt}));
       },
       "Hidden files not allowed"},
  };
  for (const Case& c : cases) {
    Fixture f;
    // A request that slipped through would get a success, so the row would fail twice: on the
    // missing error text and on the recorded request.
    f.fake->answer_always(ok());
    EXPECT_EQ(c.run(f.services), c.error) << c.name;
    EXPECT_TRUE(f.fake->requests().empty()) << c.name;
  }
}

// Turns a result into one comparable line. The prefix keeps a success whose value looks like an
// error apart from a real error.
template <class T>
std::string text_of(const std::expected<T, std::string>& result) {
  if (!result) return "error: " + result.error();
  // Chosen at compile time because other result types, such as bytes, cannot be appended to a
  // string. For those the line is a bare "ok" and the value is not compared.
  if constexpr (std::is_same_v<T, std::string>) {
    return "ok: " + *result;
  } else {
    return "ok";
  }
}

TEST(StorageCommands, StatusAndTransportTexts) {
  // The answer is either a response or an http::Error wrapped in std::unexpected, so a row can
  // script a failure below the HTTP status as easily as a status.
  struct Case {
    std::string name;
    FakeHttpClient::Answer answer;
    std::function<std::string(const storage::Services&)> run;
    std::string expected;
  };
  // A body that broke off after the status had arrived. The error carries the partial response,
  // which lets a command still report the 404.
  const http::Error cut{http::ErrorKind::kBodyRead, "Transferred a partial file",
                        FakeHttpClient::response(404)};
  // The same break after a 200. The status is fine, so the reading commands must report the read
  // failure itself.
  const http::Error cut_ok{http::ErrorKind::kBodyRead, "Transferred a partial file",
                           FakeHttpClient::response(200)};
  // No connection, hence no response to carry: the third member stays empty.
  const http::Error refused{http::ErrorKind::kTransport, "Couldn't connect to server", {}};
  const http::Error bad_header{http::ErrorKind::kRefused, "invalid HTTP header value", {}};
  const std::vector<Case> cases = {
      {"404 writer", FakeHttpClient::response(404, "<Error/>"),
       [&](const storage::Services& s) {
         // Shows the full pattern of the writing commands: status, reason phrase, the text of the
         // command, then the body of the answer.
         return text_of(storage::upload_blob_rest(s, kBlob, {}, std::nullopt));
       },
       "error: HTTP 404 Not Found: Failed to upload blob - <Error/>"},
      {"499 writer", FakeHttpClient::response(499, "x"),
       [&](const storage::Services& s) { return text_of(storage::delete_blob(s, kBlob)); },
       "error: HTTP 499 <unknown status code>: Failed to delete blob - x"},
      {"299 succeeds", FakeHttpClient::response(299),
       [&](const storage::Services& s) { return text_of(storage::delete_blob(s, kBlob)); },
       "ok: Successfully deleted blob: user@x.com/f.png"},
      {"300 fails", FakeHttpClient::response(300, "moved"),
       [&](const storage::Services& s) {
         // With the 299 row above this fixes the upper edge of success: 299 passes, 300 is an
         // error and is reported as it stands.
         return text_of(storage::create_container(s, kContainer));
       },
       "error: HTTP 300 Multiple Choices: Failed to create container - moved"},
      {"unreadable error body", std::unexpected(cut),
       [&](const storage::Services& s) {
         // The status survives from the partial response, while "Unknown error" takes the place of
         // the body that could not be read.
         return text_of(storage::delete_container(s, kContainer));
       },
       "error: HTTP 404 Not Found: Failed to delete container - Unknown error"},
      {"reader without body", FakeHttpClient::response(403, "<Error/>"),
       [&](const storage::Services& s) { return text_of(storage::download_blob_bytes(s, kBlob)); },
       "error: HTTP 403 Forbidden: Failed to download blob"},
      {"four readers with body", FakeHttpClient::response(404, "<Error>gone</Error>"),
       [&](const storage::Services& s) {
         // Here the body replaces the fixed text of the command. The row above is a reader that
         // drops the body and keeps its own text.
         return text_of(storage::fetch_azure_blob_content(s, kBlob));
       },
       "error: HTTP 404 Not Found: <Error>gone</Error>"},
      {"listing status", FakeHttpClient::response(403, "<Error/>"),
       [&](const storage::Services& s) {
         // This listing leaves the body out of its error, whereas list_azure_containers below puts
         // it in. Callers that show these texts will see the difference.
         return text_of(storage::list_blobs_detailed(s, {"acct", "box", "t", {}, {}}));
       },
       "error: HTTP 403 Forbidden: Failed to list blobs"},
      {"twin listing status", FakeHttpClient::response(403, "<Error/>"),
       [&](const storage::Services& s) {
         return text_of(storage::list_azure_containers(s, "acct", "t"));
       },
       "error: HTTP 403 Forbidden: <Error/>"},
      {"network", std::unexpected(refused),
       [&](const storage::Services& s) {
         // Both container names have three characters, the shortest length Azure accepts, so they
         // pass the name check and the transport failure is what comes back.
         return text_of(storage::copy_blob(s, {"acct", "a1c", "x", "b1c", "y", "", ""}));
       },
       "error: Network error: Couldn't connect to server"},
      {"header refused", std::unexpected(bad_header),
       [&](const storage::Services& s) { return text_of(storage::delete_blob(s, kBlob)); },
       "error: Network error: invalid HTTP header value"},
      {"fetch transport", std::unexpected(refused),
       [&](const storage::Services& s) {
         // The same transport failure has another prefix here: "HTTP request failed" for the
         // fetch, "Network error" for the copy and the delete above.
         return text_of(storage::fetch_azure_blob_bytes(s, kBlob));
       },
       "error: HTTP request failed: Couldn't connect to server"},
      {"bytes body cut", std::unexpected(cut_ok),
       [&](const storage::Services& s) { return text_of(storage::download_blob_bytes(s, kBlob)); },
       "error: Failed to read blob data: Transferred a partial file"},
      {"content body cut", std::unexpected(cut_ok),
       [&](const storage::Services& s) {
         return text_of(storage::fetch_azure_blob_content(s, kBlob));
       },
       "error: Failed to read blob content: Transferred a partial file"},
      {"fetch_blob any status", FakeHttpClient::response(404, "<Error/>"),
       [&](const storage::Services& s) {
         // fetch_blob does not judge the status: a 404 comes back as a success holding the error
         // document. Code that calls it cannot take a value as proof that the blob exists.
         return text_of(storage::fetch_blob(s, std::string(kHost) + "/box/b"));
       },
       "ok: <Error/>"},
      {"fetch_blob body cut", std::unexpected(cut_ok),
       [&](const storage::Services& s) {
         // A missing status check does not hide a broken transfer, which is still an error.
         return text_of(storage::fetch_blob(s, std::string(kHost) + "/box/b"));
       },
       "error: Read error: Transferred a partial file"},
      {"truncated listing", ok("<EnumerationResults><Blobs><Blob><Name>a"),
       [&](const storage::Services& s) {
         // The offset counts from zero and points at the "a": the four open tags before it take 20
         // + 7 + 6 + 6 = 39 characters. Changing the sample text changes this number.
         return text_of(storage::list_blobs_detailed(s, {"acct", "box", "t", {}, {}}));
       },
       "error: Failed to read response: invalid XML: Start-end tags mismatch at offset 39"},
  };
  for (const Case& c : cases) {
    Fixture f;
    f.fake->queue(c.answer);
    EXPECT_EQ(c.run(f.services), c.expected) << c.name;
  }
}

TEST(StorageCommands, UploadHeadersAndCopyHeaders) {
  Fixture f;
  f.fake->answer_always(FakeHttpClient::response(201));
  // An empty content type is a given value and is sent as an empty header. Only nullopt, in the
  // next call, brings in the default application/octet-stream.
  ASSERT_TRUE(storage::upload_blob_rest(f.services, kBlob, {7}, std::string()).has_value());
  ASSERT_TRUE(storage::upload_blob_rest(f.services, kBlob, {7}, std::nullopt).has_value());
  // The fields are account, source container and name, target container and name, source token,
  // target token. The source name mixes a space, a non-ASCII letter, "#" and "?" to show which of
  // them are encoded.
  ASSERT_TRUE(storage::copy_blob(f.services, {"acct", "src", "me@x.com/a b/\xC3\xA9#?.png", "dst",
                                              "me@x.com/n.png", "?s=1", "d=2"})
                  .has_value());
  const auto sent = f.fake->requests();
  ASSERT_EQ(sent.size(), 3u);
  // Comparing the whole list fixes the order of the headers and also rules out additional ones.
  EXPECT_EQ(sent[0].headers, (std::vector<http::Header>{{"Content-Type", ""},
                                                        {"x-ms-blob-type", "BlockBlob"},
                                                        {"x-ms-version", "2025-11-05"}}));
  EXPECT_EQ(header(sent[1], "Content-Type"), "application/octet-stream");
  EXPECT_EQ(sent[1].body, std::string("\x07"));
  // The copy writes "@" as %40 in the target URL, unlike the plain upload, which leaves it as it
  // is.
  EXPECT_EQ(sent[2].url.href(), std::string(kHost) + "/dst/me%40x.com/n.png?d=2");
  // The space stays a space, because encode_blob_path does not touch it and the header value is
  // not put through a URL parser afterwards. "#" and "?" must be encoded, or the rest of the name
  // would be read as a fragment or a query.
  EXPECT_EQ(header(sent[2], "x-ms-copy-source"),
            std::string(kHost) + "/src/me%40x.com/a b/%C3%A9%23%3F.png?s=1");
  EXPECT_EQ(sent[2].body, std::string());
}

TEST(StorageCommands, MetadataAndPropertiesFromHeaders) {
  struct Case {
    std::vector<http::Header> headers;
    std::string expected;
  };
  // The rows show that header names match in any letter case and that a missing header gives an
  // empty text or 0. A length of -1, or of 18446744073709551616, which is one more than 64 bits
  // can hold, also gives 0. In the last row the first content-type is not plain ASCII and yields
  // an empty text; the second one is not used as a replacement.
  const std::vector<Case> cases = {
      {{{"Content-Length", "512"}, {"x-ms-blob-type", "BlockBlob"}, {"ETag", "\"0x1\""}},
       R"({"blobType":"BlockBlob","contentLength":512,"contentType":"","etag":"\"0x1\"","lastModified":""})"},
      {{{"content-length", "+42"}},
       R"({"blobType":"","contentLength":42,"contentType":"","etag":"","lastModified":""})"},
      {{{"content-length", "-1"}},
       R"({"blobType":"","contentLength":0,"contentType":"","etag":"","lastModified":""})"},
      {{{"content-length", "18446744073709551616"}},
       R"({"blobType":"","contentLength":0,"contentType":"","etag":"","lastModified":""})"},
      {{{"content-type", "caf\xC3\xA9"}, {"content-type", "text/plain"}},
       R"({"blobType":"","contentLength":0,"contentType":"","etag":"","lastModified":""})"},
  };
  for (const Case& c : cases) {
    Fixture f;
    f.fake->queue(ok("", c.headers));
    auto metadata = storage::get_blob_metadata(f.services, kBlob);
    ASSERT_TRUE(metadata.has_value());
    // Comparing the dumped text checks the key names and the value types together: contentLength
    // has to be a number, not a string.
    EXPECT_EQ(metadata->dump(), c.expected);
  }
  Fixture f;
  // x-ms-lease-status and the ETag are left out on purpose of the answer, so their keys must
  // appear with empty values.
  f.fake->queue(ok("", {{"x-ms-lease-state", "available"}, {"Last-Modified", "Mon"}}));
  auto properties = storage::get_container_properties(f.services, kContainer);
  ASSERT_TRUE(properties.has_value());
  EXPECT_EQ(properties->dump(),
            R"({"etag":"","lastModified":"Mon","leaseState":"available","leaseStatus":""})");
}

// Builds one page of a blob listing. The names go in without XML escaping, so callers must pass
// names free of "&" and "<". An empty next gives an empty NextMarker, which marks the last page.
std::string listing(const std::vector<std::string>& names, const std::string& next) {
  std::string xml = "<?xml version=\"1.0\" encoding=\"utf-8\"?><EnumerationResults><Blobs>";
  for (const auto& name : names) {
    xml += "<Blob><Name>" + name +
           "</Name><Properties><Content-Length>1</Content-Length>"
           "</Properties></Blob>";
  }
  return xml + "</Blobs><NextMarker>" + next + "</NextMarker></EnumerationResults>";
}

TEST(StorageCommands, ListingsFollowTheContinuationMarkerAndApplyTheLimit) {
  struct Case {
    // Both nullopt and 0 mean no limit.
    std::optional<std::uint64_t> limit;
    std::size_t requests;
    std::vector<std::string> names;
  };
  // With a limit of 3 the first page gives two names and the second brings the total to four,
  // which is cut to three, and the third page is not requested. A limit of 9 is more than the five
  // blobs there are, so all pages are read.
  const std::vector<Case> cases = {
      {std::nullopt, 3, {"a", "b", "c", "d", "e"}},
      {0, 3, {"a", "b", "c", "d", "e"}},
      {1, 1, {"a"}},
      {3, 2, {"a", "b", "c"}},
      {9, 3, {"a", "b", "c", "d", "e"}},
  };
  for (const Case& c : cases) {
    Fixture f;
    // A space, "/" and "+" in the marker show that it is encoded before it joins the query. A raw
    // "+" could be read back as a space, and the server would get a marker it had not issued.
    f.fake->queue(ok(listing({"a", "b"}, "m 1/+")));
    f.fake->queue(ok(listing({"c", "d"}, "m2")));
    f.fake->queue(ok(listing({"e"}, "")));
    auto items =
        storage::list_blobs_detailed(f.services, {"acct", "box", "sv=1", c.limit, std::nullopt});
    ASSERT_TRUE(items.has_value()) << items.error();
    std::vector<std::string> names;
    for (const auto& item : *items) names.push_back(item.name);
    EXPECT_EQ(names, c.names);
    const auto sent = f.fake->requests();
    ASSERT_EQ(sent.size(), c.requests);
    // Only the unlimited and large-limit rows reach the third page. Its query holds just m2, so
    // the new marker replaces the old one and is not appended to it.
    if (sent.size() == 3) {
      EXPECT_EQ(sent[1].url.search(), "?restype=container&comp=list&sv=1&marker=m%201%2F%2B");
      EXPECT_EQ(sent[2].url.search(), "?restype=container&comp=list&sv=1&marker=m2");
    }
  }
}

// A server that hands out continuation markers it gave before (the same one again, or two in
// turn) would be followed for ever: every listing stops at the first repeat with an error.
TEST(StorageCommands, ListingsStopAtARepeatedMarker) {
  struct Case {
    std::vector<std::string> markers;  // of the pages, in order
    std::size_t requests;
  };
  // The last row is m1, m2, m3, m2: page 4 repeats the marker of page 2, not that of the page just
  // before it. The listing therefore has to remember all markers seen so far, not only the latest.
  const std::vector<Case> cases = {
      {{"m1", "m1"}, 2},
      {{"m1", "m2", "m1"}, 3},
      {{"m1", "m2", "m3", "m2"}, 4},
  };
  const std::string reason =
      "the listing does not end: page {} repeats a continuation marker of "
      "an earlier page";
  for (const Case& c : cases) {
    SCOPED_TRACE(c.markers.size());
    // Runs one listing command against the pages of the current case. The command is a parameter
    // because the two listings differ in their result types, and run needs only the error text.
    auto run = [&](auto command, std::string_view prefix) {
      Fixture f;
      for (const std::string& marker : c.markers) f.fake->queue(ok(listing({"a"}, marker)));
      // Served once the queued pages are used up. Its empty marker ends the listing, so a command
      // that missed the repeat would stop here and not hang the test.
      f.fake->answer_always(ok(listing({"z"}, "")));
      const std::string error = command(f.services);
      // The page that repeats a marker is the last one requested, so the request count is also the
      // page number in the text. fmt::runtime is needed because reason is an ordinary string,
      // which fmt cannot check at compile time.
      EXPECT_EQ(error, std::string(prefix) + fmt::format(fmt::runtime(reason), c.requests));
      EXPECT_EQ(f.fake->requests().size(), c.requests);
    };
    run(
        [](const storage::Services& s) {
          return storage::list_blobs_detailed(s, {"acct", "box", "sv=1", {}, {}}).error();
        },
        "Failed to read response: ");
    run(
        [](const storage::Services& s) {
          return storage::fetch_azure_container_files(s, {"acct", "box", "sv=1"}).error();
        },
        "Failed to read response: ");
  }
}

// The name rules of every blob command: what the URL parser would not carry unchanged is
// refused; for every accepted name the request path, decoded, is the container and the name.
TEST(StoragePieces, BlobUrlCarriesTheNameUnchangedOrRefusesIt) {
  // A refusal of nullopt means that the name must be accepted and carried unchanged.
  struct Case {
    std::string name;
    std::optional<std::string_view> refusal;
  };
  // The name with a NUL needs its explicit length of 12, since a plain literal would end at the
  // NUL. The byte C3 starts a two-byte UTF-8 sequence that "(" cannot complete, so that name is
  // invalid. In the last row the dots are part of longer segments, and none of the segments is "."
  // or "..".
  const std::vector<Case> cases = {
      {"me@x.com\\..\\other@x.com\\shot.png", storage::kControlOrBackslashText},
      {".\t./other-container/x", storage::kControlOrBackslashText},
      {"me@x.com/a\nb.png", storage::kControlOrBackslashText},
      {"me@x.com/a\rb.png", storage::kControlOrBackslashText},
      {std::string("me@x.com/a\0b", 12), storage::kControlOrBackslashText},
      {"a\x7f", storage::kControlOrBackslashText},
      {"me@x.com/\xC3(.png", storage::kInvalidUtf8Text},
      {"a/%2e%2e/b", "Path traversal not allowed"},
      {"a/./b", "Path traversal not allowed"},
      {"%41.txt", std::nullopt},
      {"me@x.com/%2541 100%.png", std::nullopt},
      {"me@x.com/caf\xC3\xA9 \xF0\x9F\x98\x80.png", std::nullopt},
      {"me@x.com/q?h#f \"<>`{}|^.png", std::nullopt},
      {"/lead//double/", std::nullopt},
      {"a..b/..c/c..", std::nullopt},
  };
  const Fixture f;
  for (const Case& c : cases) {
    // The two encodings write some characters differently, "@" for one, but must refuse the same
    // names and decode to the same path.
    for (const auto encoding : {storage::NameEncoding::kPlain, storage::NameEncoding::kCopy}) {
      SCOPED_TRACE(c.name);
      auto target = storage::blob_url(f.services, {"acct", "box", c.name, "sv=1&sig=s"}, encoding);
      if (c.refusal) {
        EXPECT_EQ(target, std::unexpected(std::string(*c.refusal)));
        // A refused name has no URL, so the checks below must not touch target.
        continue;
      }
      ASSERT_TRUE(target.has_value()) << target.error();
      // Decoding exactly once must give the name back. "%41.txt" has to travel as %2541.txt: sent
      // as it is, it would decode to A.txt and address another blob.
      EXPECT_EQ(url::percent_decode(target->pathname()), "/box/" + c.name) << target->href();
      EXPECT_EQ(target->hostname(), "acct.blob.core.windows.net");
      // The name with "?" and "#" must not leak into the query, which is the token and nothing
      // else.
      EXPECT_EQ(target->search(), "?sv=1&sig=s");
    }
  }
}

TEST(StoragePieces, EncodeBlobPath) {
  // Non-ASCII letters are encoded byte by byte as UTF-8, slashes stay, even doubled ones, and the
  // space is left alone. The literal with the control characters is split because a hex escape
  // swallows any hex digits after it: without the split, the "b" would become part of the escape.
  const std::vector<std::pair<std::string, std::string>> cases = {
      {"user@x.com/f.png", "user%40x.com/f.png"},
      {"\xC3\xA9", "%C3%A9"},
      {"a\x01"
       "b\x7f",
       "a%01b%7F"},
      {"a b%c", "a b%25c"},
      {"q?h#", "q%3Fh%23"},
      {"/a//b/", "/a//b/"},
  };
  for (const auto& [name, encoded] : cases) EXPECT_EQ(storage::encode_blob_path(name), encoded);
}

TEST(StoragePieces, ParseU64) {
  struct Case {
    std::string text;
    // Allows a single leading "+". The listings differ here: list_blobs_detailed reads a size of
    // "+42" as 42, while fetch_azure_container_files gives 0 for it.
    bool allow_plus;
    std::optional<std::uint64_t> value;
  };
  // The whole text has to be digits, so the leading space is not skipped. 18446744073709551615 is
  // the largest value that fits; one more gives nullopt and does not wrap round to 0.
  const std::vector<Case> cases = {
      {"42", true, 42},
      {"+42", true, 42},
      {"+42", false, std::nullopt},
      {"-1", true, {}},
      {" 42", true, {}},
      {"abc", true, {}},
      {"", true, {}},
      {"+", true, {}},
      {"18446744073709551615", true, UINT64_MAX},
      {"18446744073709551616", true, {}},
      {"++1", true, {}},
  };
  for (const Case& c : cases)
    EXPECT_EQ(storage::parse_u64(c.text, c.allow_plus), c.value) << c.text;
}

TEST(StoragePieces, BlobListingParser) {
  struct Case {
    std::string name;
    std::string xml;
    std::vector<storage::ListedBlob> items;  // through list_blobs_detailed, without url
    // The start of the expected error, or empty when the listing must parse.
    std::string error;
  };
  // Takes the name and size first, for short rows, and puts them into the member order of
  // ListedBlob, which begins with the type and the etag. The url stays empty to match the cleared
  // one in the loop.
  auto blob = [](std::string name, std::uint64_t size, std::string type, std::string modified = "",
                 std::string etag = "") {
    return storage::ListedBlob{
        std::move(type), std::move(etag), std::move(modified), std::move(name), size, ""};
  };
  const std::string head = "<?xml version=\"1.0\" encoding=\"utf-8\"?>";
  // A missing or self-closing type becomes application/octet-stream, and a size of -3 becomes 0.
  // Line breaks around a size are ignored. A name marked Encoded="true" is percent-decoded as
  // well, since XML 1.0 has no way to hold a character such as U+0001. A truncated document is an
  // error as a whole: the blob that was complete is not returned.
  const std::vector<Case> cases = {
      {"empty container",
       head + "<EnumerationResults><Blobs /><NextMarker /></EnumerationResults>",
       {},
       ""},
      {"entities decoded",
       "<EnumerationResults><Blobs><Blob><Name>A&amp;B/x &lt;1&gt; "
       "&#233;</Name></Blob></Blobs></EnumerationResults>",
       {blob("A&B/x <1> \xC3\xA9", 0, "application/octet-stream")},
       ""},
      {"properties, self-closing type, plus sign",
       "<EnumerationResults><Blobs><Blob><Name>a</Name><Properties><Last-Modified>Mon</"
       "Last-Modified>"
       "<Etag>0x8</Etag><Content-Length>+42</Content-Length><Content-Type /></Properties></Blob>"
       "</Blobs></EnumerationResults>",
       {blob("a", 42, "application/octet-stream", "Mon", "0x8")},
       ""},
      {"multi-line and odd whitespace",
       "<EnumerationResults>\r\n  "
       "<Blobs>\n\t<Blob>\n<Name>a</Name>\n<Properties>\n<Content-Length>\n7\n"
       "</Content-Length>\n<Content-Type>text/plain</Content-Type></Properties></Blob></Blobs>\n"
       "</EnumerationResults>\n",
       {blob("a", 7, "text/plain")},
       ""},
      {"missing name gives an empty name",
       "<EnumerationResults><Blobs><Blob><Properties/></Blob></Blobs></EnumerationResults>",
       {blob("", 0, "application/octet-stream")},
       ""},
      {"encoded name",
       "<EnumerationResults><Blobs><Blob><Name "
       "Encoded=\"true\">a%01b</Name></Blob></Blobs></EnumerationResults>",
       {blob("a\x01"
             "b",
             0, "application/octet-stream")},
       ""},
      {"bad sizes",
       "<EnumerationResults><Blobs><Blob><Name>n</Name><Properties><Content-Length>-3"
       "</Content-Length></Properties></Blob></Blobs></EnumerationResults>",
       {blob("n", 0, "application/octet-stream")},
       ""},
      {"truncated",
       "<EnumerationResults><Blobs><Blob><Name>a</Name></Blob><Blob><Name>b",
       {},
       "Failed to read response: invalid XML: Start-end tags mismatch at offset"},
      {"not a listing",
       "<Error><Code>x</Code></Error>",
       {},
       "Failed to read response: the answer is not a listing"},
      {"empty body", "", {}, "Failed to read response: invalid XML: No document element found"},
  };
  for (const Case& c : cases) {
    Fixture f;
    f.fake->queue(ok(c.xml));
    auto items = storage::list_blobs_detailed(f.services, {"acct", "box", "sv=1", {}, {}});
    if (!c.error.empty()) {
      ASSERT_FALSE(items.has_value()) << c.name;
      // Only the start is compared, because the truncated row ends in an offset that the table
      // leaves out.
      EXPECT_TRUE(items.error().starts_with(c.error)) << c.name << ": " << items.error();
      continue;
    }
    ASSERT_TRUE(items.has_value()) << c.name << ": " << items.error();
    // A non-const reference, since the loop changes the items. The url is checked by its two ends
    // and then cleared, so that the comparison below can cover the whole struct.
    for (auto& item : *items) {
      EXPECT_TRUE(item.url.starts_with(std::string(kHost) + "/box/")) << item.url;
      EXPECT_TRUE(item.url.ends_with("?sv=1")) << item.url;
      item.url.clear();
    }
    EXPECT_EQ(*items, c.items) << c.name;
  }
}

TEST(StoragePieces, TwinListingsSkipNamelessBlocksAndRefusePlusSizes) {
  Fixture f;
  // The first blob has no name and must vanish from the result, whereas list_blobs_detailed keeps
  // such a blob with an empty name. The second tests the size with a plus sign.
  f.fake->queue(
      ok("<EnumerationResults><Blobs><Blob><Properties/></Blob><Blob><Name>a?b</Name>"
         "<Properties><Content-Length>+42</Content-Length><Etag>e</Etag></Properties>"
         "</Blob></Blobs></EnumerationResults>"));
  auto files = storage::fetch_azure_container_files(f.services, {"acct", "box", "sv=1"});
  ASSERT_TRUE(files.has_value()) << files.error();
  // The size is 0 because "+42" is not accepted here, and the etag is not passed on. The name
  // keeps its "?" while the url has %3F, as otherwise the query would start inside the name.
  EXPECT_EQ(files->dump(),
            R"([{"contentType":"application/octet-stream","lastModified":"","name":"a?b","size":0,)"
            R"("url":"https://acct.blob.core.windows.net/box/a%3Fb?sv=1"}])");
  // The same fixture serves again, as the first command has used up its answer. The self-closing
  // Container has no name and is skipped in the same way as the nameless blob.
  f.fake->queue(
      ok("<EnumerationResults><Containers><Container><Name>c1</Name><Properties>"
         "<Last-Modified>Tue</Last-Modified></Properties></Container><Container/>"
         "</Containers></EnumerationResults>"));
  auto containers = storage::list_azure_containers(f.services, "acct", "sv=1");
  ASSERT_TRUE(containers.has_value()) << containers.error();
  EXPECT_EQ(containers->dump(), R"([{"lastModified":"Tue","name":"c1"}])");
}

}  // namespace
}  // namespace corvanel
