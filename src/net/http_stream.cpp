// THTTPStream over the platform's Internet client.
#include "net/http_stream.h"

#include <algorithm>
#include <charconv>
#include <exception>
#include <thread>

#include "platform/base/ascii.h"
#include "platform/sys/last_error.h"

namespace varnock {
namespace {

namespace base = platform::base;
namespace inet = platform::inet;

constexpr std::size_t kMaximumUrl = 4096;
constexpr std::size_t kHeaderValueLooked = 255;
// A failing read is tried again this many times, after yielding, before
// the stream gives up.
constexpr int kReadAttempts = 3;
// A pending body beyond this waits in a temporary file.
constexpr std::size_t kMemoryBodyLimit = 8 << 20;

constexpr DWORD kRequestFlags = inet::INTERNET_FLAG_RELOAD | inet::INTERNET_FLAG_NO_CACHE_WRITE |
                                inet::INTERNET_FLAG_NO_AUTO_REDIRECT |
                                inet::INTERNET_FLAG_PRAGMA_NOCACHE;

// Taken when it has ":" and a value that is not blank within the first
// characters looked at.
bool IsTakenHeader(const std::string& entry) {
  const std::size_t colon = entry.find(':');
  if (colon == std::string::npos) return false;
  const std::string value = entry.substr(colon + 1, kHeaderValueLooked);
  return std::any_of(value.begin(), value.end(),
                     [](char c) { return !base::IsAsciiBlankOrControl(c); });
}

bool HoldsLineBreakOrNul(const std::string& entry) {
  return entry.find_first_of(std::string("\r\n\0", 3)) != std::string::npos;
}

// The port after the host's first ":", or the default when that is no
// integer.
std::int64_t PortOf(const std::string& host, std::int32_t default_port) {
  const std::size_t colon = host.find(':');
  if (colon == std::string::npos) return default_port;
  const std::string text = host.substr(colon + 1);
  std::int64_t port = 0;
  const auto [end, error] = std::from_chars(text.data(), text.data() + text.size(), port);
  return error == std::errc() && end == text.data() + text.size() && !text.empty() ? port
                                                                                   : default_port;
}

}  // namespace

THTTPStream::THTTPStream(const std::string& AHost, const std::string& APath,
                         const std::string& AUserName, const std::string& APassword,
                         const std::vector<std::string>& AHeaders, const std::string& AMethod,
                         std::int32_t ADefaultPort, bool ASecure)
    : FUncaughtAtCreation(std::uncaught_exceptions()) {
  FSession = inet::InternetSession::Open();
  if (!FSession) throw Exception("Нет доступа к сессии Интернет");
  const std::int64_t port = PortOf(AHost, ADefaultPort);
  FHost = AHost.substr(0, AHost.find(':'));
  if (port >= 1 && port <= 65535) {
    FConnection = inet::InternetConnection::Connect(
        *FSession, FHost, static_cast<inet::INTERNET_PORT>(port), AUserName, APassword);
  }
  if (!FConnection) throw Exception("Невозможно соединение с сервером " + FHost);
  const std::string refused = "Ошибка подготовки запроса к серверу " + FHost;
  if (FHost.size() + APath.size() > kMaximumUrl) throw Exception(refused);
  for (const std::string& entry : AHeaders) {
    if (HoldsLineBreakOrNul(entry)) throw Exception(refused);
    if (!IsTakenHeader(entry)) continue;
    // Blanks around the name are not sent; a name that stays no token
    // cannot be sent at all.
    if (!inet::IsHttpToken(inet::HeaderName(entry))) throw Exception(refused);
    if (!FHeaders.empty()) FHeaders += "\r\n";
    FHeaders += entry;
  }
  FRequest =
      inet::HttpRequest::Open(*FConnection, AMethod, APath, "HTTP/1.0",
                              ASecure ? kRequestFlags | inet::INTERNET_FLAG_SECURE : kRequestFlags);
  if (!FRequest) throw Exception(refused);
}

THTTPStream::THTTPStream(const TURI& AURI, const std::vector<std::string>& AHeaders,
                         const std::string& AMethod)
    : THTTPStream(AURI.Host, AURI.Path, AURI.User, AURI.Password, AHeaders, AMethod, AURI.Port,
                  IsHttps(AURI.Protocol)) {}

THTTPStream::~THTTPStream() {
  // On an error path a body may be half-written: it is not posted then.
  if (FFailure || std::uncaught_exceptions() > FUncaughtAtCreation) return;
  try {
    SendPendingBody();
  } catch (const Exception&) {
    // Finish is the step that reports a failed send; a destructor cannot.
  }
}

void THTTPStream::RaiseSendError(DWORD code) {
  FFailure = code;
  throw Exception("Ошибка отправки или получения данных с сервера . Код ошибки " +
                  std::to_string(code));
}

void THTTPStream::SendPendingBody() {
  if (!FBody) return;
  const std::vector<std::uint8_t> body = std::move(*FBody);
  FBody.reset();
  std::optional<platform::sys::File> file = std::move(FBodyFile);
  FBodyFile.reset();
  const bool sent =
      file ? FRequest->Send(FHeaders, std::move(*file), FBodySize) : FRequest->Send(FHeaders, body);
  if (!sent) RaiseSendError(GetLastError());
  FSent = true;
}

// Moves the body held so far into an unnamed temporary file.
bool THTTPStream::SpillBody() {
  platform::sys::File file = platform::sys::File::CreateTemporary(platform::sys::TempPath());
  if (!file.IsOpen() || !file.Write(*FBody)) return false;
  FBodyFile = std::move(file);
  FBody.emplace();  // frees the memory; a present FBody still marks a pending body
  return true;
}

void THTTPStream::Finish() {
  if (FFailure) RaiseSendError(*FFailure);
  SendPendingBody();
}

std::size_t THTTPStream::Read(std::span<std::uint8_t> buffer) {
  if (FEof) return 0;
  Finish();
  if (!FSent) {
    FSent = true;
    if (!FRequest->Send(FHeaders, {})) RaiseSendError(GetLastError());
  }
  std::size_t total = 0;
  while (total < buffer.size()) {
    (void)FRequest->QueryDataAvailable();
    std::optional<DWORD> count;
    for (int attempt = 0; attempt < kReadAttempts && !count; ++attempt) {
      if (attempt > 0) std::this_thread::yield();
      count = FRequest->Read(buffer.subspan(total));
    }
    if (!count) RaiseSendError(GetLastError());
    if (*count == 0) {
      FEof = true;
      break;
    }
    total += *count;
  }
  return total;
}

std::size_t THTTPStream::Write(std::span<const std::uint8_t> buffer) {
  if (!FBody) FBody.emplace();
  if (!FBodyFile && FBody->size() + buffer.size() > kMemoryBodyLimit && !SpillBody()) {
    FFailure = GetLastError();
    return 0;
  }
  if (FBodyFile) {
    if (!FBodyFile->Write(buffer)) {
      FFailure = GetLastError();
      return 0;
    }
  } else {
    FBody->insert(FBody->end(), buffer.begin(), buffer.end());
  }
  FBodySize += buffer.size();
  return buffer.size();
}

std::int64_t THTTPStream::Seek(std::int64_t offset, SeekOrigin /*origin*/) {
  return offset;
}

}  // namespace varnock
