// The streaming enveloped-message decoder.
//
// OpenSSL's CMS decoder wants the whole message, so the framing is read
// here, as the octets arrive: the header (content type, version,
// originator, recipients, content type and algorithm of the encrypted
// content) is held until it is complete, then the encrypted content passes
// through chunk by chunk and only the few octets of an unfinished chunk
// header or of the trailer wait for more. For decryption the header, with
// the chosen recipient's info alone, is given to OpenSSL as a message
// without content: it decrypts the content key for that recipient (the
// engine's key transport for GOST keys) and hands back the cipher, set up
// with the algorithm's parameters, as a BIO into which the encrypted
// content is written and from which the plaintext reaches the output.
#include <openssl/cms.h>

#include <algorithm>
#include <array>
#include <cstring>

#include "platform/crypt/crypt_error.h"
#include "platform/crypt/der_reader.h"
#include "platform/crypt/der_writer.h"
#include "platform/crypt/enveloped_message.h"
#include "platform/crypt/gost_engine.h"
#include "platform/crypt/internal/ber_reader.h"
#include "platform/crypt/internal/key_provider_state.h"
#include "platform/crypt/internal/signed_message_layout.h"
#include "platform/crypt/internal/stream_output_bio.h"
#include "platform/crypt/openssl_handles.h"
#include "platform/crypt/signed_message.h"

namespace platform::crypt {
namespace {

using internal::BerHeader;
using internal::BerStatus;

// The content types of PKCS #7 (1.2.840.113549.1.7.n) by message type n.
constexpr std::array<std::uint8_t, 10> kPkcs7Prefix = {0x06, 0x09, 0x2A, 0x86, 0x48,
                                                       0x86, 0xF7, 0x0D, 0x01, 0x07};
constexpr std::uint8_t kTagPrimitive0 = 0x80;        // [0] IMPLICIT OCTET STRING, primitive
constexpr std::uint8_t kTagOctetStringParts = 0x24;  // OCTET STRING, constructed
constexpr std::uint8_t kTagContext1 = 0xA1;          // unprotectedAttrs

// A constructed element still open: where it ends in the message, or none
// for an indefinite length.
struct OpenElement {
  std::optional<std::uint64_t> end;
};

Bytes Copy(std::span<const std::uint8_t> octets) {
  return Bytes(octets.begin(), octets.end());
}

// The result of reading at the front of the buffered octets.
enum class Step { kDone, kNeedMore };

}  // namespace

struct EnvelopedMessageDecoder::State {
  internal::OutputTarget target;
  Bytes buffer;             // octets received and not yet taken
  std::uint64_t taken = 0;  // offset in the message of buffer[0]
  bool final_seen = false;
  bool failed = false;

  // The header, once complete.
  bool header_complete = false;
  Bytes version;
  Bytes originator;               // empty when absent
  std::vector<Bytes> recipients;  // DER
  Bytes content_type;
  Bytes algorithm;
  // ContentInfo, [0], EnvelopedData, EncryptedContentInfo.
  std::vector<OpenElement> outer;
  // Where in the message the octets received must reach before an element
  // that was not all there is read again: its end when its length is told;
  // for an indefinite length, walked from its start at each reading, twice
  // the octets held of it, so that the walks add up to a few times its size.
  std::uint64_t read_again_at = 0;

  // The encrypted content: the constructed elements open inside it and the
  // octets left of the primitive chunk being read.
  std::vector<OpenElement> content;
  std::uint64_t chunk_left = 0;
  bool content_finished = false;
  bool decryption_finished = false;
  bool message_finished = false;

  // Decryption, once set up.
  CmsContentInfoPtr cms;
  BioPtr sink;
  BIO* cipher = nullptr;  // BIO_f_cipher above `sink`, owned here

  ~State() {
    if (cipher != nullptr) {
      BIO_pop(cipher);
      BIO_free(cipher);
    }
  }

  std::span<const std::uint8_t> Rest(std::size_t position) const {
    return std::span(buffer).subspan(position);
  }

  // --- The header ---

