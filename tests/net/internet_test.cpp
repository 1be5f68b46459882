// The Internet client below the stream: its time-out configuration, the
// URL form of a request, the test mapping that never leaves loopback, and
// the options set on curl, each checked.
#include "platform/inet/internet.h"

#include <gtest/gtest.h>

#include <string_view>

#include "platform/base/error_codes.h"
#include "platform/inet/internal/curl_setup.h"
#include "platform/sys/last_error.h"
#include "tests/support/temporary_profile.h"
#include "tests/support/test_http_server.h"

namespace platform::inet {
namespace {

using varnock::testing::HttpExchange;
using varnock::testing::HttpReply;
using varnock::testing::ScopedEnvironment;
using varnock::testing::TestHttpServer;

// An option curl refuses is named in the failure, with curl's own text.
TEST(CurlOptions, ARefusedOptionIsNamedInTheReason) {
  ASSERT_TRUE(internal::StartCurl());
  const internal::CurlEasyPtr easy(internal::Curl().easy_init());
  ASSERT_TRUE(easy);
  internal::CurlFailure failure;
  EXPECT_TRUE(internal::SetOption(easy.get(), CURLOPT_NOSIGNAL, 1L, failure));
  EXPECT_EQ(failure.code, CURLE_OK);
  EXPECT_EQ(failure.reason, "");
  EXPECT_FALSE(
      internal::SetOption(easy.get(), CURLOPT_PROTOCOLS_STR, "http,no-such-scheme", failure));
  EXPECT_NE(failure.code, CURLE_OK);
  const std::string_view prefix = "curl_easy_setopt(CURLOPT_PROTOCOLS_STR): ";
  EXPECT_TRUE(failure.reason.starts_with(prefix)) << failure.reason;
  EXPECT_EQ(failure.reason.substr(prefix.size()), internal::Curl().easy_strerror(failure.code));
}

struct TimeoutCase {
  const char* value;
  InternetTimeouts expected;
};

TEST(InternetTimeouts, ComeFromTheVariableOrTheDefaults) {
  const InternetTimeouts defaults;
  EXPECT_EQ(defaults.connect_ms, 30000u);
  EXPECT_EQ(defaults.receive_ms, 60000u);
  EXPECT_EQ(defaults.total_ms, 600000u);
  for (const TimeoutCase c :
       {TimeoutCase{"1,2,3", {1, 2, 3}}, TimeoutCase{"1,2", defaults},  // too few
        TimeoutCase{"1,2,3,4", defaults},                               // too many
        TimeoutCase{"0,2,3", defaults},                                 // no time at all
        TimeoutCase{"1,x,3", defaults}, TimeoutCase{"", defaults}}) {
    const ScopedEnvironment variable("VARNOCK_HTTP_TIMEOUTS", c.value);
    const InternetTimeouts timeouts = DefaultTimeouts();
    EXPECT_EQ(timeouts.connect_ms, c.expected.connect_ms) << c.value;
    EXPECT_EQ(timeouts.receive_ms, c.expected.receive_ms) << c.value;
    EXPECT_EQ(timeouts.total_ms, c.expected.total_ms) << c.value;
  }
}

class Internet : public ::testing::Test {
 protected:
  varnock::testing::TemporaryProfile m_profile;
};

TEST_F(Internet, OpenUrlGivesTheStatusAndTheBody) {
  TestHttpServer server([](const HttpExchange&) { return HttpReply{.status = 203, .body = "b"}; });
  auto session = InternetSession::Open();
  ASSERT_TRUE(session);
  auto request = HttpRequest::OpenUrl(*session, server.Origin() + "/a?b=c", INTERNET_FLAG_RELOAD);
  ASSERT_TRUE(request);
  EXPECT_EQ(request->StatusCode(), 203u);
  std::uint8_t buffer[8];
  EXPECT_EQ(request->Read(buffer), 1u);
  EXPECT_EQ(request->Read(buffer), 0u);
  EXPECT_EQ(server.Requests()[0].path, "/a?b=c");
}

TEST_F(Internet, TheStatusIsThatOfTheAnswerCurlFinallyGets) {
  struct AnsweredCase {
    const char* name;
    std::string user_information;
    HttpReply first;  // to a request without credentials at /a
  };
  const HttpReply redirect{.status = 302, .headers = {{"Location", "/b"}}, .body = "moved"};
  const HttpReply challenge{
      .status = 401, .headers = {{"WWW-Authenticate", "Basic realm=\"t\""}}, .body = "denied"};
  for (const AnsweredCase& c : {AnsweredCase{"redirect", "", redirect},
                                AnsweredCase{"challenge", "user:secret@", challenge}}) {
    TestHttpServer server([&](const HttpExchange& request) {
      if (request.path == "/a" && !request.Header("Authorization")) return c.first;
      return HttpReply{.body = "final"};
    });
    auto session = InternetSession::Open();
    ASSERT_TRUE(session);
    const std::string url = "http://" + c.user_information + server.Origin().substr(7) + "/a";
    auto request = HttpRequest::OpenUrl(*session, url, 0);
    ASSERT_TRUE(request) << c.name;
    EXPECT_EQ(request->StatusCode(), 200u) << c.name;
    std::uint8_t buffer[16];
    EXPECT_EQ(request->Read(buffer), 5u) << c.name;
    EXPECT_EQ(std::string(buffer, buffer + 5), "final") << c.name;
    EXPECT_EQ(server.Requests().size(), 2u) << c.name;
  }
}

TEST_F(Internet, AChallengeNotAnsweredIsTheAnswer) {
  TestHttpServer server([](const HttpExchange&) {
    return HttpReply{
        .status = 401, .headers = {{"WWW-Authenticate", "Basic realm=\"t\""}}, .body = "denied"};
  });
  auto session = InternetSession::Open();
  ASSERT_TRUE(session);
  for (const std::string user_information : {"", "user:wrong@"}) {
    auto request = HttpRequest::OpenUrl(
        *session, "http://" + user_information + server.Origin().substr(7) + "/a", 0);
    ASSERT_TRUE(request) << user_information;
    EXPECT_EQ(request->StatusCode(), 401u) << user_information;
    std::uint8_t buffer[16];
    EXPECT_EQ(request->Read(buffer), 6u) << user_information;
  }
  EXPECT_EQ(server.Requests().size(), 3u) << "one request without credentials, two with";
}

TEST_F(Internet, OpenUrlRefusesOtherSchemes) {
  auto session = InternetSession::Open();
  ASSERT_TRUE(session);
  EXPECT_FALSE(HttpRequest::OpenUrl(*session, "file:///etc/passwd", 0));
  EXPECT_EQ(GetLastError(), ERROR_INTERNET_UNRECOGNIZED_SCHEME);
  EXPECT_FALSE(HttpRequest::OpenUrl(*session, "no url", 0));
  EXPECT_EQ(GetLastError(), ERROR_INTERNET_INVALID_URL);
}

TEST_F(Internet, TheTestMappingOnlyLeadsToLoopback) {
  TestHttpServer server([](const HttpExchange&) { return HttpReply{.body = "mapped"}; });
  const varnock::testing::ClosedLoopbackPort closed_port;
  const int closed = closed_port.Port();
  auto session = InternetSession::Open();
  ASSERT_TRUE(session);
  const std::string closed_url = closed_port.Origin() + "/";
  {
    const ScopedEnvironment mapping(
        "VARNOCK_TEST_CONNECT_TO",
        "127.0.0.1:" + std::to_string(closed) + ":127.0.0.1:" + std::to_string(server.Port()));
    auto request = HttpRequest::OpenUrl(*session, closed_url, 0);
    ASSERT_TRUE(request);
    EXPECT_EQ(request->StatusCode(), 200u);
  }
  for (const std::string& target :
       std::vector<std::string>{"192.0.2.1:" + std::to_string(server.Port()), "localhost:1",
                                "127.0.0.1:", "127.0.0.1:80x"}) {
    const ScopedEnvironment mapping("VARNOCK_TEST_CONNECT_TO",
                                    "127.0.0.1:" + std::to_string(closed) + ":" + target);
    EXPECT_FALSE(HttpRequest::OpenUrl(*session, closed_url, 0)) << target;
    EXPECT_EQ(GetLastError(), ERROR_INTERNET_CANNOT_CONNECT) << target;
  }
}

}  // namespace
}  // namespace platform::inet
