// The Internet client (WinInet) over libcurl: a session (InternetOpenA), a
// connection to one server (InternetConnectA) and HTTP requests on it
// (HttpOpenRequestA, HttpAddRequestHeadersA, HttpSendRequestA,
// InternetQueryDataAvailable, InternetReadFile, HttpQueryInfoA), or a
// request opened straight from a URL (InternetOpenUrlA).
//
//   auto session = InternetSession::Open();
//   auto connection = InternetConnection::Connect(*session, "tsa.example", 80, "", "");
//   auto request = HttpRequest::Open(*connection, "POST", "/tsp", "HTTP/1.0", flags);
//   request->Send("content-Type:application/timestamp-query", body);
//   while (auto count = request->Read(buffer); count && *count > 0) ...
//
// A request sends exactly the Host and the headers it is given: no
// User-Agent, no Accept, no Expect, no Pragma, no form Content-Type.
// Credentials go only in answer to a 401 challenge. The status is not
// judged. Server certificates are verified against the system's trust
// store and the trusted roots of the cryptography services. Proxies come
// from the usual variables (http_proxy, https_proxy, no_proxy).
//
// Failures return none or false and leave the Windows code in the thread's
// last error: ERROR_INTERNET_NAME_NOT_RESOLVED, ERROR_INTERNET_CANNOT_CONNECT,
// ERROR_INTERNET_TIMEOUT, ERROR_INTERNET_SECURE_FAILURE, ...
#pragma once

#include <cstdint>
#include <memory>
#include <optional>
#include <span>
#include <string>
#include <string_view>

#include "platform/base/windows_types.h"
#include "platform/sys/file_system.h"

namespace platform::inet {

using INTERNET_PORT = std::uint16_t;
inline constexpr INTERNET_PORT INTERNET_DEFAULT_HTTP_PORT = 80;
inline constexpr INTERNET_PORT INTERNET_DEFAULT_HTTPS_PORT = 443;

// Request flags (HttpOpenRequestA, InternetOpenUrlA).
inline constexpr DWORD INTERNET_FLAG_RELOAD = 0x80000000;          // always from the server
inline constexpr DWORD INTERNET_FLAG_NO_CACHE_WRITE = 0x04000000;  // never cached
inline constexpr DWORD INTERNET_FLAG_SECURE = 0x00800000;          // TLS
inline constexpr DWORD INTERNET_FLAG_NO_AUTO_REDIRECT = 0x00200000;
inline constexpr DWORD INTERNET_FLAG_PRAGMA_NOCACHE = 0x00000100;  // to the origin server

// How long a request may take: to connect, without receiving a single
// octet, and in all (INTERNET_OPTION_CONNECT_TIMEOUT, _RECEIVE_TIMEOUT, and a
// bound on the whole exchange). Each at least 1 ms.
struct InternetTimeouts {
  DWORD connect_ms = 30000;
  DWORD receive_ms = 60000;
  DWORD total_ms = 600000;
};

// The time-outs every new session starts with: the defaults above, or the
// three numbers "connect,receive,total" in milliseconds of the variable
// VARNOCK_HTTP_TIMEOUTS (read on every call; a malformed value is ignored).
InternetTimeouts DefaultTimeouts();

// Whether `text` is an HTTP token (RFC 9110 tchar), as verbs and header
// names must be: ASCII letters and digits and "!#$%&'*+-.^_`|~", whatever
// the locale.
bool IsHttpToken(std::string_view text);

// The name of a header line: the text before its first ":", without the
// spaces and tabs around it.
std::string_view HeaderName(std::string_view line);

class InternetSession {
 public:
  // InternetOpenA with no agent string, INTERNET_OPEN_TYPE_PRECONFIG and
  // flags 0. None, with ERROR_INTERNET_INTERNAL_ERROR, when libcurl cannot
  // start.
  static std::optional<InternetSession> Open();

  // InternetSetOption of the time-outs, for requests opened afterwards.
  void SetTimeouts(const InternetTimeouts& timeouts) { m_timeouts = timeouts; }
  const InternetTimeouts& Timeouts() const { return m_timeouts; }

