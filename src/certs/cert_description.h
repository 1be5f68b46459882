// The text description of a certificate: seventeen fields, each a key and a
// value computed the same way wherever a certificate is shown to a host.
// No field ever fails: a value that cannot be computed is "".
#pragma once

#include <cstddef>
#include <cstdint>
#include <span>
#include <string>
#include <string_view>

#include "platform/crypt/certificate.h"

namespace varnock {

// The value of the field `AKey` ("cn", "commonName", "surName", "givenName",
// "org", "title", "subject", "issuer", "serial", "uid", "notBefore",
// "notAfter", "enhUsage", "inn", "ogrn", "snils", "email"); "" for any other
// key. Values read through the name functions are cut to 511 characters.
std::string CertField(const platform::crypt::Certificate& ACert, std::string_view AKey);

// The seventeen fields in order, one "key TAB value" line each, joined by
// CR LF, with none after the last.
std::string CertDescription(const platform::crypt::Certificate& ACert);

// The "cn" value: surname, one blank and given name when both are there,
// else the common name.
std::string ShortName(const platform::crypt::Certificate& ACert);

// The simple name string of an encoded name, cut to `max_characters`.
std::string SimpleNameText(std::span<const std::uint8_t> encoded_name,
                           std::size_t max_characters = 511);

}  // namespace varnock
