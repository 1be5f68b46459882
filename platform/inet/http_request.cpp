// HTTP requests over a curl multi handle of their own, so that a response
// is read as it arrives: the body waits in a small buffer and the transfer
// pauses while the buffer is full.
#include <algorithm>
#include <charconv>
#include <cstdio>
#include <new>
#include <string>
#include <vector>

#include "platform/base/ascii.h"
#include "platform/base/error_codes.h"
#include "platform/inet/internal/curl_setup.h"
#include "platform/inet/internet.h"
#include "platform/sys/last_error.h"

namespace platform::inet {
namespace {

// Body octets held before the transfer pauses.
constexpr std::size_t kBufferLimit = 256u << 10;
// The most curl receives at once, as its own command-line tool asks for:
// its default of 16 KiB costs a callback and a receive call per 16 KiB.
constexpr long kReceiveBuffer = 100L << 10;
constexpr int kPollMs = 100;

bool HasControlCharacter(std::string_view text) {
  return std::any_of(text.begin(), text.end(), [](char c) {
    const auto octet = static_cast<unsigned char>(c);
    return octet < 0x20 || octet == 0x7F;
  });
}

// The header lines of a CR LF separated block; none when one is malformed.
std::optional<std::vector<std::string>> HeaderLines(std::string_view block) {
  std::vector<std::string> lines;
  while (!block.empty()) {
    const std::size_t end = block.find("\r\n");
    const std::string_view line = block.substr(0, end);
    block.remove_prefix(end == std::string_view::npos ? block.size() : end + 2);
    if (line.empty()) continue;
    const std::size_t colon = line.find(':');
    const std::string_view name = HeaderName(line);
    if (colon == std::string_view::npos || !IsHttpToken(name)) return std::nullopt;
    const std::string_view value = line.substr(colon + 1);
    if (std::any_of(value.begin(), value.end(),
                    [](char c) { return c == '\r' || c == '\n' || c == '\0'; })) {
      return std::nullopt;
    }
    // A blank before the name would fold the line into the one before it,
    // one before the ":" makes servers refuse the request (RFC 9112 5.1).
    lines.push_back(std::string(name) + ":" + std::string(value));
  }
  return lines;
}

// The code of a status line ("HTTP/1.1 200 OK"), 0 when it has none. Curl's
// header lines end with no terminating zero, so the digits are read within it.
long StatusOf(std::string_view line) {
  const std::size_t code = line.find_first_not_of(" \t", line.find(' '));
  long status = 0;
  if (code != std::string_view::npos) {
    std::from_chars(line.data() + code, line.data() + line.size(), status);
  }
  return status;
}

// The statuses whose Location curl follows.
bool IsRedirectStatus(long status) {
  return status == 301 || status == 302 || status == 303 || status == 307 || status == 308;
}

}  // namespace

bool IsHttpToken(std::string_view text) {
  constexpr std::string_view kMarks = "!#$%&'*+-.^_`|~";
  return !text.empty() && std::all_of(text.begin(), text.end(), [&](char c) {
    return base::IsAsciiAlphanumeric(c) || kMarks.find(c) != std::string_view::npos;
  });
}

std::string_view HeaderName(std::string_view line) {
  std::string_view name = line.substr(0, line.find(':'));
  const auto blank = [](char c) { return c == ' ' || c == '\t'; };
  while (!name.empty() && blank(name.front())) name.remove_prefix(1);
  while (!name.empty() && blank(name.back())) name.remove_suffix(1);
  return name;
}

struct HttpRequest::State {
  std::string scheme;
  std::string host;
  INTERNET_PORT port = 0;
  std::string user;
  std::string password;
  std::string path;
  std::string query;
  std::string verb;
  long version = CURL_HTTP_VERSION_1_1;
  DWORD flags = 0;
  InternetTimeouts timeouts;
  std::vector<std::string> headers;

  std::vector<std::uint8_t> body;
  std::optional<sys::File> body_file;  // read in place of `body` when there
  std::uint64_t body_size = 0;
  internal::CurlMultiPtr multi;
  std::optional<internal::Transfer> transfer;
  internal::CurlUrlPtr url;
  internal::CurlListPtr header_list;
  bool added = false;