 private:
  InternetSession() = default;
  InternetTimeouts m_timeouts;
};

class InternetConnection {
 public:
  // InternetConnectA for INTERNET_SERVICE_HTTP; empty user and password mean
  // none. Nothing goes over the network yet. None with
  // ERROR_INVALID_PARAMETER for an empty host or port 0.
  static std::optional<InternetConnection> Connect(const InternetSession& session, std::string host,
                                                   INTERNET_PORT port, std::string user,
                                                   std::string password);

  const std::string& Host() const { return m_host; }

 private:
  friend class HttpRequest;
  InternetConnection() = default;
  std::string m_host;
  INTERNET_PORT m_port = 0;
  std::string m_user;
  std::string m_password;
  InternetTimeouts m_timeouts;
};

class HttpRequest {
 public:
  // HttpOpenRequestA: `verb` ("GET", "POST", ...), `object` (path and query;
  // empty: "/"), `version` ("HTTP/1.0"; empty: HTTP/1.1) and the flags
  // above. Redirects are followed (up to 5, to http and https only) unless
  // INTERNET_FLAG_NO_AUTO_REDIRECT is set. None with ERROR_INVALID_PARAMETER
  // for a verb that is not an HTTP token, ERROR_INTERNET_INVALID_URL for an
  // object holding a control character.
  static std::optional<HttpRequest> Open(const InternetConnection& connection,
                                         std::string_view verb, std::string_view object,
                                         std::string_view version, DWORD flags);
  // InternetOpenUrlA: a GET of an http or https URL, sent at once. None
  // with ERROR_INTERNET_UNRECOGNIZED_SCHEME for another scheme,
  // ERROR_INTERNET_INVALID_URL for one that does not parse, or the failure
  // of the send.
  static std::optional<HttpRequest> OpenUrl(const InternetSession& session, const std::string& url,
                                            DWORD flags);
  // The same for a request of `verb` to the URL, not yet sent: a POST's
  // body goes with Send.
  static std::optional<HttpRequest> OpenUrl(const InternetSession& session, const std::string& url,
                                            std::string_view verb, DWORD flags);

  HttpRequest(HttpRequest&&) noexcept;
  HttpRequest& operator=(HttpRequest&&) noexcept;
  // InternetCloseHandle: an exchange under way is abandoned.
  ~HttpRequest();

  // HttpAddRequestHeadersA: header lines separated by CR LF, each a name,
  // ":" and a value; spaces and tabs around the name are not sent. False
  // with ERROR_INVALID_PARAMETER for a line without ":", with a name that is
  // not an HTTP token, or holding a lone CR, LF or NUL; nothing is added then.
  bool AddHeaders(std::string_view headers);

  // HttpSendRequestA: sends the request with `headers` (as for AddHeaders)
  // and `body` (sent with its length when not empty, or always for POST),
  // and waits for the response's headers. A request is sent once:
  // ERROR_INTERNET_INCORRECT_HANDLE_STATE for a second send.
  bool Send(std::string_view headers, std::span<const std::uint8_t> body);
  // The same with a body of `size` octets read from the start of `body`,
  // which the request keeps until it ends: a large body need not be held in
  // memory.
  bool Send(std::string_view headers, sys::File body, std::uint64_t size);

  // HttpQueryInfoA(HTTP_QUERY_STATUS_CODE | HTTP_QUERY_FLAG_NUMBER).
  std::optional<DWORD> StatusCode() const;

  // InternetQueryDataAvailable: waits until body octets are there or the
  // response has ended; the count of octets ready (0 at the end).
  std::optional<DWORD> QueryDataAvailable();

  // InternetReadFile: up to `buffer.size()` octets of the body; 0 at the
  // end. Waits for at least one octet. Fails with the exchange's failure
  // once the octets received before it are read.
  std::optional<DWORD> Read(std::span<std::uint8_t> buffer);

 private:
  struct State;
  // The checks and headers of a first send; false with the last error.
  bool PrepareSend(std::string_view headers);
  // Sets the transfer up from the state's body and waits for the headers.
  bool SendPrepared();
  explicit HttpRequest(std::unique_ptr<State> state);
  std::unique_ptr<State> m_state;
};

}  // namespace platform::inet