  // Reads the header from the start of the buffer; kNeedMore until it is
  // all there.
  Step ReadHeader() {
    std::size_t position = 0;
    std::vector<OpenElement> open;
    const auto open_element = [&](std::uint8_t tag) {
      BerHeader header;
      const BerStatus status = internal::ReadBerHeader(Rest(position), header);
      if (status == BerStatus::kIncomplete) return false;
      if (status == BerStatus::kMalformed || header.tag != tag) {
        throw CryptError(CRYPT_E_ASN1_BADTAG);
      }
      position += header.header_length;
      OpenElement element;
      if (header.length) element.end = position + *header.length;
      CheckNesting(open, element);
      open.push_back(element);
      return true;
    };
    const auto take_element = [&](std::uint8_t tag, std::span<const std::uint8_t>& whole) {
      const auto rest = Rest(position);
      std::size_t size = 0;
      const BerStatus status = internal::BerElementSize(rest, size);
      if (status == BerStatus::kIncomplete) {
        ReadAgainWhenWhole(rest, position);
        return false;
      }
      if (status == BerStatus::kMalformed || rest[0] != tag) throw CryptError(CRYPT_E_ASN1_BADTAG);
      whole = rest.first(size);
      position += size;
      return true;
    };
    const auto whole_element = [&](std::uint8_t tag, Bytes& into) {
      std::span<const std::uint8_t> whole;
      if (!take_element(tag, whole)) return false;
      into = Copy(whole);
      return true;
    };

    Bytes type_oid;
    if (!open_element(kTagSequence) || !whole_element(kTagOid, type_oid)) {
      return Step::kNeedMore;
    }
    CheckEnvelopedType(type_oid);
    if (!open_element(kTagContext0) || !open_element(kTagSequence) ||
        !whole_element(kTagInteger, version)) {
      return Step::kNeedMore;
    }
    if (Rest(position).empty()) return Step::kNeedMore;
    if (Rest(position)[0] == kTagContext0 && !whole_element(kTagContext0, originator)) {
      return Step::kNeedMore;
    }
    std::span<const std::uint8_t> recipient_ber;
    if (!take_element(kTagSet, recipient_ber) || !open_element(kTagSequence) ||
        !whole_element(kTagOid, content_type) || !whole_element(kTagSequence, algorithm)) {
      return Step::kNeedMore;
    }
    // The encrypted content: one primitive string or a constructed one.
    if (open.back().end == position) throw CryptError(CRYPT_E_MSG_ERROR);
    if (Rest(position).size() < 2) return Step::kNeedMore;
    if (internal::IsEndOfContents(Rest(position))) throw CryptError(CRYPT_E_MSG_ERROR);
    BerHeader header;
    const BerStatus status = internal::ReadBerHeader(Rest(position), header);
    if (status == BerStatus::kIncomplete) return Step::kNeedMore;
    if (status == BerStatus::kMalformed) throw CryptError(CRYPT_E_ASN1_BADTAG);
    position += header.header_length;
    if (header.tag == kTagPrimitive0) {
      chunk_left = *header.length;
      CheckNesting(open, OpenElement{position + chunk_left});
    } else if (header.tag == kTagContext0) {
      OpenElement element;
      if (header.length) element.end = position + *header.length;
      CheckNesting(open, element);
      OpenContentPart(element);
    } else {
      throw CryptError(CRYPT_E_ASN1_BADTAG);
    }

    SetRecipients(recipient_ber);
    outer = std::move(open);
    Take(position);
    buffer.shrink_to_fit();  // what held the header
    header_complete = true;
    return Step::kDone;
  }

  // Sets read_again_at for the element at `position` of the buffer, which
  // is not all there.
  void ReadAgainWhenWhole(std::span<const std::uint8_t> rest, std::size_t position) {
    const std::uint64_t at = taken + position;
    BerHeader header;
    if (internal::ReadBerHeader(rest, header) != BerStatus::kComplete) {
      read_again_at = 0;
    } else if (header.length) {
      read_again_at = at + header.header_length + *header.length;
    } else {
      // Never beyond what the buffer may hold, where it is read a last time.
      read_again_at = std::min(at + 2 * rest.size(), taken + kLargestHeader);
    }
  }

  bool WorthReading() const { return final_seen || taken + buffer.size() >= read_again_at; }

  static void CheckEnvelopedType(const Bytes& type_oid) {
    const bool pkcs7 = type_oid.size() == kPkcs7Prefix.size() + 1 &&
                       std::equal(kPkcs7Prefix.begin(), kPkcs7Prefix.end(), type_oid.begin());
    if (!pkcs7 || type_oid.back() != CMSG_ENVELOPED) throw CryptError(CRYPT_E_INVALID_MSG_TYPE);
  }

  // A definite length must end inside every definite element around it.
  static void CheckNesting(const std::vector<OpenElement>& open, const OpenElement& element) {
    if (!element.end) return;  // an indefinite length is judged by its end-of-contents
    for (const OpenElement& around : open) {
      if (around.end && *element.end > *around.end) throw CryptError(CRYPT_E_ASN1_BADTAG);
    }
  }

