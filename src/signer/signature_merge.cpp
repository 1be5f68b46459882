// Merging detached signatures through the platform's message decoder.
#include "signer/signature_merge.h"

#include <algorithm>
#include <cstdint>
#include <optional>
#include <vector>

#include "frame/replacing_file.h"
#include "frame/streams.h"
#include "platform/crypt/signed_message.h"
#include "platform/sys/final_path.h"

namespace varnock {

namespace crypt = platform::crypt;
using platform::crypt::Bytes;

namespace {

constexpr std::size_t kReadBlock = 32768;

// A refusal answered as the method's text.
struct Refusal {
  std::string text;
};

// The detached signature read from `stream`, from its start; `file` is the
// path the texts name.
crypt::SignedMessage DecodedSignature(TFileStream& stream, const std::string& file) {
  crypt::SignedMessage message;
  stream.SetPosition(0);
  std::vector<std::uint8_t> block(kReadBlock);
  for (;;) {
    const std::size_t count = stream.Read(block);
    const bool final = count < block.size();
    if (!message.Update(std::span(block).first(count), final)) {
      throw Refusal{"Неверный файл отсоединенной подписи: " + file};
    }
    if (final) break;
  }
  const auto type = message.Type();
  if (!type) throw Refusal{"Ошибка получения типа CMS сообщения: " + file};
  // A message carrying its content is no detached signature: merging it
  // would drop the content or sign another document.
  if (*type != crypt::CMSG_SIGNED || !message.IsDetached().value_or(false)) {
    throw Refusal{"Файл не является файлом отсоединенной подписи: " + file};
  }
  return message;
}

crypt::SignedMessage DecodedSignature(const std::string& file) {
  TFileStream stream(file, FileMode::OpenRead, ShareMode::DenyWrite);
  return DecodedSignature(stream, file);
}

// The message-digest value, as encoded, of the signer at `index`.
Bytes MessageDigestOf(const crypt::SignedMessage& message, DWORD index, const std::string& file) {
  const auto attributes = message.SignedAttributes(index);
  if (!attributes || attributes->empty()) {
    throw Refusal{"Ошибка получения подписываемых атрибутов " + std::to_string(index + 1) +
                  " подписанта для файла: " + file};
  }
  const auto digest = std::find_if(
      attributes->begin(), attributes->end(),
      [](const crypt::CryptAttribute& a) { return a.oid == crypt::szOID_RSA_messageDigest; });
  // An OCTET STRING of no octets is an empty digest.
  static const Bytes kEmptyOctetString = {0x04, 0x00};
  if (digest == attributes->end() || digest->values.empty() || digest->values.front().empty() ||
      digest->values.front() == kEmptyOctetString) {
    throw Refusal{"Ошибка получения хэша исходного документа для файла: " + file};
  }
  return digest->values.front();
}

// Refuses the file unless each of its signers from `first` on signed the
// document of `digest`.
void CheckSameDocument(const crypt::SignedMessage& message, DWORD first, const std::string& file,
                       const Bytes& digest, const std::string& base_file) {
  const auto count = message.SignerCount();
  if (!count) throw Refusal{"Ошибка получения кол-ва подписантов в файле: " + file};
  for (DWORD index = first; index < *count; ++index) {
    if (MessageDigestOf(message, index, file) != digest) {
      throw Refusal{"Отсоединенная подпись в файле: " + file +
                    " не относится к тому же исходному документу, что в файле: " + base_file};
    }
  }
}

// Appends each part of the other message to the base, in its order: `read`
// gets part i, `add` appends it. The parts are named in the texts by their
// plural and their prepositional forms.
template <typename Read, typename Add>
void AppendParts(std::optional<DWORD> count, Read read, Add add, const std::string& plural,
                 const std::string& prepositional, const std::string& file) {
  if (!count) throw Refusal{"Ошибка получения кол-ва " + plural + " в файле: " + file};
  for (DWORD i = 0; i < *count; ++i) {
    const std::string part = prepositional + " " + std::to_string(i);
    const auto encoded = read(i);
    if (!encoded) throw Refusal{"Ошибка получения информации о " + part + " файле: " + file};
    // Each part goes in as it was encoded: a signer's signature is over that.
    if (!add(*encoded))
      throw Refusal{"Ошибка добавления информации о " + part + " из файла: " + file};
  }
}

}  // namespace

std::string MergeDetachedSignatures(const std::string& AResultFile, const std::string& AFile1,
                                    const std::string& AFile2) {
  Bytes merged;
  // A result that is an input is held from before that input is read until
  // the merge stands in its place: a concurrent writer of it is refused as
  // "being used by another process" instead of losing its change or ours.
  std::optional<TFileStream> held;
  try {
    if (!FileExists(AFile1)) return "Файл не найден: " + AFile1;
    if (!FileExists(AFile2)) return "Файл не найден: " + AFile2;
    const bool over_first = platform::sys::IsSameFile(AResultFile, AFile1);
    const bool over_second = platform::sys::IsSameFile(AResultFile, AFile2);
    if (over_first || over_second) {
      held.emplace(AResultFile, FileMode::OpenReadWrite, ShareMode::Exclusive);
    }
    crypt::SignedMessage base =
        over_first ? DecodedSignature(*held, AFile1) : DecodedSignature(AFile1);
    const Bytes digest = MessageDigestOf(base, 0, AFile1);
    const crypt::SignedMessage other =
        over_second ? DecodedSignature(*held, AFile2) : DecodedSignature(AFile2);
    MessageDigestOf(other, 0, AFile2);
    CheckSameDocument(other, 0, AFile2, digest, AFile1);
    CheckSameDocument(base, 1, AFile1, digest, AFile1);

    AppendParts(
        other.SignerCount(), [&](DWORD i) { return other.EncodedSigner(i); },
        [&](const Bytes& part) { return base.AddEncodedSigner(part); }, "подписантов", "подписанте",
        AFile2);
    AppendParts(
        other.CertificateCount(), [&](DWORD i) { return other.EncodedCertificate(i); },
        [&](const Bytes& part) { return base.AddEncodedCertificate(part); }, "сертификатов",
        "сертификате", AFile2);
    AppendParts(
        other.CrlCount(), [&](DWORD i) { return other.EncodedCrl(i); },
        [&](const Bytes& part) { return base.AddEncodedCrl(part); }, "CRL", "CRL", AFile2);
    auto encoded = base.Encoded();
    if (!encoded) return "Ошибка формирования объединенной отсоединенной ЭП";
    merged = std::move(*encoded);
  } catch (const Refusal& refusal) {
    return refusal.text;
  }
  if (held) {
    RewriteWholeFile(AResultFile, std::move(*held), merged);
  } else {
    WriteWholeFile(AResultFile, merged);
  }
  return {};
}

}  // namespace varnock
