// PEM armour (RFC 7468) for the profile commands: base64 between
// "-----BEGIN <label>-----" and "-----END <label>-----" lines.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace varnock::host {

// The octets of the first block labelled `label` in `text`; none when there
// is no such block or its base64 is malformed.
std::optional<std::vector<std::uint8_t>> DecodePem(std::string_view text, std::string_view label);

// The octets as a PEM block: 64 base64 characters a line, each line ended
// by LF.
std::string EncodePem(const std::vector<std::uint8_t>& octets, std::string_view label);

}  // namespace varnock::host
