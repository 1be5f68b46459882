// THTTPStream against a loopback server: the request exactly as it goes on
// the wire, the body rules, the failures and their messages.
#include "net/http_stream.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <clocale>
#include <optional>

#include "net/uri.h"
#include "platform/base/error_codes.h"
#include "tests/support/single_octet_locale.h"
#include "tests/support/temporary_profile.h"
#include "tests/support/test_http_server.h"

namespace varnock {
namespace {

using testing::HttpExchange;
using testing::HttpReply;
using testing::TestHttpServer;

std::vector<std::uint8_t> Octets(const std::string& text) {
  return {text.begin(), text.end()};
}

std::string ReadAll(THTTPStream& stream, std::size_t chunk = 8193) {
  std::string all;
  std::vector<std::uint8_t> buffer(chunk);
  for (;;) {
    const std::size_t count = stream.Read(buffer);
    all.append(buffer.begin(), buffer.begin() + static_cast<std::ptrdiff_t>(count));
    if (count < chunk) return all;
  }
}

std::string SendError(DWORD code) {
  return "Ошибка отправки или получения данных с сервера . Код ошибки " + std::to_string(code);
}

class HttpStream : public ::testing::Test {
 protected:
  // A stream to the server, from its URL as the callers split it.
  std::unique_ptr<THTTPStream> Open(const std::string& url, const std::string& method = "GET",
                                    const std::vector<std::string>& headers = {}) {
    TURI uri;
    ParseURI(url, uri);
    return std::make_unique<THTTPStream>(uri.Host, uri.Path, uri.User, uri.Password, headers,
                                         method, uri.Port,
                                         uri.Protocol == "https" || uri.Protocol == "HTTPS");
  }