  std::vector<std::uint8_t> received;
  std::size_t read_offset = 0;
  // The room of a read waiting with nothing received: body octets go
  // straight there, the rest to `received`.
  std::span<std::uint8_t> direct;
  std::size_t direct_count = 0;
  bool sent = false;
  bool paused = false;
  bool headers_complete = false;
  bool redirected = false;     // the response names a location that curl follows
  bool out_of_memory = false;  // the body found no room
  bool done = false;
  CURLcode result = CURLE_OK;
  internal::CurlFailure failure;  // an option curl refused while setting up
  long status = 0;

  State() = default;
  State(const State&) = delete;
  State& operator=(const State&) = delete;
  ~State() {
    if (added) internal::Curl().multi_remove_handle(multi.get(), transfer->easy.get());
  }

  std::size_t Pending() const { return received.size() - read_offset; }

  static std::size_t OnBody(char* data, std::size_t size, std::size_t count, void* user) {
    auto* state = static_cast<State*>(user);
    state->headers_complete = true;
    std::size_t octets = size * count;
    if (!state->direct.empty() && state->Pending() == 0) {
      const std::size_t taken = std::min(octets, state->direct.size());
      std::copy_n(data, taken, state->direct.begin());
      state->direct = state->direct.subspan(taken);
      state->direct_count += taken;
      data += taken;
      octets -= taken;
      // Nothing may be paused now: the octets taken would come again.
      if (octets == 0) return size * count;
    } else if (state->Pending() >= kBufferLimit) {
      state->paused = true;
      return CURL_WRITEFUNC_PAUSE;  // the same octets come again after the pause
    }
    if (state->read_offset == state->received.size()) {
      state->received.clear();
      state->read_offset = 0;
    }
    try {
      state->received.insert(state->received.end(), data, data + octets);
    } catch (const std::bad_alloc&) {
      // Nothing may leave through libcurl: the transfer fails instead.
      state->out_of_memory = true;
      return 0;
    }
    return size * count;
  }

  static std::size_t OnUpload(char* data, std::size_t size, std::size_t count, void* user) {
    auto* state = static_cast<State*>(user);
    const auto read = state->body_file->Read({reinterpret_cast<std::uint8_t*>(data), size * count});
    return read ? *read : CURL_READFUNC_ABORT;
  }

  // Asked when the body has to go again (a redirect, an authentication
  // round).
  static int OnUploadSeek(void* user, curl_off_t offset, int origin) {
    auto* state = static_cast<State*>(user);
    return origin == SEEK_SET && state->body_file->Seek(offset, sys::FILE_BEGIN)
               ? CURL_SEEKFUNC_OK
               : CURL_SEEKFUNC_FAIL;
  }

  static std::size_t OnHeader(char* data, std::size_t size, std::size_t count, void* user) {
    auto* state = static_cast<State*>(user);
    const std::string_view line(data, size * count);
    if (line.starts_with("HTTP/")) {
      state->status = StatusOf(line);
      state->headers_complete = false;
      state->redirected = false;
    } else if (line == "\r\n" || line == "\n") {
      // A response curl answers itself, a redirect it follows or a challenge
      // it meets with the credentials, is not the one the caller waits for.
      // Curl drops the body of a challenge it answers, so a challenge is the
      // answer only once its body arrives or the transfer ends.
      if (state->status >= 200 && !state->redirected && !state->MayBeAnswered()) {
        state->headers_complete = true;
      }
    } else if (state->Follows() && IsRedirectStatus(state->status) &&
               base::AsciiStartsWithIgnoringCase(line, "Location:") &&
               line.find_first_not_of(" \t\r\n", 9) != std::string_view::npos) {
      state->redirected = true;
    }
    return size * count;
  }

  bool Follows() const { return (flags & INTERNET_FLAG_NO_AUTO_REDIRECT) == 0; }

  bool MayBeAnswered() const { return status == 401 && !user.empty(); }

  // Headers that curl would add of its own unless told not to.
  bool CallerGave(std::string_view name) const {
    return std::any_of(headers.begin(), headers.end(), [&](const std::string& line) {
      return base::AsciiEqualIgnoringCase(HeaderName(line), name);
    });
  }

