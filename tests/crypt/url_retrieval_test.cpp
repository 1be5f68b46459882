// Fetching a distribution point: what each URL retrieval policy fetches and
// follows, and the size a CRL may have, against loopback servers.
#include "platform/crypt/internal/url_retrieval.h"

#include <gtest/gtest.h>

#include "tests/support/temporary_profile.h"
#include "tests/support/test_http_server.h"

namespace platform::crypt::internal {
namespace {

using namespace varnock::testing;

constexpr std::size_t kLargestBody = 64u << 20;
const UrlRetrievalPolicy kDefault{};
const UrlRetrievalPolicy kPlainHttp{.plain_http = true};

// Answers /from with a redirect to /to and everything else with its path.
HttpReply Redirecting(const HttpExchange& request) {
  if (request.path == "/from") return {.status = 302, .headers = {{"Location", "/to"}}};
  return {.body = request.path};
}

std::optional<std::string> Fetched(const std::string& url, const UrlRetrievalPolicy& policy) {
  const auto body = RetrieveUrl(url, policy, 5000);
  if (!body) return std::nullopt;
  return std::string(body->begin(), body->end());
}

TEST(UrlRetrieval, FetchesAndFollowsAsThePolicySays) {
  TemporaryProfile profile;
  const TlsAuthority tls;
  profile.Install(tls.root.Certificate(), Location::kCurrentUser, "ROOT", KeyBinding::kNone);
  TestHttpServer http(Redirecting);
  TestHttpServer https(Redirecting, &tls.server);
  const std::string upper_case = "HTTP://127.0.0.1:" + std::to_string(http.Port());
  const struct {
    const char* reason;
    std::string url;
    const UrlRetrievalPolicy& policy;
    std::optional<std::string> body;
  } cases[] = {
      {"http", http.Origin() + "/ca.crl", kDefault, "/ca.crl"},
      {"http, plain", http.Origin() + "/ca.crl", kPlainHttp, "/ca.crl"},
      {"the scheme in capitals, plain", upper_case + "/ca.crl", kPlainHttp, "/ca.crl"},
      {"a redirect", http.Origin() + "/from", kDefault, "/to"},
      {"a redirect, plain", http.Origin() + "/from", kPlainHttp, std::nullopt},
      {"https", https.Origin() + "/ca.crl", kDefault, "/ca.crl"},
      {"https, plain", https.Origin() + "/ca.crl", kPlainHttp, std::nullopt},
  };
  for (const auto& row : cases) EXPECT_EQ(Fetched(row.url, row.policy), row.body) << row.reason;
  // A plain fetch neither asked for the redirect's target nor reached the
  // https server.
  const auto asked = [](const TestHttpServer& server, const std::string& path) {
    std::size_t count = 0;
    for (const HttpExchange& request : server.Requests()) count += request.path == path;
    return count;
  };
  EXPECT_EQ(asked(http, "/from"), 2u);
  EXPECT_EQ(asked(http, "/to"), 1u);
  EXPECT_EQ(https.Requests().size(), 1u);
}

TEST(UrlRetrieval, RefusesABodyBeyond64MiB) {
  TemporaryProfile profile;
  TestHttpServer server([](const HttpExchange& request) {
    return HttpReply{.body = std::string(kLargestBody + (request.path == "/over" ? 1 : 0), 'c')};
  });
  const auto largest = RetrieveUrl(server.Origin() + "/largest", kPlainHttp, 60000);
  ASSERT_TRUE(largest);
  EXPECT_EQ(largest->size(), kLargestBody);
  EXPECT_FALSE(RetrieveUrl(server.Origin() + "/over", kPlainHttp, 60000));
}

}  // namespace
}  // namespace platform::crypt::internal
