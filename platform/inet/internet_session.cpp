// Sessions and connections: settings only; the network is reached by a
// request's send.
#include <charconv>
#include <cstdlib>
#include <string_view>

#include "platform/base/error_codes.h"
#include "platform/inet/internal/curl_setup.h"
#include "platform/inet/internet.h"
#include "platform/sys/last_error.h"

namespace platform::inet {
namespace {

// The next decimal number of "a,b,c" from `text`, at least 1.
std::optional<DWORD> NextMilliseconds(std::string_view& text) {
  DWORD value = 0;
  const auto [end, error] = std::from_chars(text.data(), text.data() + text.size(), value);
  if (error != std::errc() || value == 0) return std::nullopt;
  text.remove_prefix(static_cast<std::size_t>(end - text.data()));
  return value;
}

}  // namespace

InternetTimeouts DefaultTimeouts() {
  const InternetTimeouts defaults;
  const char* variable = std::getenv("VARNOCK_HTTP_TIMEOUTS");
  if (variable == nullptr) return defaults;
  std::string_view text(variable);
  InternetTimeouts timeouts;
  for (DWORD* field : {&timeouts.connect_ms, &timeouts.receive_ms, &timeouts.total_ms}) {
    const auto value = NextMilliseconds(text);
    if (!value) return defaults;
    *field = *value;
    if (field != &timeouts.total_ms) {
      if (!text.starts_with(',')) return defaults;
      text.remove_prefix(1);
    }
  }
  return text.empty() ? timeouts : defaults;
}

std::optional<InternetSession> InternetSession::Open() {
  if (!internal::StartCurl()) return std::nullopt;
  InternetSession session;
  session.m_timeouts = DefaultTimeouts();
  return session;
}

std::optional<InternetConnection> InternetConnection::Connect(const InternetSession& session,
                                                              std::string host, INTERNET_PORT port,
                                                              std::string user,
                                                              std::string password) {
  if (host.empty() || port == 0) {
    SetLastError(ERROR_INVALID_PARAMETER);
    return std::nullopt;
  }
  InternetConnection connection;
  connection.m_host = std::move(host);
  connection.m_port = port;
  connection.m_user = std::move(user);
  connection.m_password = std::move(password);
  connection.m_timeouts = session.Timeouts();
  return connection;
}

}  // namespace platform::inet
