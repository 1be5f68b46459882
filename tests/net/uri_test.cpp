// ParseURI: the pieces of every kind of URL the callers pass.
#include "net/uri.h"

#include <gtest/gtest.h>

namespace varnock {
namespace {

struct UriCase {
  const char* name;
  std::string url;
  TURI expected;
};

const std::string kLongPath = "/" + std::string(5000, 'a');

std::vector<UriCase> Cases() {
  return {
      {"NoScheme", "just text/with:colon@at", {"", "", 80, "", "", "just text/with:colon@at"}},
      {"HostAlone", "http://tsa.example", {"http", "tsa.example", 80, "", "", "/"}},
      {"HttpsAnyCase", "hTTpS://tsa.example", {"hTTpS", "tsa.example", 443, "", "", "/"}},
      {"PortAndQuery",
       "http://tsa.example:8080/tsp?a=1&b=2",
       {"http", "tsa.example", 8080, "", "", "/tsp?a=1&b=2"}},
      {"PortNotANumberHttp", "http://h:8o/x", {"http", "h", 80, "", "", "/x"}},
      {"PortEmptyHttps", "https://h:/x", {"https", "h", 443, "", "", "/x"}},
      {"PortNotANumberHttps", "HTTPS://h:https", {"HTTPS", "h", 443, "", "", "/"}},
      {"UserPasswordPort", "http://user:secret@h:81/p", {"http", "h", 81, "user", "secret", "/p"}},
      {"UserWithoutPassword", "http://user@h/", {"http", "h", 80, "user", "", "/"}},
      // The first "@" ends the user information: the rest is the host.
      {"TwoAts", "http://a@b@c/", {"http", "b@c", 80, "a", "", "/"}},
      {"OtherScheme", "ftp://h", {"ftp", "h", 80, "", "", "/"}},
      {"EmptyScheme", "://h:90", {"", "h", 90, "", "", "/"}},
      // Out of range values stay as written; the stream refuses them.
      {"PortBeyond16Bits", "http://h:70000/", {"http", "h", 70000, "", "", "/"}},
      // Nothing is cut: the stream refuses what is too long.
      {"Long", "http://h" + kLongPath, {"http", "h", 80, "", "", kLongPath}},
  };
}

class ParseUriCases : public testing::TestWithParam<UriCase> {};

TEST_P(ParseUriCases, SplitsThePieces) {
  const UriCase& c = GetParam();
  TURI uri{"x", "x", 1, "x", "x", "x"};
  ParseURI(c.url, uri);
  EXPECT_EQ(uri.Protocol, c.expected.Protocol);
  EXPECT_EQ(uri.Host, c.expected.Host);
  EXPECT_EQ(uri.Port, c.expected.Port);
  EXPECT_EQ(uri.User, c.expected.User);
  EXPECT_EQ(uri.Password, c.expected.Password);
  EXPECT_EQ(uri.Path, c.expected.Path);
}

INSTANTIATE_TEST_SUITE_P(Net, ParseUriCases, testing::ValuesIn(Cases()),
                         [](const auto& test) { return std::string(test.param.name); });

}  // namespace
}  // namespace varnock
