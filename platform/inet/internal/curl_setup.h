// The one place that sets libcurl up: the owner of every curl handle, the
// options every transfer of this client carries, and the Windows code of a
// curl failure.
#pragma once

#include <curl/curl.h>

#include <cstdint>
#include <memory>
#include <optional>
#include <vector>

#include "platform/inet/internet.h"

namespace platform::inet::internal {

template <auto Free>
struct CurlFree {
  template <class T>
  void operator()(T* handle) const {
    Free(handle);
  }
};
template <class T, auto Free>
using CurlPtr = std::unique_ptr<T, CurlFree<Free>>;

using CurlEasyPtr = CurlPtr<CURL, curl_easy_cleanup>;
using CurlMultiPtr = CurlPtr<CURLM, curl_multi_cleanup>;
using CurlUrlPtr = CurlPtr<CURLU, curl_url_cleanup>;
using CurlListPtr = CurlPtr<curl_slist, curl_slist_free_all>;

// curl_global_init, once per process; false when it failed.
bool StartCurl();

// An easy handle for one exchange with what it points to.
struct Transfer {
  CurlListPtr connect_to;
  CurlEasyPtr easy;  // after the list, so that it goes first
};

// A new transfer: no signals, http and https only, the time-outs, server
// certificates verified against the system's store and the trusted roots,
// redirects followed only when `follow_redirects`. None when curl cannot
// give one.
std::optional<Transfer> NewTransfer(const InternetTimeouts& timeouts, bool follow_redirects);

// The Windows code of a failed transfer.
DWORD InternetErrorOf(CURLcode code);

// The trusted roots' encodings from the registered source.
std::vector<std::vector<std::uint8_t>> TrustedRoots();

}  // namespace platform::inet::internal
