// The two enrollment operations as thin drivers of the platform's
// certificate enrollment components, called late-bound by name: a new RSA
// key pair with a PKCS #10 request for client authentication, and
// installation of the certificate issued for it. Every failure is answered
// as the operation's text.
#pragma once

#include <cstdint>
#include <functional>
#include <string>
#include <string_view>

namespace varnock {

// The request for a new key of `ALength` bits and the subject `ASubject` (an
// X.500 text) in base64 between NEW CERTIFICATE REQUEST lines, after the
// user has answered whether the key may be exported; or the text of the
// error that stopped it.
std::string CreateCertificateRequest(std::string_view ASubject, std::int32_t ALength);

// Installs the certificate issued for a pending request (`APem`: base64
// with or without header lines, a certificate or a PKCS #7 response): ""
// on success, or the text of the error.
std::string InstallIssuedCertificate(std::string_view APem);

// What `work` answers, or the message of the error it raises, whatever the
// error. An error without a message (or not of the library's error classes)
// is answered with a fixed text and its code, never with "".
std::string AnswerEveryFailure(const std::function<std::string()>& work);

}  // namespace varnock
