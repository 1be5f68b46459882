// libcurl's start, the options of every transfer, and its failures as
// WinInet's codes.
#include "platform/inet/internal/curl_setup.h"

#include <openssl/x509.h>

#include <cstdlib>
#include <mutex>
#include <string>
#include <string_view>

#include "platform/base/error_codes.h"
#include "platform/sys/last_error.h"
#include "platform/sys/module.h"

namespace platform::inet::internal {
namespace {

constexpr long kMaximumRedirects = 5;

// Adds the trusted roots to the store of the handshake about to start.
CURLcode AddTrustedRoots(CURL* /*curl*/, void* ssl_context, void* /*user*/) {
  X509_STORE* store = Curl().ssl_ctx_get_cert_store(static_cast<SSL_CTX*>(ssl_context));
  for (const std::vector<std::uint8_t>& der : TrustedRoots()) {
    const unsigned char* cursor = der.data();
    X509* root = d2i_X509(nullptr, &cursor, static_cast<long>(der.size()));
    if (root == nullptr) continue;
    X509_STORE_add_cert(store, root);
    X509_free(root);
  }
  return CURLE_OK;
}

// For tests only: VARNOCK_TEST_CONNECT_TO="HOST:PORT:127.0.0.1:PORT2" sends
// what is meant for HOST:PORT to a loopback port instead. Any other target
// is ignored, so the variable can never lead a request off this machine.
CurlListPtr TestConnectTo() {
  const char* value = std::getenv("VARNOCK_TEST_CONNECT_TO");
  if (value == nullptr) return nullptr;
  const std::string_view mapping(value);
  const std::size_t first = mapping.find(':');
  const std::size_t second = first == std::string_view::npos ? first : mapping.find(':', first + 1);
  if (second == std::string_view::npos) return nullptr;
  const std::string_view target = mapping.substr(second + 1);
  constexpr std::string_view kLoopback = "127.0.0.1:";
  if (!target.starts_with(kLoopback) || target.size() == kLoopback.size() ||
      target.substr(kLoopback.size()).find_first_not_of("0123456789") != std::string_view::npos) {
    return nullptr;
  }
  return CurlListPtr(Curl().slist_append(nullptr, value));
}

CurlLibrary g_curl{};
bool g_curl_started = false;
std::string g_curl_failure;

bool LoadCurl() {
  void* handle = sys::LoadResidentModule(VARNOCK_CURL_SONAME);
  if (handle == nullptr) return false;
  void* tls = sys::LoadResidentModule(VARNOCK_SSL_SONAME);
  if (tls == nullptr ||
      !sys::ResolveSymbol(tls, "SSL_CTX_get_cert_store", g_curl.ssl_ctx_get_cert_store)) {
    return false;
  }
  return sys::ResolveSymbol(handle, "curl_global_init", g_curl.global_init) &&
         sys::ResolveSymbol(handle, "curl_easy_init", g_curl.easy_init) &&
         sys::ResolveSymbol(handle, "curl_easy_cleanup", g_curl.easy_cleanup) &&
         sys::ResolveSymbol(handle, "curl_easy_setopt", g_curl.easy_setopt) &&
         sys::ResolveSymbol(handle, "curl_easy_option_by_id", g_curl.easy_option_by_id) &&
         sys::ResolveSymbol(handle, "curl_easy_strerror", g_curl.easy_strerror) &&
         sys::ResolveSymbol(handle, "curl_easy_pause", g_curl.easy_pause) &&
         sys::ResolveSymbol(handle, "curl_multi_init", g_curl.multi_init) &&
         sys::ResolveSymbol(handle, "curl_multi_cleanup", g_curl.multi_cleanup) &&
         sys::ResolveSymbol(handle, "curl_multi_add_handle", g_curl.multi_add_handle) &&
         sys::ResolveSymbol(handle, "curl_multi_remove_handle", g_curl.multi_remove_handle) &&
         sys::ResolveSymbol(handle, "curl_multi_perform", g_curl.multi_perform) &&
         sys::ResolveSymbol(handle, "curl_multi_poll", g_curl.multi_poll) &&
         sys::ResolveSymbol(handle, "curl_multi_info_read", g_curl.multi_info_read) &&
         sys::ResolveSymbol(handle, "curl_url", g_curl.url) &&
         sys::ResolveSymbol(handle, "curl_url_cleanup", g_curl.url_cleanup) &&
         sys::ResolveSymbol(handle, "curl_url_set", g_curl.url_set) &&
         sys::ResolveSymbol(handle, "curl_url_get", g_curl.url_get) &&
         sys::ResolveSymbol(handle, "curl_free", g_curl.free) &&
         sys::ResolveSymbol(handle, "curl_slist_append", g_curl.slist_append) &&
         sys::ResolveSymbol(handle, "curl_slist_free_all", g_curl.slist_free_all);
}

}  // namespace

bool StartCurl() {
  static std::once_flag started;
  std::call_once(started, [] {
    if (!LoadCurl()) {
      g_curl_failure = sys::LastErrorReason();
    } else if (const CURLcode result = g_curl.global_init(CURL_GLOBAL_DEFAULT);
               result != CURLE_OK) {
      g_curl_failure = "curl_global_init: code " + std::to_string(result);
    } else {
      g_curl_started = true;
    }
  });
  if (!g_curl_started) sys::SetLastErrorWithReason(ERROR_INTERNET_INTERNAL_ERROR, g_curl_failure);
  return g_curl_started;
}

const CurlLibrary& Curl() {
  return g_curl;
}

CurlFailure OptionRefused(CURLoption option, CURLcode code) {
  const curl_easyoption* known = Curl().easy_option_by_id(option);
  const std::string name =
      known != nullptr ? std::string("CURLOPT_") + known->name : "option " + std::to_string(option);
  return {code, "curl_easy_setopt(" + name + "): " + Curl().easy_strerror(code)};
}

std::optional<Transfer> NewTransfer(const InternetTimeouts& timeouts, bool follow_redirects,
                                    CurlFailure& failure) {
  if (!StartCurl()) return std::nullopt;
  Transfer transfer{TestConnectTo(), CurlEasyPtr(Curl().easy_init())};
  if (!transfer.easy) return std::nullopt;
  CURL* handle = transfer.easy.get();
  const long receive_seconds = static_cast<long>((timeouts.receive_ms + 999) / 1000);
  const bool set =
      SetOption(handle, CURLOPT_NOSIGNAL, 1L, failure) &&
      SetOption(handle, CURLOPT_PROTOCOLS_STR, "http,https", failure) &&
      SetOption(handle, CURLOPT_REDIR_PROTOCOLS_STR, "http,https", failure) &&
      SetOption(handle, CURLOPT_FOLLOWLOCATION, follow_redirects ? 1L : 0L, failure) &&
      SetOption(handle, CURLOPT_MAXREDIRS, kMaximumRedirects, failure) &&
      SetOption(handle, CURLOPT_CONNECTTIMEOUT_MS, static_cast<long>(timeouts.connect_ms),
                failure) &&
      SetOption(handle, CURLOPT_LOW_SPEED_LIMIT, 1L, failure) &&
      SetOption(handle, CURLOPT_LOW_SPEED_TIME, receive_seconds, failure) &&
      SetOption(handle, CURLOPT_TIMEOUT_MS, static_cast<long>(timeouts.total_ms), failure) &&
      SetOption(handle, CURLOPT_SSL_VERIFYPEER, 1L, failure) &&
      SetOption(handle, CURLOPT_SSL_VERIFYHOST, 2L, failure) &&
      SetOption(handle, CURLOPT_SSL_CTX_FUNCTION, AddTrustedRoots, failure) &&
      SetOption(handle, CURLOPT_CONNECT_TO, transfer.connect_to.get(), failure);
  if (!set) return std::nullopt;
  return transfer;
}

DWORD InternetErrorOf(CURLcode code) {
  switch (code) {
    case CURLE_COULDNT_RESOLVE_HOST:
    case CURLE_COULDNT_RESOLVE_PROXY:
      return ERROR_INTERNET_NAME_NOT_RESOLVED;
    case CURLE_COULDNT_CONNECT:
      return ERROR_INTERNET_CANNOT_CONNECT;
    case CURLE_OPERATION_TIMEDOUT:
      return ERROR_INTERNET_TIMEOUT;
    case CURLE_URL_MALFORMAT:
      return ERROR_INTERNET_INVALID_URL;
    case CURLE_UNSUPPORTED_PROTOCOL:
      return ERROR_INTERNET_UNRECOGNIZED_SCHEME;
    case CURLE_SSL_CONNECT_ERROR:
    case CURLE_PEER_FAILED_VERIFICATION:
    case CURLE_SSL_CERTPROBLEM:
    case CURLE_SSL_CIPHER:
    case CURLE_SSL_CACERT_BADFILE:
    case CURLE_SSL_ISSUER_ERROR:
    case CURLE_SSL_PINNEDPUBKEYNOTMATCH:
    case CURLE_SSL_INVALIDCERTSTATUS:
    case CURLE_SSL_CRL_BADFILE:
    case CURLE_SSL_ENGINE_NOTFOUND:
    case CURLE_SSL_ENGINE_SETFAILED:
    case CURLE_SSL_ENGINE_INITFAILED:
    case CURLE_USE_SSL_FAILED:
      return ERROR_INTERNET_SECURE_FAILURE;
    case CURLE_PARTIAL_FILE:
      return ERROR_INTERNET_CONNECTION_ABORTED;
    case CURLE_SEND_ERROR:
    case CURLE_RECV_ERROR:
      return ERROR_INTERNET_CONNECTION_RESET;
    case CURLE_GOT_NOTHING:
    case CURLE_WEIRD_SERVER_REPLY:
      return ERROR_HTTP_INVALID_SERVER_RESPONSE;
    case CURLE_OUT_OF_MEMORY:
      return ERROR_NOT_ENOUGH_MEMORY;
    default:
      return ERROR_INTERNET_INTERNAL_ERROR;
  }
}

}  // namespace platform::inet::internal
