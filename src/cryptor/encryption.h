// crypt and decrypt: files streamed in blocks of 256 KiB through the
// platform's enveloped-message encoder and decoder, GOST 28147-89 content
// for the recipients' certificates.
//
// Both write their output whole or not at all, as every whole-file writer
// does (frame/replacing_file.h: an existing target held, a link written
// through, a device or FIFO written in place), and refuse a source that is
// the output itself. A failed platform step is answered with its code in
// unsigned decimal.
#pragma once

#include <string>

namespace varnock {

// Encrypts `ASrcFile` into `ACryptedFile` for the recipients of `ACertIds`.
// The answer: the recipient files' problem lines, then, after CR LF when
// there are lines, the code of a failure (CRYPT_E_RECIPIENT_NOT_FOUND when
// no recipient resolved); "" when all went well.
std::string CryptFile(const std::string& ASrcFile, const std::string& ACryptedFile,
                      const std::string& ACertIds);

// Decrypts `ACryptedFile` into `ADestFile` with the key of a recipient whose
// certificate is in the current user's or the local machine's "MY" (with
// `ACertId` not empty, only the recipient of that uid), trying the
// recipients from the last down. "" when the content was written; else the
// code of the failure (CRYPT_E_RECIPIENT_NOT_FOUND when no recipient could
// be used), and `ADestFile` is left as it was.
std::string DecryptFile(const std::string& ACryptedFile, const std::string& ADestFile,
                        const std::string& ACertId);

}  // namespace varnock