  bool Configure() {
    transfer = internal::NewTransfer(timeouts, Follows(), failure);
    multi.reset(internal::Curl().multi_init());
    url.reset(internal::Curl().url());
    if (!transfer || !multi || !url) {
      result = failure.code;
      return false;
    }
    CURL* easy = transfer->easy.get();
    // Rebuilt from the parts, so that no part can be read as another.
    const std::string port_text = std::to_string(port);
    if (internal::Curl().url_set(url.get(), CURLUPART_SCHEME, scheme.c_str(), 0) != CURLUE_OK ||
        internal::Curl().url_set(url.get(), CURLUPART_PORT, port_text.c_str(), 0) != CURLUE_OK ||
        internal::Curl().url_set(url.get(), CURLUPART_PATH, path.c_str(), 0) != CURLUE_OK ||
        (!query.empty() &&
         internal::Curl().url_set(url.get(), CURLUPART_QUERY, query.c_str(), 0) != CURLUE_OK)) {
      result = CURLE_URL_MALFORMAT;
      return false;
    }
    if (internal::Curl().url_set(url.get(), CURLUPART_HOST, host.c_str(), 0) != CURLUE_OK) {
      result = CURLE_COULDNT_RESOLVE_HOST;
      return false;
    }
    std::vector<std::string> lines = headers;
    for (const char* name : {"Accept", "Expect", "Pragma"}) {
      if (!CallerGave(name)) lines.push_back(std::string(name) + ":");
    }
    const bool with_body = body_size > 0 || verb == "POST";
    if (with_body && !CallerGave("Content-Type")) lines.emplace_back("Content-Type:");
    for (const std::string& line : lines) {
      curl_slist* head = internal::Curl().slist_append(header_list.get(), line.c_str());
      if (head == nullptr) return false;
      if (!header_list) header_list.reset(head);
    }
    static const char kNoBody[] = "";
    bool set = internal::SetOption(easy, CURLOPT_CURLU, url.get(), failure) &&
               internal::SetOption(easy, CURLOPT_HTTP_VERSION, version, failure) &&
               internal::SetOption(easy, CURLOPT_BUFFERSIZE, kReceiveBuffer, failure) &&
               internal::SetOption(easy, CURLOPT_HTTPHEADER, header_list.get(), failure) &&
               internal::SetOption(easy, CURLOPT_WRITEFUNCTION, OnBody, failure) &&
               internal::SetOption(easy, CURLOPT_WRITEDATA, this, failure) &&
               internal::SetOption(easy, CURLOPT_HEADERFUNCTION, OnHeader, failure) &&
               internal::SetOption(easy, CURLOPT_HEADERDATA, this, failure);
    if (with_body) {
      set = set && internal::SetOption(easy, CURLOPT_POST, 1L, failure) &&
            internal::SetOption(easy, CURLOPT_POSTFIELDSIZE_LARGE,
                                static_cast<curl_off_t>(body_size), failure);
      if (body_file) {
        set = set && internal::SetOption(easy, CURLOPT_READFUNCTION, OnUpload, failure) &&
              internal::SetOption(easy, CURLOPT_READDATA, this, failure) &&
              internal::SetOption(easy, CURLOPT_SEEKFUNCTION, OnUploadSeek, failure) &&
              internal::SetOption(easy, CURLOPT_SEEKDATA, this, failure);
      } else {
        set = set &&
              internal::SetOption(
                  easy, CURLOPT_POSTFIELDS,
                  body.empty() ? kNoBody : reinterpret_cast<const char*>(body.data()), failure);
      }
    } else {
      set = set && internal::SetOption(easy, CURLOPT_HTTPGET, 1L, failure);
    }
    if (verb == "HEAD") {
      set = set && internal::SetOption(easy, CURLOPT_NOBODY, 1L, failure);
    }
    if (verb != (with_body ? "POST" : "GET")) {
      set = set && internal::SetOption(easy, CURLOPT_CUSTOMREQUEST, verb.c_str(), failure);
    }
    if (!user.empty()) {
      // More than one method allowed: curl asks without credentials first
      // and answers the server's challenge.
      set = set && internal::SetOption(easy, CURLOPT_USERNAME, user.c_str(), failure) &&
            internal::SetOption(easy, CURLOPT_PASSWORD, password.c_str(), failure) &&
            internal::SetOption(easy, CURLOPT_HTTPAUTH, CURLAUTH_ANY, failure);
    }
    if (!set) {
      result = failure.code;
      return false;
    }
    if (internal::Curl().multi_add_handle(multi.get(), easy) != CURLM_OK) return false;
    added = true;
    return true;
  }

