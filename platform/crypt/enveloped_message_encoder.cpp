// The streaming enveloped-message encoder over OpenSSL CMS.
//
// CMS_encrypt with CMS_PARTIAL and CMS_STREAM names the recipients and the
// cipher; BIO_new_CMS then transports the content key to each recipient
// (the engine's key transport for GOST keys) and returns the chain into
// which the content is written: the cipher, then OpenSSL's ASN.1 streaming
// BIO, which writes the header, the encrypted content in indefinite-length
// chunks and at the flush the end-of-contents octets, into the output.
// That BIO writes nothing before the first octet of content, so an empty
// content is encrypted whole instead and the message written in DER.
#include <openssl/cms.h>
#include <openssl/objects.h>

#include "platform/crypt/crypt_error.h"
#include "platform/crypt/enveloped_message.h"
#include "platform/crypt/gost_engine.h"
#include "platform/crypt/internal/certificate_data.h"
#include "platform/crypt/internal/encoder_update.h"
#include "platform/crypt/internal/openssl_text.h"
#include "platform/crypt/internal/stream_output_bio.h"
#include "platform/crypt/openssl_handles.h"

namespace platform::crypt {
namespace {

// What a recipient info holds besides its certificate's parts: its own
// framing and version, that of the issuer and serial number, and the key
// transport's or key agreement's own fields (parameter set, encrypted key,
// MAC, UKM, the wrapping algorithm).
constexpr std::size_t kRecipientInfoFraming = 256;

// Refuses recipients whose header no decoder holds.
void CheckHeaderRoom(const std::vector<Certificate>& recipients) {
  if (recipients.empty() || recipients.size() > EnvelopedMessageEncoder::kMostRecipients) {
    throw CryptError(E_INVALIDARG);
  }
  std::size_t room = 0;
  for (const Certificate& recipient : recipients) {
    room += EnvelopedMessageEncoder::RecipientInfoRoom(recipient);
  }
  if (room > EnvelopedMessageEncoder::kRecipientInfosRoom) throw CryptError(E_INVALIDARG);
}

}  // namespace

struct EnvelopedMessageEncoder::State {
  internal::OutputTarget target;
  CmsContentInfoPtr cms;
  BioPtr sink;
  BIO* chain = nullptr;  // the filters above `sink`, owned here; none before the content
  bool spent = false;

  ~State() {
    // The chain ends in the sink, which has an owner of its own.
    while (chain != nullptr && chain != sink.get()) {
      BIO* next = BIO_pop(chain);
      BIO_free(chain);
      chain = next;
    }
  }

  void Write(std::span<const std::uint8_t> chunk) {
    if (chunk.empty()) return;
    StartStreaming();
    target.WriteThrough(chain, chunk);
  }

  // The streaming chain, made with the first octets of content: it
  // transports the content key to the recipients.
  void StartStreaming() {
    if (chain == nullptr) chain = Checked(BIO_new_CMS(sink.get(), cms.get()), "BIO_new_CMS");
  }

  void Finish() {
    if (chain == nullptr) {
      const BioPtr empty(Checked(BIO_new(BIO_s_mem()), "BIO_new", E_OUTOFMEMORY));
      CheckedOne(CMS_final(cms.get(), empty.get(), nullptr, CMS_BINARY), "CMS_final");
      if (i2d_CMS_bio(sink.get(), cms.get()) != 1) target.ThrowFailure("i2d_CMS_bio");
    } else if (BIO_flush(chain) != 1 || target.failure != 0) {
      target.ThrowFailure("BIO_flush");
    }
    if (!target.Deliver({}, true)) target.ThrowFailure("BIO_flush");
  }
};

EnvelopedMessageEncoder::EnvelopedMessageEncoder(std::unique_ptr<State> state)
    : m_state(std::move(state)) {}
EnvelopedMessageEncoder::EnvelopedMessageEncoder(EnvelopedMessageEncoder&&) noexcept = default;
EnvelopedMessageEncoder& EnvelopedMessageEncoder::operator=(EnvelopedMessageEncoder&&) noexcept =
    default;
EnvelopedMessageEncoder::~EnvelopedMessageEncoder() = default;

std::size_t EnvelopedMessageEncoder::RecipientInfoRoom(const Certificate& recipient) {
  return recipient.IssuerName().size() + recipient.SerialNumber().size() +
         2 * recipient.PublicKeyInfo().size() + kRecipientInfoFraming;
}

std::optional<EnvelopedMessageEncoder> EnvelopedMessageEncoder::Open(
    std::string_view content_algorithm, const std::vector<Certificate>& recipients,
    StreamOutput output) {
  GostEngineLoaded();
  return ReportingFailures(
      std::optional<EnvelopedMessageEncoder>(), [&]() -> std::optional<EnvelopedMessageEncoder> {
        CheckHeaderRoom(recipients);
        const Asn1ObjectPtr cipher_oid(
            internal::ObjectFromDottedOid(std::string(content_algorithm)));
        const EVP_CIPHER* cipher = cipher_oid ? EVP_get_cipherbyobj(cipher_oid.get()) : nullptr;
        if (cipher == nullptr) throw CryptError(CRYPT_E_UNKNOWN_ALGO);

        auto state = std::make_unique<State>();
        state->target.output = std::move(output);
        const unsigned int flags = CMS_BINARY | CMS_PARTIAL | CMS_STREAM;
        state->cms.reset(
            Checked(CMS_encrypt(nullptr, nullptr, cipher, flags), "CMS_encrypt", NTE_BAD_ALGID));
        for (const Certificate& recipient : recipients) {
          // CMS_KEY_PARAM makes the recipient's key context now, so that the
          // engine learns the cipher its key transport serves.
          CMS_RecipientInfo* info = Checked(
              CMS_add1_recipient_cert(state->cms.get(), internal::NativeCertificate(recipient),
                                      flags | CMS_KEY_PARAM),
              "CMS_add1_recipient_cert", NTE_BAD_ALGID);
          const int told =
              EVP_PKEY_CTX_ctrl(CMS_RecipientInfo_get0_pkey_ctx(info), -1, -1, EVP_PKEY_CTRL_CIPHER,
                                EVP_CIPHER_get_nid(cipher), nullptr);
          if (told <= 0 && told != -2) ThrowOpenSslFailure("EVP_PKEY_CTX_ctrl", NTE_BAD_ALGID);
        }
        state->sink = internal::NewOutputBio(state->target);
        return EnvelopedMessageEncoder(std::move(state));
      });
}

bool EnvelopedMessageEncoder::Update(std::span<const std::uint8_t> chunk, bool final) {
  return internal::UpdateEncoder(*m_state, chunk, final);
}

}  // namespace platform::crypt
