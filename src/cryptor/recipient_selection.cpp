// Recipient certificates chosen in the dialog and exported.
#include "cryptor/recipient_selection.h"

#include <vector>

#include "certs/cert_description.h"
#include "certs/certificate_choice.h"
#include "cryptor/recipient_stores.h"
#include "frame/file_operations.h"
#include "frame/io_errors.h"
#include "frame/replacing_file.h"
#include "platform/crypt/cert_store.h"
#include "platform/crypt/string_encoding.h"
#include "platform/sys/code_pages.h"
#include "platform/sys/file_system.h"
#include "platform/sys/replacement_file.h"

namespace varnock {

namespace crypt = platform::crypt;
namespace sys = platform::sys;

namespace {

// The certificate's DER as the export gives it back: written to a file of
// its own in the "VarnockCerts" temporary folder, read again and the file
// removed. The file is new and held for the call alone, so exports running
// at once never read each other's.
std::vector<std::uint8_t> ExportedDer(const crypt::Certificate& certificate) {
  const std::string folder = LibraryTempFolder("VarnockCerts");
  auto file = sys::ReplacementFile::Beside(folder + "/temp.cer",
                                           sys::ReplacementFile::Permissions::OfReplaced());
  if (!file) RaiseLastInOutError();
  const auto der = certificate.Der();
  if (!file->Output().Write(der) || !file->Output().Seek(0, sys::FILE_BEGIN)) {
    RaiseLastInOutError();
  }
  std::vector<std::uint8_t> content(der.size());
  const auto count = file->Output().Read(content);
  if (!count) RaiseLastInOutError();
  content.resize(*count);
  return content;  // the file goes with `file`
}

}  // namespace

std::string SelectRecipientCertificate(const std::string& ATitle, const std::string& AText) {
  crypt::CertStore collection = crypt::CertStore::OpenCollection();
  for (const std::string_view name : {"MY", "TrustedPeople", "ADDRESSBOOK"}) {
    if (auto store = crypt::CertStore::OpenSystem(name, crypt::CERT_SYSTEM_STORE_CURRENT_USER)) {
      collection.AddStoreToCollection(*store, false);
    }
  }
  const auto chosen = ChooseCertificate(ATitle, AText, collection.Certificates());
  return chosen ? CertDescription(*chosen) : std::string();
}

std::u16string ExportCertificate(const std::string& AUID, bool base64,
                                 const std::string& AFileName) {
  const auto certificate = FindInRecipientStores(AUID);
  if (!certificate) return {};
  std::vector<std::uint8_t> content = ExportedDer(*certificate);
  if (base64) {
    const std::string text =
        crypt::BinaryToString(content, crypt::CRYPT_STRING_BASE64 | crypt::CRYPT_STRING_NOCRLF)
            .value();
    content.assign(text.begin(), text.end());
  }
  if (!AFileName.empty()) WriteWholeFile(AFileName, content);
  // One character per octet: the UTF-8 of this platform's ANSI code page
  // would merge and replace the octets of DER.
  return sys::ToWide(
      std::string_view(reinterpret_cast<const char*>(content.data()), content.size()),
      sys::CP_WINDOWS_1251);
}

}  // namespace varnock
