// Recipient resolution: the recipient list of crypt turned into
// the recipients' certificates. Tokens are separated by ";" and used as
// written; the first empty token ends the list. "@path" names a recipient
// file, anything else a certificate identifier looked up in the recipient
// stores; an identifier that matches nothing adds nobody and no message.
#pragma once

#include <string>
#include <string_view>
#include <vector>

#include "platform/crypt/certificate.h"
#include "platform/crypt/enveloped_message.h"

namespace varnock {

// The most recipients one message is made for; later ones are dropped.
inline constexpr std::size_t kMaxRecipients =
    platform::crypt::EnvelopedMessageEncoder::kMostRecipients;

// The recipients of `ACertIds` in token order (a recipient file's accepted
// certificates in document order), each certificate once, where it first
// came. Each problem of a recipient file is appended to `ARecipientErrors`
// as a line, after CR LF when the text is not empty.
std::vector<platform::crypt::Certificate> ResolveRecipients(std::string_view ACertIds,
                                                            std::string& ARecipientErrors);

}  // namespace varnock