  void SetRecipients(std::span<const std::uint8_t> recipient_ber) {
    const auto definite = internal::WithDefiniteLengths(recipient_ber);
    if (!definite) throw CryptError(CRYPT_E_ASN1_BADTAG);
    DerReader outer_reader(*definite);
    const auto set = outer_reader.Next(kTagSet);
    if (!set) throw CryptError(CRYPT_E_ASN1_BADTAG);
    auto elements = internal::ReadElements(set->content);
    if (!elements) throw CryptError(CRYPT_E_ASN1_BADTAG);
    recipients = std::move(*elements);
  }

  void Take(std::size_t count) {
    buffer.erase(buffer.begin(), buffer.begin() + static_cast<std::ptrdiff_t>(count));
    taken += count;
  }

  // --- The content and the trailer ---

  // Decrypts what the buffer holds of the content, then reads the trailer.
  void ReadContent() {
    std::size_t position = 0;
    while (!content_finished) {
      if (chunk_left > 0) {
        const std::size_t available = buffer.size() - position;
        if (available == 0) break;
        const std::size_t count =
            static_cast<std::size_t>(std::min<std::uint64_t>(chunk_left, available));
        target.WriteThrough(cipher, Rest(position).first(count));
        position += count;
        chunk_left -= count;
        continue;
      }
      if (content.empty()) {
        content_finished = true;
        break;
      }
      if (NextContentPart(position) == Step::kNeedMore) break;
    }
    if (content_finished && !decryption_finished) {
      FinishDecryption();
      decryption_finished = true;
    }
    if (content_finished && WorthReading()) {
      message_finished = ReadTrailer(position) == Step::kDone;
    }
    if (message_finished) position = buffer.size();  // anything after the message is ignored
    Take(position);
    if (buffer.size() > kLargestHeader) throw CryptError(CRYPT_E_MSG_ERROR);
  }

  Step NextContentPart(std::size_t& position) {
    const OpenElement& top = content.back();
    const std::uint64_t at = taken + position;
    if (top.end) {
      if (at == *top.end) {
        content.pop_back();
        return Step::kDone;
      }
    } else {
      if (buffer.size() - position < 2) return Step::kNeedMore;
      if (internal::IsEndOfContents(Rest(position))) {
        position += 2;
        content.pop_back();
        return Step::kDone;
      }
    }
    BerHeader header;
    const BerStatus status = internal::ReadBerHeader(Rest(position), header);
    if (status == BerStatus::kIncomplete) return Step::kNeedMore;
    if (status == BerStatus::kMalformed) throw CryptError(CRYPT_E_ASN1_BADTAG);
    const std::uint64_t start = at + header.header_length;
    OpenElement element;
    if (header.length) element.end = start + *header.length;
    CheckNesting(outer, element);
    CheckNesting(content, element);
    if (header.tag == kTagOctetString) {
      chunk_left = *header.length;
    } else if (header.tag == kTagOctetStringParts) {
      OpenContentPart(element);
    } else {
      throw CryptError(CRYPT_E_ASN1_BADTAG);
    }
    position += header.header_length;
    return Step::kDone;
  }

  // The open parts are kept, and each new one is checked against them all,
  // so their number is bounded.
  void OpenContentPart(const OpenElement& element) {
    if (content.size() == internal::kDeepestBerNesting) throw CryptError(CRYPT_E_ASN1_BADTAG);
    content.push_back(element);
  }

  // Closes EncryptedContentInfo, EnvelopedData (after its unprotected
  // attributes, which are skipped), [0] and ContentInfo.
  Step ReadTrailer(std::size_t& position) {
    while (!outer.empty()) {
      const OpenElement& top = outer.back();
      const std::uint64_t at = taken + position;
      if (top.end && at == *top.end) {
        outer.pop_back();
        continue;
      }
      if (!top.end) {
        if (buffer.size() - position < 2) return Step::kNeedMore;
        if (internal::IsEndOfContents(Rest(position))) {
          position += 2;
          outer.pop_back();
          continue;
        }
      }
      const bool in_enveloped_data = outer.size() == 3;
      if (!in_enveloped_data || buffer.size() == position || Rest(position)[0] != kTagContext1) {
        if (buffer.size() == position) return Step::kNeedMore;
        throw CryptError(CRYPT_E_ASN1_BADTAG);
      }
      std::size_t size = 0;
      const BerStatus status = internal::BerElementSize(Rest(position), size);
      if (status == BerStatus::kIncomplete) {
        ReadAgainWhenWhole(Rest(position), position);
        return Step::kNeedMore;
      }
      if (status == BerStatus::kMalformed) throw CryptError(CRYPT_E_ASN1_BADTAG);
      if (top.end && at + size > *top.end) throw CryptError(CRYPT_E_ASN1_BADTAG);
      position += size;
    }
    return Step::kDone;
  }

