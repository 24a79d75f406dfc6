// Who may call the service: every route answers 401 without a good bearer token, 403 when the
// request names another user, 400 for a malformed e-mail; failures are JSON with a string detail.
#include <gtest/gtest.h>

#include "support/case_name.h"
#include "support/raw_connection.h"
#include "support/service_harness.h"

namespace corvanel::backend {
namespace {

using test_support::body_of;
using test_support::ServiceHarness;

constexpr char kUser[] = "ada@example.com";

ServiceHarness& harness() {
  static ServiceHarness instance;
  return instance;
}

void expect_detail(const httplib::Result& result, int status) {
  ASSERT_TRUE(result);
  EXPECT_EQ(result->status, status) << result->body;
  EXPECT_EQ(result->get_header_value("Content-Type"), "application/json; charset=utf-8");
  const Json body = body_of(result);
  ASSERT_TRUE(body.is_object()) << result->body;
  ASSERT_TRUE(body.contains("detail"));
  EXPECT_TRUE(body["detail"].is_string());
}

struct AuthCase {
  const char* label;
  std::function<std::string(test_support::TestIdentity&)> token;  // "" = no header
  int status;
};

const AuthCase kAuthCases[] = {
    {"no bearer", [](auto&) { return std::string(); }, 401},
    {"expired token",
     [](auto& id) {
       Json claims = id.claims_for(kUser);
       claims["exp"] = claims["iat"].template get<std::int64_t>() - 7200;
       return id.sign(claims);
     },
     401},
    {"garbage token", [](auto&) { return std::string("not-a-token"); }, 401},
    {"token from another key",
     [](auto&) {
       test_support::TestIdentity stranger;
       return stranger.token_for(kUser);
     },
     401},
    {"good token", [](auto& id) { return id.token_for(kUser); }, 200},
};

class BearerTest : public ::testing::TestWithParam<AuthCase> {};

TEST_P(BearerTest, StorageTokensNeedAGoodBearer) {
  const AuthCase& c = GetParam();
  auto client = harness().client_with_token(c.token(harness().identity()));
  auto result = client->Get("/sas-issuer-backend/generate_sas?email=ada%40example.com");
  ASSERT_TRUE(result);
  EXPECT_EQ(result->status, c.status) << result->body;
  if (c.status != 200) expect_detail(result, c.status);
}

INSTANTIATE_TEST_SUITE_P(Cases, BearerTest, ::testing::ValuesIn(kAuthCases), [](const auto& info) {
  return corvanel::test_support::case_name(info.param.label);
});

struct EmailCase {
  const char* label;
  const char* query;
  int status;
};

const EmailCase kEmailCases[] = {
    {"own e-mail", "email=ada%40example.com", 200},
    {"another user's e-mail", "email=bob%40example.com", 403},
    {"same e-mail in other case", "email=Ada%40example.com", 403},
    {"no e-mail", "", 400},
    {"malformed e-mail", "email=ada-at-example.com", 400},
    {"e-mail without top-level domain", "email=ada%40example", 400},
};

class EmailTest : public ::testing::TestWithParam<EmailCase> {};

TEST_P(EmailTest, StorageTokensOnlyForTheCaller) {
  const EmailCase& c = GetParam();
  auto client = harness().client(kUser);
  auto result = client->Get(std::string("/sas-issuer-backend/generate_sas?") + c.query);
  ASSERT_TRUE(result);
  EXPECT_EQ(result->status, c.status) << result->body;
  if (c.status != 200) {
    expect_detail(result, c.status);
  } else {
    EXPECT_EQ(body_of(result)["user_folder"], kUser);
  }
}

INSTANTIATE_TEST_SUITE_P(Cases, EmailTest, ::testing::ValuesIn(kEmailCases), [](const auto& info) {
  return corvanel::test_support::case_name(info.param.label);
});

// The interface sends its comparison POST and its DELETEs with neither a body nor a
// Content-Length; the server must answer them rather than wait for a body or refuse them.
struct NoLengthCase {
  const char* label;
  const char* request_line;
  const char* status_line;
  const char* body_part;
};

const NoLengthCase kNoLength[] = {
    // Reaches the handler: the empty body is not JSON.
    {"POST", "POST /extract_figma HTTP/1.1", "HTTP/1.1 400", "\"INVALID_REQUEST\""},
    // Reaches the handler: another user's name is refused.
    {"DELETE", "DELETE /oauth/revoke/bob%40example.com HTTP/1.1", "HTTP/1.1 403", "\"detail\""},
};

class NoLengthTest : public ::testing::TestWithParam<NoLengthCase> {};

TEST_P(NoLengthTest, IsServedAsAnEmptyBody) {
  const NoLengthCase& c = GetParam();
  test_support::RawConnection connection(harness().port());
  ASSERT_TRUE(connection.send_all(
      std::string(c.request_line) + "\r\nHost: 127.0.0.1\r\nAuthorization: Bearer " +
      harness().identity().token_for(kUser) + "\r\nConnection: close\r\n\r\n"));
  const std::string reply = connection.read_response(std::chrono::seconds(10));
  EXPECT_TRUE(reply.starts_with(c.status_line)) << reply;
  EXPECT_NE(reply.find(c.body_part), std::string::npos) << reply;
}

INSTANTIATE_TEST_SUITE_P(Cases, NoLengthTest, ::testing::ValuesIn(kNoLength), [](const auto& info) {
  return corvanel::test_support::case_name(info.param.label);
});

TEST(ServiceRoutes, UnknownPathIsJsonNotFound) {
  auto client = harness().client(kUser);
  expect_detail(client->Get("/no/such/route"), 404);
}

}  // namespace
}  // namespace corvanel::backend

