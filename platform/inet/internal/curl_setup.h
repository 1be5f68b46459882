// The one place that sets libcurl up: the library, loaded when the first
// session opens rather than with the process (most calls never reach the
// network, and libcurl brings a score of libraries with it), the owner of
// every curl handle, the options every transfer of this client carries, and
// the Windows code of a curl failure.
#pragma once

#include <curl/curl.h>
#include <openssl/ssl.h>

#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "platform/inet/internet.h"

namespace platform::inet::internal {

// libcurl's entry points that the client calls.
struct CurlLibrary {
  decltype(&curl_global_init) global_init;
  decltype(&curl_easy_init) easy_init;
  decltype(&curl_easy_cleanup) easy_cleanup;
  decltype(&curl_easy_setopt) easy_setopt;
  decltype(&curl_easy_option_by_id) easy_option_by_id;
  decltype(&curl_easy_strerror) easy_strerror;
  decltype(&curl_easy_pause) easy_pause;
  decltype(&curl_multi_init) multi_init;
  decltype(&curl_multi_cleanup) multi_cleanup;
  decltype(&curl_multi_add_handle) multi_add_handle;
  decltype(&curl_multi_remove_handle) multi_remove_handle;
  decltype(&curl_multi_perform) multi_perform;
  decltype(&curl_multi_poll) multi_poll;
  decltype(&curl_multi_info_read) multi_info_read;
  decltype(&curl_url) url;
  decltype(&curl_url_cleanup) url_cleanup;
  decltype(&curl_url_set) url_set;
  decltype(&curl_url_get) url_get;
  decltype(&curl_free) free;
  decltype(&curl_slist_append) slist_append;
  decltype(&curl_slist_free_all) slist_free_all;
  // OpenSSL's TLS library, which libcurl brought in: the handshake's store.
  decltype(&SSL_CTX_get_cert_store) ssl_ctx_get_cert_store;
};

// Loads libcurl and runs curl_global_init, once per process; false when
// either failed, with the last error ERROR_INTERNET_INTERNAL_ERROR and the
// loader's reason.
bool StartCurl();

// The entry points; only after StartCurl returned true.
const CurlLibrary& Curl();

template <auto Free>
struct CurlFree {
  template <class T>
  void operator()(T* handle) const {
    (Curl().*Free)(handle);
  }
};
template <class T, auto Free>
using CurlPtr = std::unique_ptr<T, CurlFree<Free>>;

using CurlEasyPtr = CurlPtr<CURL, &CurlLibrary::easy_cleanup>;
using CurlMultiPtr = CurlPtr<CURLM, &CurlLibrary::multi_cleanup>;
using CurlUrlPtr = CurlPtr<CURLU, &CurlLibrary::url_cleanup>;
using CurlListPtr = CurlPtr<curl_slist, &CurlLibrary::slist_free_all>;

// Why a transfer could not be set up: curl's code and what refused.
struct CurlFailure {
  CURLcode code = CURLE_OK;
  std::string reason;
};

// The failure of an option that curl refused with `code`, named in the
// reason: "curl_easy_setopt(CURLOPT_NOSIGNAL): <curl's text>".
CurlFailure OptionRefused(CURLoption option, CURLcode code);

// Sets one option of `easy`; false when curl refuses it, with `failure`
// naming the option.
template <class Value>
bool SetOption(CURL* easy, CURLoption option, Value value, CurlFailure& failure) {
  const CURLcode code = Curl().easy_setopt(easy, option, value);
  if (code == CURLE_OK) return true;
  failure = OptionRefused(option, code);
  return false;
}

// An easy handle for one exchange with what it points to.
struct Transfer {
  CurlListPtr connect_to;
  CurlEasyPtr easy;  // after the list, so that it goes first
};

// A new transfer: no signals, http and https only, the time-outs, server
// certificates verified against the system's store and the trusted roots,
// redirects followed only when `follow_redirects`. None when curl cannot
// give one; `failure` then names the option refused, if one was.
std::optional<Transfer> NewTransfer(const InternetTimeouts& timeouts, bool follow_redirects,
                                    CurlFailure& failure);

// The Windows code of a failed transfer.
DWORD InternetErrorOf(CURLcode code);

// The trusted roots' encodings from the registered source.
std::vector<std::vector<std::uint8_t>> TrustedRoots();

}  // namespace platform::inet::internal