  void FinishDecryption() {
    if (BIO_flush(cipher) != 1) target.ThrowFailure("BIO_flush");
    if (BIO_get_cipher_status(cipher) != 1) ThrowOpenSslFailure("EVP_CipherFinal_ex", NTE_FAIL);
    if (!target.Deliver({}, true)) target.ThrowFailure("BIO_flush");
  }

  // What the decoder has read so far is a whole message, or the final
  // octets have come too soon.
  void CheckEnd() const {
    if (!final_seen) return;
    if (!header_complete || (cipher != nullptr && !message_finished)) {
      throw CryptError(CRYPT_E_STREAM_INSUFFICIENT_DATA);
    }
  }

  void Advance() {
    if (!header_complete && (!WorthReading() || ReadHeader() == Step::kNeedMore)) {
      if (buffer.size() > kLargestHeader) throw CryptError(CRYPT_E_MSG_ERROR);
      CheckEnd();
      return;
    }
    if (cipher != nullptr && !message_finished) {
      ReadContent();
    } else if (cipher == nullptr && buffer.size() > kLargestHeader) {
      throw CryptError(CRYPT_E_MSG_ERROR);
    }
    CheckEnd();
  }

  // --- Setting up decryption ---

  // The header as a ContentInfo without content, in DER, for OpenSSL, with
  // the one recipient that decrypts: OpenSSL need not decode the others.
  Bytes HeaderMessage(const Bytes& recipient) const {
    std::vector<Bytes> enveloped = {version};
    if (!originator.empty()) {
      enveloped.push_back(internal::WithDefiniteLengths(originator).value_or(originator));
    }
    enveloped.push_back(DerElementOf(kTagSet, std::vector<Bytes>{recipient}));
    const std::vector<Bytes> encrypted_content_info = {
        content_type, internal::WithDefiniteLengths(algorithm).value_or(algorithm)};
    enveloped.push_back(DerElementOf(kTagSequence, encrypted_content_info));
    const std::vector<Bytes> explicit_content = {DerElementOf(kTagSequence, enveloped)};
    Bytes type_oid(kPkcs7Prefix.begin(), kPkcs7Prefix.end());
    type_oid.push_back(CMSG_ENVELOPED);
    const std::vector<Bytes> content_info = {type_oid,
                                             DerElementOf(kTagContext0, explicit_content)};
    return DerElementOf(kTagSequence, content_info);
  }

