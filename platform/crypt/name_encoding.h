// Encoded names from their X.500 texts (CertStrToNameA with
// CERT_X500_NAME_STR), as the enrollment services take a subject.
#pragma once

#include <optional>
#include <string_view>

#include "platform/crypt/certificate.h"

namespace platform::crypt {

// CertStrToNameA(X509_ASN_ENCODING, CERT_X500_NAME_STR): the DER Name of a
// text such as `CN=Иванов И. И., O="Рога и копыта, ООО", C=RU`. Relative
// names are separated by "," or ";" and encoded in the order written;
// "+" joins attributes into one relative name. A key is one of CN, SN,
// SERIALNUMBER, C, L, S or ST, STREET, O, OU, T or Title, Description,
// PostalCode, POBox, Phone, G or GivenName, I or Initials, dnQualifier,
// E or Email, DC, UnstructuredName (compared without case), or a dotted OID
// with or without "OID."; blanks around keys and values are dropped; a value
// in double quotes keeps its blanks and delimiters, "" standing for one
// quote. A value of printable characters only is a PrintableString (C must
// be two of them), E, Email and DC are IA5String, anything else
// UTF8String. The empty text is the empty name. None, with
// CRYPT_E_INVALID_X500_STRING in the last error, for a text that is none.
std::optional<Bytes> EncodeX500Name(std::string_view text);

}  // namespace platform::crypt