namespace corvanel::backend {
namespace {

// One connection carries several requests while each is read to its end; a request refused
// before its body was read closes the connection, so that body is never read as a request.
TEST(ServiceConnections, KeepAliveServesEachRequestOnce) {
  test_support::RawConnection connection(harness().port());
  const std::string get =
      "GET /sas-issuer-backend/generate_sas?email=ada%40example.com HTTP/1.1\r\n"
      "Host: 127.0.0.1\r\nAuthorization: Bearer " +
      harness().identity().token_for(kUser) + "\r\n\r\n";
  for (int i = 0; i < 3; ++i) {
    ASSERT_TRUE(connection.send_all(get));
    const std::string reply = connection.read_response(std::chrono::seconds(10));
    EXPECT_TRUE(reply.starts_with("HTTP/1.1 200")) << reply;
  }
  EXPECT_FALSE(connection.wait_closed(std::chrono::milliseconds(200)).has_value());
}

TEST(ServiceConnections, AnUnreadBodyIsNeverReadAsTheNextRequest) {
  const std::string smuggled =
      "GET /sas-issuer-backend/generate_sas?email=ada%40example.com HTTP/1.1\r\n"
      "Host: 127.0.0.1\r\nAuthorization: Bearer " +
      harness().identity().token_for(kUser) + "\r\n\r\n";
  const std::string unsigned_post =
      "POST /extract_figma HTTP/1.1\r\nHost: 127.0.0.1\r\n"
      "Content-Type: application/json\r\nContent-Length: " +
      std::to_string(smuggled.size()) + "\r\n\r\n" + smuggled;
  test_support::RawConnection connection(harness().port());
  ASSERT_TRUE(connection.send_all(unsigned_post));
  const std::string reply = connection.read_response(std::chrono::seconds(10));
  EXPECT_TRUE(reply.starts_with("HTTP/1.1 401")) << reply;
  EXPECT_NE(reply.find("Connection: close"), std::string::npos) << reply;
  // Nothing more arrives before the connection ends: no answer to the body's request.
  EXPECT_EQ(connection.read_response(std::chrono::seconds(5)), "");
  EXPECT_TRUE(connection.wait_closed(std::chrono::seconds(1)).has_value());
}

}  // namespace
}  // namespace corvanel::backend
