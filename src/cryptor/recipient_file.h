// Recipient files: XML documents whose X509Certificate elements, anywhere
// in them, each hold a recipient's certificate in base64. The document is
// read through the platform's XML document component, late-bound.
#pragma once

#include <optional>
#include <string>

#include "platform/crypt/cert_store.h"

namespace varnock {

// A memory store of the file's usable certificates in document order (a
// certificate that can encipher keys or data and has a GOST R 34.10 key);
// none when the file does not load as XML. Each problem becomes a line of
// `ARecipientErrors`, after CR LF when the text is not empty. Raises the
// automation errors of the XML component (missing, or a query failing).
std::optional<platform::crypt::CertStore> ReadRecipientFile(const std::string& APath,
                                                            std::string& ARecipientErrors);

}  // namespace varnock
