// selectCertificate and exportCertificate: the user picks a recipient's
// certificate; a certificate goes out as DER or base64 for other parties.
#pragma once

#include <string>

namespace varnock {

// Shows the selection dialog over the current user's "MY", "TrustedPeople"
// and "ADDRESSBOOK" (the local machine's stores are not offered) with the
// title and the text. The description record of the certificate chosen; ""
// when the user cancels.
std::string SelectRecipientCertificate(const std::string& ATitle, const std::string& AText);

// The certificate `AUID` identifies in the recipient stores: its DER with
// each octet one character as the Windows code page 1251 maps it, or with
// `base64` its base64 text without line breaks; "" when no store holds it.
// With `AFileName`, the same content is also written whole to that file.
// Raises EFCreateError or EWriteError when the file cannot be written.
std::u16string ExportCertificate(const std::string& AUID, bool base64,
                                 const std::string& AFileName);

}  // namespace varnock
