// A byte stream that stands for exactly one HTTP or HTTPS request: the body
// is written into it, the response body read out of it.
//
//   THTTPStream stream(uri, {"content-Type:application/timestamp-query"}, "POST");
//   stream.Write(request);
//   std::size_t count = stream.Read(buffer);   // sends, then reads
//
// A body written and never read after is sent by Finish, which raises when
// the send fails, or else by the destructor, which never raises and sends
// nothing once the stream has failed or while an error is propagating.
// Every failure raises `Exception` with the stream's message.
#pragma once

#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <vector>

#include "frame/streams.h"
#include "net/uri.h"
#include "platform/inet/internet.h"

namespace varnock {

class THTTPStream final : public TStream {
 public:
  // Opens the session, the connection to `AHost` (optionally ":" and a
  // port, else `ADefaultPort`) and the request of `AMethod` for `APath`
  // over HTTP/1.0, with TLS when `ASecure`. Headers without ":" or with a
  // blank value are dropped; the others are kept whole, and the blanks
  // around a name go when they are sent. Raises "Нет доступа к сессии
  // Интернет", "Невозможно соединение с сервером <host>" (also for a port
  // outside 1..65535) or "Ошибка подготовки запроса к серверу <host>" (also
  // for a host and path over 4096 characters, a header holding CR, LF or
  // NUL, or one taken whose name is no HTTP token once its blanks are off).
  THTTPStream(const std::string& AHost, const std::string& APath, const std::string& AUserName,
              const std::string& APassword, const std::vector<std::string>& AHeaders,
              const std::string& AMethod, std::int32_t ADefaultPort, bool ASecure);
  // The same for the pieces of a URL, with TLS when its scheme is "https"
  // in any case.
  THTTPStream(const TURI& AURI, const std::vector<std::string>& AHeaders,
              const std::string& AMethod);
  THTTPStream(const THTTPStream&) = delete;
  THTTPStream& operator=(const THTTPStream&) = delete;
  ~THTTPStream() override;

  // Sends the request when it has not gone yet, then fills the buffer from
  // the response body; fewer octets only at its end, 0 after it. Raises
  // "Ошибка отправки или получения данных с сервера . Код ошибки <code>"
  // when sending fails, when reading keeps failing, and on every call
  // after such a failure.
  std::size_t Read(std::span<std::uint8_t> buffer) override;
  // Appends to the body; nothing goes over the network. A body beyond a few
  // MiB is held in an unnamed temporary file instead of memory; 0 when that
  // file cannot be had or written (the stream has failed then).
  std::size_t Write(std::span<const std::uint8_t> buffer) override;
  // Moves nothing: returns `offset`, so size and position read as 0.
  std::int64_t Seek(std::int64_t offset, SeekOrigin origin) override;

  // Sends a body that was written and not yet sent; raises as Read.
  void Finish();

  // The extra request headers, joined by CR LF.
  const std::string& Headers() const { return FHeaders; }

 private:
  [[noreturn]] void RaiseSendError(DWORD code);
  void SendPendingBody();
  bool SpillBody();

  std::string FHost;
  std::optional<platform::inet::InternetSession> FSession;
  std::optional<platform::inet::InternetConnection> FConnection;
  std::optional<platform::inet::HttpRequest> FRequest;
  std::string FHeaders;
  bool FSent = false;
  std::optional<std::vector<std::uint8_t>> FBody;
  std::optional<platform::sys::File> FBodyFile;  // the body, once too large for FBody
  std::uint64_t FBodySize = 0;
  bool FEof = false;
  std::optional<DWORD> FFailure;  // the code of the send or read that failed
  int FUncaughtAtCreation;
};

}  // namespace varnock