  // Drives the transfer until the response's headers (or, with
  // `want_body`, body octets) are there, or it has ended.
  void Pump(bool want_body) {
    const auto ready = [&] {
      return want_body ? Pending() > 0 || direct_count > 0 : headers_complete;
    };
    while (!done && !ready()) {
      if (paused) {
        paused = false;
        internal::Curl().easy_pause(transfer->easy.get(), CURLPAUSE_CONT);
        continue;
      }
      int running = 0;
      if (internal::Curl().multi_perform(multi.get(), &running) != CURLM_OK) {
        Finish(CURLE_OUT_OF_MEMORY);
        break;
      }
      int queued = 0;
      while (const CURLMsg* message = internal::Curl().multi_info_read(multi.get(), &queued)) {
        if (message->msg == CURLMSG_DONE) Finish(message->data.result);
      }
      if (done || ready()) break;
      internal::Curl().multi_poll(multi.get(), nullptr, 0, kPollMs, nullptr);
    }
  }

  void Finish(CURLcode code) {
    done = true;
    result = out_of_memory ? CURLE_OUT_OF_MEMORY : code;
  }

  bool Failed() const { return done && result != CURLE_OK && Pending() == 0; }
};

HttpRequest::HttpRequest(std::unique_ptr<State> state) : m_state(std::move(state)) {}
HttpRequest::HttpRequest(HttpRequest&&) noexcept = default;
HttpRequest& HttpRequest::operator=(HttpRequest&&) noexcept = default;
HttpRequest::~HttpRequest() = default;

std::optional<HttpRequest> HttpRequest::Open(const InternetConnection& connection,
                                             std::string_view verb, std::string_view object,
                                             std::string_view version, DWORD flags) {
  auto state = std::make_unique<State>();
  if (!IsHttpToken(verb)) {
    SetLastError(ERROR_INVALID_PARAMETER);
    return std::nullopt;
  }
  if (HasControlCharacter(object)) {
    SetLastError(ERROR_INTERNET_INVALID_URL);
    return std::nullopt;
  }
  if (version == "HTTP/1.0") {
    state->version = CURL_HTTP_VERSION_1_0;
  } else if (!version.empty() && version != "HTTP/1.1") {
    SetLastError(ERROR_INVALID_PARAMETER);
    return std::nullopt;
  }
  state->scheme = (flags & INTERNET_FLAG_SECURE) != 0 ? "https" : "http";
  state->host = connection.m_host;
  state->port = connection.m_port;
  state->user = connection.m_user;
  state->password = connection.m_password;
  std::string target(object);
  if (!target.starts_with('/')) target.insert(0, "/");
  for (std::size_t blank; (blank = target.find(' ')) != std::string::npos;) {
    target.replace(blank, 1, "%20");
  }
  const std::size_t question = target.find('?');
  state->path = target.substr(0, question);
  if (question != std::string::npos) state->query = target.substr(question + 1);
  state->verb = std::string(verb);
  state->flags = flags;
  state->timeouts = connection.m_timeouts;
  return HttpRequest(std::move(state));
}

std::optional<HttpRequest> HttpRequest::OpenUrl(const InternetSession& session,
                                                const std::string& url, DWORD flags) {
  auto request = OpenUrl(session, url, "GET", flags);
  if (!request || !request->Send("", {})) return std::nullopt;
  return request;
}

std::optional<HttpRequest> HttpRequest::OpenUrl(const InternetSession& session,
                                                const std::string& url, std::string_view verb,
                                                DWORD flags) {
  if (!internal::StartCurl()) return std::nullopt;
  const internal::CurlUrlPtr parsed(internal::Curl().url());
  if (!parsed ||
      internal::Curl().url_set(parsed.get(), CURLUPART_URL, url.c_str(), 0) != CURLUE_OK) {
    SetLastError(ERROR_INTERNET_INVALID_URL);
    return std::nullopt;
  }
  const auto part = [&](CURLUPart which, unsigned int part_flags = 0) -> std::string {
    char* text = nullptr;
    if (internal::Curl().url_get(parsed.get(), which, &text, part_flags) != CURLUE_OK) return "";
    std::string copy(text);
    internal::Curl().free(text);
    return copy;
  };
  const std::string scheme = part(CURLUPART_SCHEME);
  if (scheme != "http" && scheme != "https") {
    SetLastError(ERROR_INTERNET_UNRECOGNIZED_SCHEME);
    return std::nullopt;
  }
  const std::string port = part(CURLUPART_PORT, CURLU_DEFAULT_PORT);
  const std::string query = part(CURLUPART_QUERY);
  const auto connection = InternetConnection::Connect(
      session, part(CURLUPART_HOST), static_cast<INTERNET_PORT>(std::atoi(port.c_str())),
      part(CURLUPART_USER), part(CURLUPART_PASSWORD));
  if (!connection) return std::nullopt;
  const DWORD scheme_flag = scheme == "https" ? INTERNET_FLAG_SECURE : 0;
  return Open(*connection, verb, part(CURLUPART_PATH) + (query.empty() ? "" : "?" + query), "",
              (flags & ~INTERNET_FLAG_SECURE) | scheme_flag);
}

bool HttpRequest::AddHeaders(std::string_view headers) {
  auto lines = HeaderLines(headers);
  if (!lines) {
    SetLastError(ERROR_INVALID_PARAMETER);
    return false;
  }
  m_state->headers.insert(m_state->headers.end(), lines->begin(), lines->end());
  return true;
}

bool HttpRequest::Send(std::string_view headers, std::span<const std::uint8_t> body) {
  if (!PrepareSend(headers)) return false;
  m_state->body.assign(body.begin(), body.end());
  m_state->body_size = body.size();
  return SendPrepared();
}

bool HttpRequest::Send(std::string_view headers, sys::File body, std::uint64_t size) {
  if (!PrepareSend(headers)) return false;
  if (!body.Seek(0, sys::FILE_BEGIN)) return false;
  m_state->body_file = std::move(body);
  m_state->body_size = size;
  return SendPrepared();
}

bool HttpRequest::PrepareSend(std::string_view headers) {
  if (m_state->sent) {
    SetLastError(ERROR_INTERNET_INCORRECT_HANDLE_STATE);
    return false;
  }
  if (!AddHeaders(headers)) return false;
  m_state->sent = true;
  return true;
}

bool HttpRequest::SendPrepared() {
  State& state = *m_state;
  if (!state.Configure()) {
    state.Finish(state.result != CURLE_OK ? state.result : CURLE_OUT_OF_MEMORY);
  } else {
    state.Pump(false);
  }
  if (state.Failed()) {
    const DWORD code = internal::InternetErrorOf(state.result);
    if (state.failure.reason.empty()) {
      SetLastError(code);
    } else {
      sys::SetLastErrorWithReason(code, state.failure.reason);
    }
    return false;
  }
  return true;
}

std::optional<DWORD> HttpRequest::StatusCode() const {
  if (m_state->status == 0) {
    SetLastError(ERROR_INTERNET_INCORRECT_HANDLE_STATE);
    return std::nullopt;
  }
  return static_cast<DWORD>(m_state->status);
}

std::optional<DWORD> HttpRequest::QueryDataAvailable() {
  State& state = *m_state;
  if (!state.sent) {
    SetLastError(ERROR_INTERNET_INCORRECT_HANDLE_STATE);
    return std::nullopt;
  }
  state.Pump(true);
  if (state.Failed()) {
    SetLastError(internal::InternetErrorOf(state.result));
    return std::nullopt;
  }
  return static_cast<DWORD>(state.Pending());
}

std::optional<DWORD> HttpRequest::Read(std::span<std::uint8_t> buffer) {
  State& state = *m_state;
  if (state.sent && state.Pending() == 0 && !buffer.empty()) {
    // What arrives now is copied once, into the caller's buffer; a failure
    // after some octets is reported by the next read.
    state.direct = buffer;
    state.direct_count = 0;
    state.Pump(true);
    state.direct = {};
    if (state.direct_count > 0) return static_cast<DWORD>(state.direct_count);
  }
  const auto available = QueryDataAvailable();
  if (!available) return std::nullopt;
  const std::size_t count = std::min<std::size_t>(*available, buffer.size());
  std::copy_n(state.received.begin() + static_cast<std::ptrdiff_t>(state.read_offset), count,
              buffer.begin());
  state.read_offset += count;
  return static_cast<DWORD>(count);
}

}  // namespace platform::inet