  void SetUpDecryption(EVP_PKEY* key, DWORD index) {
    if (index >= recipients.size()) throw CryptError(CRYPT_E_INVALID_INDEX);
    const Bytes message = HeaderMessage(recipients[index]);
    const unsigned char* cursor = message.data();
    CmsContentInfoPtr decoded(
        d2i_CMS_ContentInfo(nullptr, &cursor, static_cast<long>(message.size())));
    if (!decoded) ThrowOpenSslFailure("d2i_CMS_ContentInfo", CRYPT_E_ASN1_BADTAG);
    STACK_OF(CMS_RecipientInfo)* infos = CMS_get0_RecipientInfos(decoded.get());
    if (infos == nullptr || sk_CMS_RecipientInfo_num(infos) != 1) {
      throw CryptError(CRYPT_E_ASN1_BADTAG);
    }
    CMS_RecipientInfo* info = sk_CMS_RecipientInfo_value(infos, 0);
    if (CMS_RecipientInfo_type(info) != CMS_RECIPINFO_TRANS) throw CryptError(NTE_BAD_DATA);
    CheckedOne(EVP_PKEY_up_ref(key), "EVP_PKEY_up_ref");
    CMS_RecipientInfo_set0_pkey(info, key);  // the message owns the reference now
    CheckedOne(CMS_RecipientInfo_decrypt(decoded.get(), info), "CMS_RecipientInfo_decrypt",
               NTE_BAD_DATA);
    BioPtr output = internal::NewOutputBio(target);
    BIO* chain =
        Checked(CMS_dataInit(decoded.get(), output.get()), "CMS_dataInit", CRYPT_E_UNKNOWN_ALGO);
    cms = std::move(decoded);
    sink = std::move(output);
    cipher = chain;
  }
};

EnvelopedMessageDecoder::EnvelopedMessageDecoder(StreamOutput output)
    : m_state(std::make_unique<State>()) {
  m_state->target.output = std::move(output);
}
EnvelopedMessageDecoder::EnvelopedMessageDecoder(EnvelopedMessageDecoder&&) noexcept = default;
EnvelopedMessageDecoder& EnvelopedMessageDecoder::operator=(EnvelopedMessageDecoder&&) noexcept =
    default;
EnvelopedMessageDecoder::~EnvelopedMessageDecoder() = default;

bool EnvelopedMessageDecoder::Update(std::span<const std::uint8_t> octets, bool final) {
  return ReportingFailures(false, [&] {
    State& state = *m_state;
    if (state.failed || state.final_seen) throw CryptError(CRYPT_E_MSG_ERROR);
    state.failed = true;  // until these octets are through
    if (!state.message_finished)
      state.buffer.insert(state.buffer.end(), octets.begin(), octets.end());
    state.final_seen = final;
    state.Advance();
    state.failed = false;
    return true;
  });
}

std::optional<DWORD> EnvelopedMessageDecoder::Type() const {
  return ReportingFailures(std::optional<DWORD>(), [&]() -> std::optional<DWORD> {
    if (!m_state->header_complete) throw CryptError(CRYPT_E_STREAM_MSG_NOT_READY);
    return CMSG_ENVELOPED;
  });
}

bool EnvelopedMessageDecoder::EnvelopeAlgorithm(std::span<std::uint8_t> buffer,
                                                std::size_t& length) const {
  return ReportingFailures(false, [&] {
    if (!m_state->header_complete) throw CryptError(CRYPT_E_STREAM_MSG_NOT_READY);
    const Bytes& algorithm = m_state->algorithm;
    length = algorithm.size();
    if (buffer.size() < algorithm.size()) throw CryptError(static_cast<HRESULT>(ERROR_MORE_DATA));
    std::copy(algorithm.begin(), algorithm.end(), buffer.begin());
    return true;
  });
}

std::optional<DWORD> EnvelopedMessageDecoder::RecipientCount() const {
  return ReportingFailures(std::optional<DWORD>(), [&]() -> std::optional<DWORD> {
    if (!m_state->header_complete) throw CryptError(CRYPT_E_STREAM_MSG_NOT_READY);
    return static_cast<DWORD>(m_state->recipients.size());
  });
}

std::optional<RecipientId> EnvelopedMessageDecoder::Recipient(DWORD index) const {
  return ReportingFailures(std::optional<RecipientId>(), [&]() -> std::optional<RecipientId> {
    if (!m_state->header_complete) throw CryptError(CRYPT_E_STREAM_MSG_NOT_READY);
    if (index >= m_state->recipients.size()) throw CryptError(CRYPT_E_INVALID_INDEX);
    DerReader outer(m_state->recipients[index]);
    const auto info = outer.Next(kTagSequence);
    if (!info) throw CryptError(CRYPT_E_ASN1_BADTAG);
    DerReader fields(info->content);
    if (!fields.Next(kTagInteger)) throw CryptError(CRYPT_E_ASN1_BADTAG);
    RecipientId id;
    if (const auto key_identifier = fields.Next(kTagPrimitive0)) {
      id.key_identifier = Copy(key_identifier->content);
      return id;
    }
    const auto issuer_serial = fields.Next(kTagSequence);
    if (!issuer_serial) throw CryptError(CRYPT_E_ASN1_BADTAG);
    DerReader parts(issuer_serial->content);
    const auto issuer = parts.Next(kTagSequence);
    const auto serial = parts.Next(kTagInteger);
    if (!issuer || !serial || !parts.AtEnd()) throw CryptError(CRYPT_E_ASN1_BADTAG);
    id.issuer = Copy(issuer->whole);
    id.serial_number.assign(serial->content.rbegin(), serial->content.rend());
    return id;
  });
}

bool EnvelopedMessageDecoder::Decrypt(const KeyProvider& key, DWORD recipient_index) {
  GostEngineLoaded();
  return ReportingFailures(false, [&] {
    State& state = *m_state;
    if (!state.header_complete) throw CryptError(CRYPT_E_STREAM_MSG_NOT_READY);
    if (state.failed || state.cipher != nullptr) throw CryptError(CRYPT_E_MSG_ERROR);
    state.SetUpDecryption(internal::NativeKey(key), recipient_index);
    state.failed = true;  // until the octets held so far are through
    state.Advance();
    state.failed = false;
    return true;
  });
}

}  // namespace platform::crypt
