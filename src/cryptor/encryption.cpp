// Files through the enveloped-message encoder and decoder.
#include "cryptor/encryption.h"

#include <optional>
#include <vector>

#include "certs/cert_description.h"
#include "cryptor/recipients.h"
#include "frame/replacing_file.h"
#include "platform/base/error_codes.h"
#include "platform/crypt/cert_store.h"
#include "platform/crypt/enveloped_message.h"
#include "platform/crypt/key_provider.h"
#include "platform/crypt/subject_certificate.h"
#include "platform/sys/file_system.h"
#include "platform/sys/final_path.h"
#include "platform/sys/last_error.h"

namespace varnock {

namespace crypt = platform::crypt;
namespace sys = platform::sys;

namespace {

constexpr std::size_t kBlockSize = 262144;

// A platform step that failed, with its code.
struct StepFailure {
  DWORD code;
};

[[noreturn]] void FailWithLastError() {
  const DWORD code = GetLastError();
  throw StepFailure{code == 0 ? static_cast<DWORD>(E_FAIL) : code};
}

// Where both paths lead to one existing file, writing the one would destroy
// the other before it is read.
void RefuseSameFile(const std::string& source, const std::string& destination) {
  if (sys::IsSameFile(source, destination)) throw StepFailure{ERROR_INVALID_PARAMETER};
}

sys::File OpenSource(const std::string& path) {
  sys::File file =
      sys::File::Open(path, sys::GENERIC_READ, sys::FILE_SHARE_READ, sys::OPEN_EXISTING);
  if (!file.IsOpen()) FailWithLastError();
  return file;
}

// Fills the block from the source; the count read, less than the block only
// at the end of the source.
std::size_t ReadBlock(sys::File& source, std::vector<std::uint8_t>& block) {
  std::size_t filled = 0;
  while (filled < block.size()) {
    const auto count = source.Read(std::span(block).subspan(filled));
    if (!count) FailWithLastError();
    if (*count == 0) break;
    filled += *count;
  }
  return filled;
}

// The output of a message: its blocks written to the file; a failed write
// leaves its code for the message to report.
crypt::StreamOutput WritingTo(TFileOverwrite& output) {
  return [&output](std::span<const std::uint8_t> block, bool) {
    return block.empty() || output.Output().Write(block) == block.size();
  };
}

void Encrypt(const std::string& ASrcFile, const std::string& ACryptedFile,
             const std::vector<crypt::Certificate>& recipients) {
  if (recipients.empty()) throw StepFailure{static_cast<DWORD>(CRYPT_E_RECIPIENT_NOT_FOUND)};
  RefuseSameFile(ASrcFile, ACryptedFile);
  sys::File source = OpenSource(ASrcFile);
  TFileOverwrite output(ACryptedFile);
  auto encoder = crypt::EnvelopedMessageEncoder::Open(crypt::szOID_CP_GOST_28147, recipients,
                                                      WritingTo(output));
  if (!encoder) FailWithLastError();
  std::vector<std::uint8_t> block(kBlockSize);
  for (;;) {
    const std::size_t count = ReadBlock(source, block);
    const bool final = count < block.size();
    if (!encoder->Update(std::span(block).first(count), final)) FailWithLastError();
    if (final) break;
  }
  output.Commit();
}

// Sets up decryption with the key of the first usable recipient from the
// last down; false when none of them can be used here.
bool DecryptForRecipient(crypt::EnvelopedMessageDecoder& decoder,
                         const std::vector<crypt::CertStore>& stores, const std::string& ACertId) {
  const auto count = decoder.RecipientCount();
  if (!count || decoder.Type() != crypt::CMSG_ENVELOPED) FailWithLastError();
  for (DWORD index = *count; index-- > 0;) {
    const auto id = decoder.Recipient(index);
    if (!id || id->issuer.empty()) continue;  // named by key identifier: no store lookup
    std::optional<crypt::Certificate> certificate;
    for (const crypt::CertStore& store : stores) {
      certificate = crypt::GetSubjectCertificateFromStore(store, id->issuer, id->serial_number);
      if (certificate) break;
    }
    if (!certificate) continue;
    if (!ACertId.empty() && CertField(*certificate, "uid") != ACertId) continue;
    const auto key = crypt::KeyProvider::AcquireForCertificate(*certificate);
    if (!key) continue;
    if (!decoder.Decrypt(*key, index)) FailWithLastError();
    return true;
  }
  return false;
}

// The envelope's algorithm tells whether the header is complete.
bool HeaderComplete(const crypt::EnvelopedMessageDecoder& decoder) {
  std::vector<std::uint8_t> algorithm(64);
  std::size_t length = 0;
  if (decoder.EnvelopeAlgorithm(algorithm, length)) return true;
  if (GetLastError() == static_cast<DWORD>(CRYPT_E_STREAM_MSG_NOT_READY)) return false;
  if (GetLastError() != ERROR_MORE_DATA) FailWithLastError();
  algorithm.resize(length);
  if (!decoder.EnvelopeAlgorithm(algorithm, length)) FailWithLastError();
  return true;
}

void Decrypt(const std::string& ACryptedFile, const std::string& ADestFile,
             const std::string& ACertId) {
  RefuseSameFile(ACryptedFile, ADestFile);
  sys::File source = OpenSource(ACryptedFile);
  TFileOverwrite output(ADestFile);
  std::vector<crypt::CertStore> stores;
  for (const DWORD location :
       {crypt::CERT_SYSTEM_STORE_CURRENT_USER, crypt::CERT_SYSTEM_STORE_LOCAL_MACHINE}) {
    if (auto store = crypt::CertStore::OpenSystem("MY", location)) stores.push_back(*store);
  }
  crypt::EnvelopedMessageDecoder decoder(WritingTo(output));
  bool decrypting = false;
  std::vector<std::uint8_t> block(kBlockSize);
  for (;;) {
    const std::size_t count = ReadBlock(source, block);
    const bool final = count < block.size();
    if (!decoder.Update(std::span(block).first(count), final)) FailWithLastError();
    // The recipient is chosen as soon as the header is complete: the
    // decoder does not hold the content for a later choice.
    if (!decrypting && HeaderComplete(decoder)) {
      if (!DecryptForRecipient(decoder, stores, ACertId)) {
        throw StepFailure{static_cast<DWORD>(CRYPT_E_RECIPIENT_NOT_FOUND)};
      }
      decrypting = true;
    }
    if (final) break;
  }
  if (!decrypting) throw StepFailure{static_cast<DWORD>(CRYPT_E_STREAM_INSUFFICIENT_DATA)};
  output.Commit();
}

std::string CodeText(DWORD code) {
  return std::to_string(code);
}

// The code `step` failed with; none when it completed. The output's writer
// raises its refusals as the run-time's create errors, which keep the code.
template <class Step>
std::optional<DWORD> FailureOf(Step&& step) {
  try {
    step();
  } catch (const StepFailure& failure) {
    return failure.code;
  } catch (const EFCreateError& error) {
    return error.ErrorCode();
  }
  return std::nullopt;
}

}  // namespace

std::string CryptFile(const std::string& ASrcFile, const std::string& ACryptedFile,
                      const std::string& ACertIds) {
  std::string result;
  const std::vector<crypt::Certificate> recipients = ResolveRecipients(ACertIds, result);
  if (const auto code = FailureOf([&] { Encrypt(ASrcFile, ACryptedFile, recipients); })) {
    if (!result.empty()) result += "\r\n";
    result += CodeText(*code);
  }
  return result;
}

std::string DecryptFile(const std::string& ACryptedFile, const std::string& ADestFile,
                        const std::string& ACertId) {
  const auto code = FailureOf([&] { Decrypt(ACryptedFile, ADestFile, ACertId); });
  return code ? CodeText(*code) : std::string();
}

}  // namespace varnock