  testing::TemporaryProfile m_profile;
};

HttpReply Echo(const HttpExchange& request) {
  return HttpReply{.body = "echo:" + request.body};
}

TEST_F(HttpStream, PostsExactlyTheHostAndTheGivenHeadersOverHttp10) {
  TestHttpServer server(Echo);
  const std::string body(37, '\x30');
  auto stream = Open(server.Origin() + "/tsa?x=1", "POST",
                     {"content-Type:application/timestamp-query",
                      "content-Length:" + std::to_string(body.size())});
  stream->Write(Octets(body));
  EXPECT_EQ(ReadAll(*stream, 32768), "echo:" + body);

  const auto requests = server.Requests();
  ASSERT_EQ(requests.size(), 1u);
  const HttpExchange& request = requests[0];
  EXPECT_EQ(request.method, "POST");
  EXPECT_EQ(request.version, "HTTP/1.0");
  EXPECT_EQ(request.path, "/tsa?x=1");
  EXPECT_EQ(request.body, body);
  // The server keeps the names as sent, though not their order.
  std::vector<std::pair<std::string, std::string>> expected = {
      {"Host", "127.0.0.1:" + std::to_string(server.Port())},
      {"content-Type", "application/timestamp-query"},
      {"content-Length", "37"}};
  auto headers = request.headers;
  std::sort(headers.begin(), headers.end());
  std::sort(expected.begin(), expected.end());
  EXPECT_EQ(headers, expected);
}

TEST_F(HttpStream, GetSendsNoHeaderOfLibcurlsOwn) {
  TestHttpServer server(Echo);
  auto stream = Open(server.Origin() + "/");
  EXPECT_EQ(ReadAll(*stream), "echo:");
  const auto requests = server.Requests();
  ASSERT_EQ(requests.size(), 1u);
  EXPECT_EQ(requests[0].method, "GET");
  ASSERT_EQ(requests[0].headers.size(), 1u);
  EXPECT_EQ(requests[0].headers[0].first, "Host");
}

TEST_F(HttpStream, PostWithoutContentTypeGetsNoFormType) {
  TestHttpServer server(Echo);
  {
    auto stream = Open(server.Origin() + "/in", "POST");
    stream->Write(Octets("a=b"));
  }
  const auto requests = server.Requests();
  ASSERT_EQ(requests.size(), 1u);
  EXPECT_EQ(requests[0].Header("Content-Type"), std::nullopt);
  EXPECT_EQ(requests[0].Header("Content-Length"), "3");
  EXPECT_EQ(requests[0].Header("Expect"), std::nullopt);
}

struct HeaderCase {
  const char* name;
  std::vector<std::string> given;
  std::string block;
};

class HttpStreamHeaders : public HttpStream, public ::testing::WithParamInterface<HeaderCase> {};

TEST_P(HttpStreamHeaders, TakesEntriesWithAValue) {
  TestHttpServer server(Echo);
  EXPECT_EQ(Open(server.Origin(), "GET", GetParam().given)->Headers(), GetParam().block);
  EXPECT_TRUE(server.Requests().empty());  // nothing read: nothing sent
}

INSTANTIATE_TEST_SUITE_P(
    Net, HttpStreamHeaders,
    ::testing::Values(HeaderCase{"One", {"X-A:1"}, "X-A:1"},
                      HeaderCase{"EmptyValue", {"X-A:", "X-B:2"}, "X-B:2"},
                      HeaderCase{"BlankValue", {"X-A: \t ", "X-B: 2 "}, "X-B: 2 "},
                      HeaderCase{"NoColon", {"X-A", "X-B:2"}, "X-B:2"},
                      HeaderCase{"Two", {"X-A:1", "X-B:2"}, "X-A:1\r\nX-B:2"},
                      // Only the first 255 characters of a value are looked at.
                      HeaderCase{"ValueBlankAtFirst", {"X-A:" + std::string(255, ' ') + "v"}, ""}),
    [](const auto& test) { return std::string(test.param.name); });

TEST_F(HttpStream, RefusesHeadersWithLineBreaksOrNul) {
  TestHttpServer server(Echo);
  for (const std::string& header :
       {std::string("X-A:1\r\nX-Injected:2"), std::string("X-A:1\n"), std::string("X-A:1\r"),
        std::string("X-A:1\0x", 7), std::string("X\nA:1")}) {
    try {
      Open(server.Origin(), "GET", {header});
      ADD_FAILURE() << "taken: " << header;
    } catch (const Exception& error) {
      EXPECT_EQ(error.Message(), "Ошибка подготовки запроса к серверу 127.0.0.1");
    }
  }
  EXPECT_TRUE(server.Requests().empty());
}

// A header entry as a caller gives it and what the server receives of it:
// its name and value, or nothing when the stream refuses it.
struct HeaderNameCase {
  const char* name;
  std::string entry;
  std::optional<std::pair<std::string, std::string>> received;
};

class HttpStreamHeaderNames : public HttpStream,
                              public ::testing::WithParamInterface<HeaderNameCase> {};

TEST_P(HttpStreamHeaderNames, AreJudgedAsAsciiWhateverTheLocale) {
  const testing::SingleOctetLocale single_octet;
  if (!single_octet.Built()) GTEST_SKIP() << "localedef cannot build a single-octet locale";
  const HeaderNameCase& c = GetParam();
  for (const char* locale : {"C", testing::SingleOctetLocale::kName}) {
    ASSERT_NE(std::setlocale(LC_ALL, locale), nullptr) << locale;
    TestHttpServer server(Echo);
    try {
      auto stream = Open(server.Origin() + "/", "GET", {c.entry});
      EXPECT_EQ(stream->Headers(), c.entry) << locale << ": kept whole";
      EXPECT_EQ(ReadAll(*stream), "echo:") << locale;
      EXPECT_TRUE(c.received) << locale << ": taken";
    } catch (const Exception& error) {
      EXPECT_FALSE(c.received) << locale << ": " << error.Message();
      EXPECT_EQ(error.Message(), "Ошибка подготовки запроса к серверу 127.0.0.1") << locale;
    }
    const auto requests = server.Requests();
    ASSERT_EQ(requests.size(), c.received ? 1u : 0u) << locale;
    if (c.received) {
      EXPECT_EQ(requests[0].Header(c.received->first), c.received->second) << locale;
      EXPECT_EQ(requests[0].headers.size(), 2u) << locale << ": Host and the one given";
    }
  }
}

INSTANTIATE_TEST_SUITE_P(
    Net, HttpStreamHeaderNames,
    ::testing::Values(HeaderNameCase{"Plain", "X-Sp:v", std::pair{"X-Sp", "v"}},
                      // As signURI's "name=value" line " X-Sp = v " becomes.
                      HeaderNameCase{"BlanksAroundTheName", " X-Sp : v ", std::pair{"X-Sp", "v"}},
                      HeaderNameCase{"TabsAroundTheName", "\tX-Sp\t:v", std::pair{"X-Sp", "v"}},
                      HeaderNameCase{"TokenMarks", "X!#$%&'*+-.^_`|~1:v",
                                     std::pair{"X!#$%&'*+-.^_`|~1", "v"}},
                      HeaderNameCase{"BlankInsideTheName", "X Sp:v", std::nullopt},
                      HeaderNameCase{"NoName", " :v", std::nullopt},
                      HeaderNameCase{"Separator", "X(Sp):v", std::nullopt},
                      // Cyrillic letters in UTF-8 and in CP1251, letters to isalnum in that locale.
                      HeaderNameCase{"Utf8Letters", "Имя:v", std::nullopt},
                      HeaderNameCase{"Cp1251Letters", "X-\xC8\xEC\xFF:v", std::nullopt},
                      HeaderNameCase{"Latin1Letter", "X-Caf\xE9:v", std::nullopt}),
    [](const auto& test) { return std::string(test.param.name); });

TEST_F(HttpStream, RefusesPortsOutside16Bits) {
  for (const char* url : {"http://127.0.0.1:0/", "http://127.0.0.1:65536/", "http://127.0.0.1:-80/",
                          "http://127.0.0.1:99999/"}) {
    try {
      Open(url);
      ADD_FAILURE() << "opened " << url;
    } catch (const Exception& error) {
      EXPECT_EQ(error.Message(), "Невозможно соединение с сервером 127.0.0.1") << url;
    }
  }
}

TEST_F(HttpStream, RefusesUrlsOver4096Characters) {
  TestHttpServer server(Echo);
  const std::string host = "127.0.0.1";
  const std::string fits = "/" + std::string(4096 - host.size() - 1, 'a');
  EXPECT_EQ(ReadAll(*Open(server.Origin() + fits)), "echo:");
  try {
    Open(server.Origin() + fits + "a");
    ADD_FAILURE() << "opened";
  } catch (const Exception& error) {
    EXPECT_EQ(error.Message(), "Ошибка подготовки запроса к серверу 127.0.0.1");
  }
  EXPECT_EQ(server.Requests().size(), 1u);
}

TEST_F(HttpStream, WrittenAndDestroyedSendsTheBody) {
  TestHttpServer server(Echo);
  Open(server.Origin() + "/put", "POST")->Write(Octets("payload"));
  const auto requests = server.Requests();
  ASSERT_EQ(requests.size(), 1u);
  EXPECT_EQ(requests[0].body, "payload");
}

TEST_F(HttpStream, PostsABodyLargerThanMemoryHoldsWholeWithItsLength) {
  TestHttpServer server([](const HttpExchange&) { return HttpReply{.body = "ok"}; });
  std::string body(20 * 1024 * 1024 + 5, '\0');
  for (std::size_t i = 0; i < body.size(); ++i)
    body[i] = static_cast<char>((i * 131 + i / 4099) & 0xff);
  auto stream = Open(server.Origin() + "/big", "POST");
  // Uneven pieces, so that the move to the file falls inside one.
  for (std::size_t at = 0; at < body.size(); at += 1000003) {
    const std::string piece = body.substr(at, 1000003);
    ASSERT_EQ(stream->Write(Octets(piece)), piece.size());
  }
  EXPECT_EQ(ReadAll(*stream), "ok");

  const auto requests = server.Requests();
  ASSERT_EQ(requests.size(), 1u);
  EXPECT_EQ(requests[0].method, "POST");
  EXPECT_EQ(requests[0].Header("Content-Length"), std::to_string(body.size()));
  EXPECT_EQ(requests[0].Header("Transfer-Encoding"), std::nullopt);
  EXPECT_EQ(requests[0].Header("Expect"), std::nullopt);
  EXPECT_TRUE(requests[0].body == body);
}

TEST_F(HttpStream, NothingHalfWrittenIsPostedWhileAnErrorPropagates) {
  TestHttpServer server(Echo);
  try {
    auto stream = Open(server.Origin() + "/put", "POST");
    stream->Write(Octets("half"));
    throw Exception("the source failed");
  } catch (const Exception&) {
  }
  EXPECT_TRUE(server.Requests().empty());
}

TEST_F(HttpStream, ErrorStatusesAndRedirectsDeliverTheirBodies) {
  struct StatusCase {
    int status;
    const char* body;
  };
  for (const StatusCase c :
       {StatusCase{404, "not here"}, StatusCase{500, "broken"}, StatusCase{302, "moved"}}) {
    TestHttpServer server([&](const HttpExchange&) {
      return HttpReply{.status = c.status, .headers = {{"Location", "/elsewhere"}}, .body = c.body};
    });
    auto stream = Open(server.Origin() + "/x");
    EXPECT_EQ(ReadAll(*stream), c.body);
    EXPECT_EQ(server.Requests().size(), 1u) << c.status;  // the redirect is not followed
  }
}

TEST_F(HttpStream, AfterAShortReadNothingMoreIsRead) {
  TestHttpServer server(Echo);
  auto stream = Open(server.Origin() + "/");
  std::vector<std::uint8_t> buffer(100);
  EXPECT_EQ(stream->Read(buffer), 5u);
  EXPECT_EQ(stream->Read(buffer), 0u);
  EXPECT_EQ(stream->Read(buffer), 0u);
  EXPECT_EQ(server.Requests().size(), 1u);
}

TEST_F(HttpStream, SizeIsZeroAndSeekMovesNothing) {
  TestHttpServer server(Echo);
  auto stream = Open(server.Origin() + "/");
  for (const SeekOrigin origin : {SeekOrigin::Beginning, SeekOrigin::Current, SeekOrigin::End}) {
    EXPECT_EQ(stream->Seek(17, origin), 17);
  }
  EXPECT_EQ(stream->Size(), 0);
  EXPECT_EQ(stream->Position(), 0);
  EXPECT_TRUE(server.Requests().empty());
}

TEST_F(HttpStream, ReadsALargeBodyWhole) {
  std::string big(3u << 20, '\0');
  for (std::size_t i = 0; i < big.size(); ++i) big[i] = static_cast<char>(i * 7 + i / 251);
  TestHttpServer server([&](const HttpExchange&) { return HttpReply{.body = big}; });
  // Reads smaller and larger than what curl hands over at once, and one
  // larger than the body: each octet once, in order.
  for (const std::size_t chunk : {7u, 32767u, (100u << 10) + 1u, 4u << 20}) {
    SCOPED_TRACE(chunk);
    auto stream = Open(server.Origin() + "/big");
    EXPECT_TRUE(ReadAll(*stream, chunk) == big);
  }
}

TEST_F(HttpStream, ASilentServerTimesOut) {
  const testing::ScopedEnvironment timeouts("VARNOCK_HTTP_TIMEOUTS", "1000,1000,300");
  TestHttpServer server([](const HttpExchange&) { return HttpReply{.silent = true}; });
  auto stream = Open(server.Origin() + "/", "POST");
  stream->Write(Octets("x"));
  std::vector<std::uint8_t> buffer(10);
  try {
    stream->Read(buffer);
    ADD_FAILURE() << "read";
  } catch (const Exception& error) {
    EXPECT_EQ(error.Message(), SendError(ERROR_INTERNET_TIMEOUT));
  }
}

TEST_F(HttpStream, AFailedSendLeavesTheStreamFailed) {
  const testing::ScopedEnvironment timeouts("VARNOCK_HTTP_TIMEOUTS", "1000,1000,300");
  TestHttpServer server([](const HttpExchange&) { return HttpReply{.silent = true}; });
  {
    auto stream = Open(server.Origin() + "/", "POST");
    stream->Write(Octets("body"));
    std::vector<std::uint8_t> buffer(10);
    for (int i = 0; i < 2; ++i) {
      try {
        stream->Read(buffer);
        ADD_FAILURE() << "read";
      } catch (const Exception& error) {
        EXPECT_EQ(error.Message(), SendError(ERROR_INTERNET_TIMEOUT));
      }
    }
    stream->Write(Octets("more"));
    EXPECT_THROW(stream->Finish(), Exception);
  }  // nor does the destructor send
  EXPECT_EQ(server.Requests().size(), 1u);
}

TEST_F(HttpStream, FinishRaisesTheSendError) {
  const testing::ClosedLoopbackPort closed;
  auto stream = Open(closed.Origin() + "/", "POST");
  stream->Write(Octets("body"));
  try {
    stream->Finish();
    ADD_FAILURE() << "sent";
  } catch (const Exception& error) {
    EXPECT_EQ(error.Message(), SendError(ERROR_INTERNET_CANNOT_CONNECT));
  }
}

TEST_F(HttpStream, AConnectionDroppedInTheBodyRaisesAfterBoundedRetries) {
  TestHttpServer server([](const HttpExchange&) {
    return HttpReply{.body = std::string(10000, 'b'), .cut_after = 100};
  });
  auto stream = Open(server.Origin() + "/");
  std::vector<std::uint8_t> buffer(32768);
  try {
    stream->Read(buffer);
    ADD_FAILURE() << "read";
  } catch (const Exception& error) {
    EXPECT_EQ(error.Message(), SendError(ERROR_INTERNET_CONNECTION_ABORTED));
  }
  EXPECT_THROW(stream->Read(buffer), Exception);
}

TEST_F(HttpStream, CredentialsGoOnlyInAnswerToAChallenge) {
  TestHttpServer server([](const HttpExchange& request) {
    if (!request.Header("Authorization")) {
      return HttpReply{.status = 401, .headers = {{"WWW-Authenticate", "Basic realm=\"t\""}}};
    }
    return HttpReply{.body = "welcome"};
  });
  const std::string origin = server.Origin();
  auto stream = Open("http://user:secret@" + origin.substr(7) + "/private");
  EXPECT_EQ(ReadAll(*stream), "welcome");
  const auto requests = server.Requests();
  ASSERT_EQ(requests.size(), 2u);
  EXPECT_EQ(requests[0].Header("Authorization"), std::nullopt);
  EXPECT_EQ(requests[1].Header("Authorization"), "Basic dXNlcjpzZWNyZXQ=");
}

TEST_F(HttpStream, AHostIsNeverReadAsAnotherUrlPart) {
  TestHttpServer server(Echo);
  // The host is "b@127.0.0.1", which names no server: it must not become
  // user information before 127.0.0.1.
  auto stream = Open("http://a@b@127.0.0.1:" + std::to_string(server.Port()) + "/");
  std::vector<std::uint8_t> buffer(10);
  try {
    stream->Read(buffer);
    ADD_FAILURE() << "read";
  } catch (const Exception& error) {
    EXPECT_EQ(error.Message(), SendError(ERROR_INTERNET_NAME_NOT_RESOLVED));
  }
  EXPECT_TRUE(server.Requests().empty());
}

TEST_F(HttpStream, HttpsTrustsTheProfilesRoots) {
  const testing::TlsAuthority tls;
  TestHttpServer server(Echo, &tls.server);
  std::vector<std::uint8_t> buffer(10);
  try {
    Open(server.Origin() + "/")->Read(buffer);
    ADD_FAILURE() << "an unknown root was trusted";
  } catch (const Exception& error) {
    EXPECT_EQ(error.Message(), SendError(ERROR_INTERNET_SECURE_FAILURE));
  }
  m_profile.Install(tls.root.Certificate(), testing::Location::kCurrentUser, "ROOT",
                    testing::KeyBinding::kNone);
  EXPECT_EQ(ReadAll(*Open(server.Origin() + "/")), "echo:");
}

TEST_F(HttpStream, HttpsWithoutAPortGoesTo443) {
  const testing::TlsAuthority tls;
  m_profile.Install(tls.root.Certificate(), testing::Location::kCurrentUser, "ROOT",
                    testing::KeyBinding::kNone);
  TestHttpServer server(Echo, &tls.server);
  const testing::ScopedEnvironment mapping(
      "VARNOCK_TEST_CONNECT_TO", "127.0.0.1:443:127.0.0.1:" + std::to_string(server.Port()));
  EXPECT_EQ(ReadAll(*Open("HTTPS://127.0.0.1/at-443")), "echo:");
  ASSERT_EQ(server.Requests().size(), 1u);
  EXPECT_EQ(server.Requests()[0].path, "/at-443");
}

}  // namespace
}  // namespace varnock
