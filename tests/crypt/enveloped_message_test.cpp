// Enveloped messages streamed both ways: the openssl command opens what the
// encoder writes and the decoder opens what the openssl command writes, in
// DER and in BER with indefinite lengths; the header's queries, the codes
// before it is complete, and the failures of damaged, cut and foreign
// messages.
#include "platform/crypt/enveloped_message.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <utility>

#include "platform/base/error_codes.h"
#include "platform/crypt/der_reader.h"
#include "platform/crypt/internal/ber_reader.h"
#include "platform/crypt/internal/signed_message_layout.h"
#include "platform/crypt/key_provider.h"
#include "platform/crypt/signed_message.h"
#include "platform/sys/last_error.h"
#include "tests/support/command.h"
#include "tests/support/openssl_peer.h"
#include "tests/support/temporary_profile.h"

namespace platform::crypt::testing {
namespace {

using namespace varnock::testing;

constexpr std::size_t kBlock = 262144;

Bytes Content(std::size_t size) {
  Bytes content(size);
  for (std::size_t i = 0; i < size; ++i) content[i] = static_cast<std::uint8_t>(i * 31 + i / 509);
  return content;
}

Bytes ReadBytes(const std::string& path) {
  const auto text = ReadFile(path);
  return text ? Bytes(text->begin(), text->end()) : Bytes();
}

// A recipient with its key in the profile.
struct Recipient {
  Recipient(TemporaryProfile& profile, const TestAuthority& root, KeyType type,
            const std::string& name)
      : certificate(root.Issue(CertificateSpec()
                                   .WithKey(type)
                                   .WithSubject(Name().CommonName(name))
                                   .WithKeyUsage({"keyEncipherment"}))),
        context(profile.Install(certificate, Location::kCurrentUser)),
        key(*KeyProvider::AcquireForCertificate(context)) {}
  TestCertificate certificate;
  Certificate context;
  KeyProvider key;
};

// Encodes the content in blocks of 256 KiB, the last one final.
Bytes Encode(const std::vector<Certificate>& recipients, const Bytes& content) {
  Bytes encoded;
  auto encoder = EnvelopedMessageEncoder::Open(
      szOID_CP_GOST_28147, recipients, [&](std::span<const std::uint8_t> block, bool) {
        encoded.insert(encoded.end(), block.begin(), block.end());
        return true;
      });
  EXPECT_TRUE(encoder) << std::hex << GetLastError();
  if (!encoder) return {};
  std::size_t offset = 0;
  for (;;) {
    const std::size_t size = std::min(kBlock, content.size() - offset);
    const bool final = offset + size == content.size();
    EXPECT_TRUE(encoder->Update(std::span(content).subspan(offset, size), final))
        << std::hex << GetLastError();
    offset += size;
    if (final) break;
  }
  return encoded;
}

// What a decoder made of a message fed in blocks of `block` octets, with
// the first recipient whose key opens it; the failure's code, or 0.
struct Decoded {
  Bytes content;
  DWORD failure = 0;
  int finals = 0;
};

Decoded Decode(const Bytes& message, const Recipient& recipient, std::size_t block) {
  Decoded decoded;
  EnvelopedMessageDecoder decoder([&](std::span<const std::uint8_t> plain, bool final) {
    decoded.content.insert(decoded.content.end(), plain.begin(), plain.end());
    decoded.finals += final ? 1 : 0;
    return true;
  });
  bool decrypting = false;
  std::size_t offset = 0;
  do {
    const std::size_t size = std::min(block, message.size() - offset);
    const bool final = offset + size == message.size();
    if (!decoder.Update(std::span(message).subspan(offset, size), final)) {
      decoded.failure = GetLastError();
      return decoded;
    }
    offset += size;
    if (!decrypting && decoder.RecipientCount()) {
      const DWORD count = *decoder.RecipientCount();
      for (DWORD index = 0; index < count && !decrypting; ++index) {
        const auto id = decoder.Recipient(index);
        if (id &&
            id->issuer == Bytes(recipient.context.IssuerName().begin(),
                                recipient.context.IssuerName().end()) &&
            id->serial_number == recipient.context.SerialNumber()) {
          if (!decoder.Decrypt(recipient.key, index)) {
            decoded.failure = GetLastError();
            return decoded;
          }
          decrypting = true;
        }
      }
      if (!decrypting) {
        decoded.failure = static_cast<DWORD>(CRYPT_E_RECIPIENT_NOT_FOUND);
        return decoded;
      }
    }
  } while (offset < message.size());
  return decoded;
}

class EnvelopedMessages : public ::testing::Test {
 protected:
  TemporaryProfile profile;
  TestAuthority root =
      TestAuthority::CreateRoot(CertificateSpec().WithSubject(Name().CommonName("Envelope root")));
  std::string openssl = GostOpenssl(profile);

  // openssl cms -decrypt with the recipient's key; the content, or none.
  std::optional<Bytes> PeerDecrypts(const Bytes& message, const Recipient& recipient) {
    WriteFile(profile.PathFor("message.der"), message);
    WriteFile(profile.PathFor("key.p8"), recipient.certificate.Key()->Pkcs8Der());
    WriteFile(profile.PathFor("recipient.pem"), recipient.certificate.Pem());
    const auto result = RunCommand(
        openssl + " cms -decrypt -binary -inform DER -in '" + profile.PathFor("message.der") +
        "' -inkey '" + profile.PathFor("key.p8") + "' -keyform DER -recip '" +
        profile.PathFor("recipient.pem") + "' -out '" + profile.PathFor("plain.out") + "' 2>&1");
    EXPECT_EQ(result.exit_status, 0) << result.output;
    if (result.exit_status != 0) return std::nullopt;
    return ReadBytes(profile.PathFor("plain.out"));
  }

  // openssl cms -encrypt -gost89 for the recipients, DER or, with
  // `streamed`, BER with indefinite lengths.
  Bytes PeerEncrypts(const Bytes& content, const std::vector<const Recipient*>& recipients,
                     bool streamed) {
    WriteFile(profile.PathFor("plain.in"), content);
    std::string command = openssl + " cms -encrypt -gost89 -binary -outform DER" +
                          (streamed ? " -stream" : "") + " -in '" + profile.PathFor("plain.in") +
                          "' -out '" + profile.PathFor("peer.der") + "'";
    for (std::size_t i = 0; i < recipients.size(); ++i) {
      const std::string pem = profile.PathFor("peer" + std::to_string(i) + ".pem");
      WriteFile(pem, recipients[i]->certificate.Pem());
      command += " '" + pem + "'";
    }
    const auto result = RunCommand(command + " 2>&1");
    EXPECT_EQ(result.exit_status, 0) << result.output;
    return ReadBytes(profile.PathFor("peer.der"));
  }
};

struct SizeCase {
  std::size_t size;
  const char* why;
};

const SizeCase kSizes[] = {
    {0, "empty: one empty final block"},
    {kBlock, "one full block, then an empty final one"},
    {kBlock + 1, "a full block and one octet"},
    {1u << 20, "four full blocks"},
};

TEST_F(EnvelopedMessages, ThePeerOpensWhatTheEncoderWritesForEachSize) {
  const Recipient recipient(profile, root, KeyType::kGost2012_256, "Получатель");
  for (const SizeCase& test : kSizes) {
    const Bytes content = Content(test.size);
    const Bytes message = Encode({recipient.context}, content);
    if (test.size > 0) {
      EXPECT_EQ(message.at(1), 0x80) << test.why << ": BER, indefinite lengths";
    }
    EXPECT_EQ(PeerDecrypts(message, recipient), content) << test.why;
  }
}

TEST_F(EnvelopedMessages, TheDecoderOpensWhatThePeerWritesForEachSizeInDerAndBer) {
  const Recipient recipient(profile, root, KeyType::kGost2012_256, "Получатель");
  for (const SizeCase& test : kSizes) {
    const Bytes content = Content(test.size);
    for (const bool streamed : {false, true}) {
      if (streamed && test.size == 0) continue;  // the peer cannot stream empty content
      const Bytes message = PeerEncrypts(content, {&recipient}, streamed);
      const Decoded decoded = Decode(message, recipient, kBlock);
      EXPECT_EQ(decoded.failure, 0u) << std::hex << decoded.failure << " " << test.why;
      EXPECT_EQ(decoded.content, content) << test.why << (streamed ? " (BER)" : " (DER)");
      EXPECT_EQ(decoded.finals, 1) << test.why;
    }
  }
}

TEST_F(EnvelopedMessages, EveryGostKeyTypeTakesTheKeyTransportBothWays) {
  const Bytes content = Content(5000);
  for (const KeyType type : {KeyType::kGost2001, KeyType::kGost2012_256, KeyType::kGost2012_512}) {
    const Recipient recipient(profile, root, type, "Получатель " + std::to_string(int(type)));
    EXPECT_EQ(PeerDecrypts(Encode({recipient.context}, content), recipient), content);
    EXPECT_EQ(Decode(Encode({recipient.context}, content), recipient, kBlock).content, content);
    EXPECT_EQ(Decode(PeerEncrypts(content, {&recipient}, true), recipient, kBlock).content,
              content);
  }
}

TEST_F(EnvelopedMessages, AnyBlockSizeDecodesTheSame) {
  const Recipient recipient(profile, root, KeyType::kGost2012_256, "Получатель");
  const Bytes content = Content(70000);
  const Bytes ours = Encode({recipient.context}, content);
  const Bytes peers = PeerEncrypts(content, {&recipient}, true);
  for (const std::size_t block : {std::size_t{1}, std::size_t{3}, std::size_t{4096}}) {
    EXPECT_EQ(Decode(ours, recipient, block).content, content) << block;
    EXPECT_EQ(Decode(peers, recipient, block).content, content) << block;
  }
}

TEST_F(EnvelopedMessages, EachRecipientOfSeveralOpensTheMessage) {
  const Recipient first(profile, root, KeyType::kGost2012_256, "Первый");
  const Recipient second(profile, root, KeyType::kGost2012_512, "Второй");
  const Bytes content = Content(1000);
  const Bytes message = Encode({first.context, second.context}, content);
  EXPECT_EQ(Decode(message, first, kBlock).content, content);
  EXPECT_EQ(Decode(message, second, kBlock).content, content);
  EXPECT_EQ(PeerDecrypts(message, second), content);
}

TEST_F(EnvelopedMessages, TheHeaderAnswersOnlyOnceComplete) {
  const Recipient recipient(profile, root, KeyType::kGost2012_256, "Получатель");
  const Bytes message = Encode({recipient.context}, Content(100));
  EnvelopedMessageDecoder decoder([](std::span<const std::uint8_t>, bool) { return true; });
  ASSERT_TRUE(decoder.Update(std::span(message).first(20), false));
  std::size_t length = 0;
  Bytes room(8);
  EXPECT_FALSE(decoder.EnvelopeAlgorithm(room, length));
  EXPECT_EQ(GetLastError(), static_cast<DWORD>(CRYPT_E_STREAM_MSG_NOT_READY));
  EXPECT_FALSE(decoder.RecipientCount());
  EXPECT_EQ(GetLastError(), static_cast<DWORD>(CRYPT_E_STREAM_MSG_NOT_READY));

  ASSERT_TRUE(decoder.Update(std::span(message).subspan(20), true));
  EXPECT_EQ(decoder.Type(), CMSG_ENVELOPED);
  EXPECT_FALSE(decoder.EnvelopeAlgorithm(room, length));
  EXPECT_EQ(GetLastError(), ERROR_MORE_DATA);
  room.resize(length);
  ASSERT_TRUE(decoder.EnvelopeAlgorithm(room, length));
  // SEQUENCE { OID 1.2.643.2.2.21, parameters }
  EXPECT_EQ(Bytes(room.begin() + 2, room.begin() + 10),
            (Bytes{0x06, 0x06, 0x2A, 0x85, 0x03, 0x02, 0x02, 0x15}));
  EXPECT_EQ(decoder.RecipientCount(), 1u);
  const auto id = decoder.Recipient(0);
  ASSERT_TRUE(id);
  EXPECT_EQ(id->issuer,
            Bytes(recipient.context.IssuerName().begin(), recipient.context.IssuerName().end()));
  EXPECT_EQ(id->serial_number, recipient.context.SerialNumber());
  EXPECT_FALSE(decoder.Recipient(1));
  EXPECT_EQ(GetLastError(), static_cast<DWORD>(CRYPT_E_INVALID_INDEX));
}

TEST_F(EnvelopedMessages, DamagedCutAndForeignMessagesFail) {
  const Recipient recipient(profile, root, KeyType::kGost2012_256, "Получатель");
  const Recipient stranger(profile, root, KeyType::kGost2012_256, "Чужой");
  const Bytes ours = Encode({recipient.context}, Content(3000));
  const Bytes der = PeerEncrypts(Content(3000), {&recipient}, false);
  Bytes bad_trailer = ours;
  bad_trailer[bad_trailer.size() - 3] = 0x05;
  Bytes bad_chunk = der;
  bad_chunk[der.size() - 3001] = 0x01;  // the primitive content's tag becomes BOOLEAN
  const std::string text = "plain text, no message";
  // A signed message: another type.
  const Bytes signed_data = {0x30, 0x0F, 0x06, 0x09, 0x2A, 0x86, 0x48, 0x86, 0xF7,
                             0x0D, 0x01, 0x07, 0x02, 0xA0, 0x02, 0x30, 0x00};
  struct FailureCase {
    Bytes message;
    HRESULT code;
    const char* why;
  } cases[] = {
      {Bytes(text.begin(), text.end()), CRYPT_E_ASN1_BADTAG, "not BER"},
      {signed_data, CRYPT_E_INVALID_MSG_TYPE, "a signed message"},
      {Bytes(ours.begin(), ours.end() - 1), CRYPT_E_STREAM_INSUFFICIENT_DATA, "the last octet cut"},
      {Bytes(ours.begin(), ours.begin() + 40), CRYPT_E_STREAM_INSUFFICIENT_DATA,
       "inside the header"},
      {Bytes(der.begin(), der.end() - 10), CRYPT_E_STREAM_INSUFFICIENT_DATA, "DER cut"},
      {bad_trailer, CRYPT_E_ASN1_BADTAG, "the end-of-contents damaged"},
      {bad_chunk, CRYPT_E_ASN1_BADTAG, "the content's tag damaged"},
      {{}, CRYPT_E_STREAM_INSUFFICIENT_DATA, "nothing at all"},
  };
  for (const FailureCase& test : cases) {
    EXPECT_EQ(Decode(test.message, recipient, kBlock).failure, static_cast<DWORD>(test.code))
        << test.why;
  }
  EXPECT_EQ(Decode(ours, stranger, kBlock).failure,
            static_cast<DWORD>(CRYPT_E_RECIPIENT_NOT_FOUND));
}

// The message's header (up to the content encryption algorithm) followed by
// encrypted content in constructed strings nested `depth` deep, indefinite
// or definite, around one chunk of three octets, and the trailer.
Bytes NestedContentMessage(const Bytes& message, std::size_t depth, bool definite) {
  const Bytes data_type = {0x06, 0x09, 0x2A, 0x86, 0x48, 0x86, 0xF7, 0x0D, 0x01, 0x07, 0x01};
  const auto type = std::search(message.begin(), message.end(), data_type.begin(), data_type.end());
  const auto algorithm = type + static_cast<std::ptrdiff_t>(data_type.size());
  const Bytes chunk = {0x04, 0x03, 0x11, 0x22, 0x33};
  Bytes nested;
  if (definite) {
    nested = chunk;
    for (std::size_t level = 0; level < depth; ++level) {
      const std::size_t size = nested.size();
      Bytes outer = {level + 1 == depth ? std::uint8_t{0xA0} : std::uint8_t{0x24},
                     0x84,
                     static_cast<std::uint8_t>(size >> 24),
                     static_cast<std::uint8_t>(size >> 16),
                     static_cast<std::uint8_t>(size >> 8),
                     static_cast<std::uint8_t>(size)};
      outer.insert(outer.end(), nested.begin(), nested.end());
      nested = std::move(outer);
    }
  } else {
    nested = {0xA0, 0x80};
    for (std::size_t level = 1; level < depth; ++level) nested.insert(nested.end(), {0x24, 0x80});
    nested.insert(nested.end(), chunk.begin(), chunk.end());
    nested.insert(nested.end(), 2 * depth, 0x00);
  }
  Bytes crafted(message.begin(), algorithm + 2 + *(algorithm + 1));
  crafted.insert(crafted.end(), nested.begin(), nested.end());
  crafted.insert(crafted.end(), 8, 0x00);  // EncryptedContentInfo, EnvelopedData, [0], ContentInfo
  return crafted;
}

TEST_F(EnvelopedMessages, ContentNestedBeyondTheBoundIsRefused) {
  const Recipient recipient(profile, root, KeyType::kGost2012_256, "Получатель");
  const Bytes ours = Encode({recipient.context}, Content(3000));
  struct NestingCase {
    std::size_t depth;
    bool definite;
    DWORD code;
  } cases[] = {
      {2, false, 0},
      {2, true, 0},
      {100, false, 0},
      {101, false, static_cast<DWORD>(CRYPT_E_ASN1_BADTAG)},
      {101, true, static_cast<DWORD>(CRYPT_E_ASN1_BADTAG)},
      {200000, false, static_cast<DWORD>(CRYPT_E_ASN1_BADTAG)},
  };
  for (const NestingCase& test : cases) {
    const Decoded decoded =
        Decode(NestedContentMessage(ours, test.depth, test.definite), recipient, kBlock);
    EXPECT_EQ(decoded.failure, test.code)
        << std::hex << decoded.failure << std::dec << " at depth " << test.depth
        << (test.definite ? " (definite)" : " (indefinite)");
    if (test.code == 0) {
      EXPECT_EQ(decoded.content.size(), 3u) << test.depth;
    }
  }
}

TEST_F(EnvelopedMessages, AKeyThatIsNotTheRecipientsIsRefusedAndLeavesTheDecoderAsItWas) {
  const Recipient recipient(profile, root, KeyType::kGost2012_256, "Получатель");
  const Recipient stranger(profile, root, KeyType::kGost2012_256, "Чужой");
  const Bytes content = Content(500);
  const Bytes message = Encode({recipient.context}, content);
  Bytes plain;
  EnvelopedMessageDecoder decoder([&](std::span<const std::uint8_t> block, bool) {
    plain.insert(plain.end(), block.begin(), block.end());
    return true;
  });
  ASSERT_TRUE(decoder.Update(message, true));
  EXPECT_FALSE(decoder.Decrypt(stranger.key, 0));
  EXPECT_EQ(GetLastError(), static_cast<DWORD>(NTE_BAD_DATA));
  ASSERT_TRUE(decoder.Decrypt(recipient.key, 0)) << std::hex << GetLastError();
  EXPECT_EQ(plain, content);
}

TEST_F(EnvelopedMessages, AnOutputThatRefusesEndsTheMessageWithItsCode) {
  const Recipient recipient(profile, root, KeyType::kGost2012_256, "Получатель");
  const auto refusing = [](std::span<const std::uint8_t>, bool) {
    SetLastError(ERROR_DISK_FULL);
    return false;
  };
  auto encoder = EnvelopedMessageEncoder::Open(szOID_CP_GOST_28147, {recipient.context}, refusing);
  ASSERT_TRUE(encoder);
  EXPECT_FALSE(encoder->Update(Content(kBlock), true));
  EXPECT_EQ(GetLastError(), ERROR_DISK_FULL);

  EnvelopedMessageDecoder decoder(refusing);
  ASSERT_TRUE(decoder.Update(Encode({recipient.context}, Content(kBlock)), true));
  EXPECT_FALSE(decoder.Decrypt(recipient.key, 0));
  EXPECT_EQ(GetLastError(), ERROR_DISK_FULL);
}

// Where the recipient SET of an encoded message stands, whole.
struct SetPlace {
  std::size_t offset = 0;
  std::size_t size = 0;
};

SetPlace RecipientSetOf(const Bytes& message) {
  std::size_t position = 0;
  const auto rest = [&] { return std::span(message).subspan(position); };
  const auto open = [&] {
    internal::BerHeader header;
    EXPECT_EQ(internal::ReadBerHeader(rest(), header), internal::BerStatus::kComplete);
    position += header.header_length;
  };
  const auto skip = [&] {
    std::size_t size = 0;
    EXPECT_EQ(internal::BerElementSize(rest(), size), internal::BerStatus::kComplete);
    position += size;
  };
  open();                                            // ContentInfo
  skip();                                            // its type
  open();                                            // [0]
  open();                                            // EnvelopedData
  skip();                                            // version
  if (message.at(position) == kTagContext0) skip();  // originator
  SetPlace set{position, 0};
  EXPECT_EQ(internal::BerElementSize(rest(), set.size), internal::BerStatus::kComplete);
  return set;
}

// The recipient infos of an encoded message, whole.
std::vector<Bytes> RecipientInfosOf(const Bytes& message) {
  const SetPlace place = RecipientSetOf(message);
  DerReader outer(std::span<const std::uint8_t>(message).subspan(place.offset, place.size));
  const auto set = outer.Next(kTagSet);
  if (!set) return {};
  return internal::ReadElements(set->content).value_or(std::vector<Bytes>());
}

// An issuer name of about `octets` octets, as long-named authorities have.
Name LongName(std::size_t octets) {
  Name name;
  name.CommonName("Удостоверяющий центр").Country("RU").Inn("007710568760").Ogrn("1047797019830");
  for (std::size_t added = 0; added < octets; added += 1000) {
    name.OrganizationalUnit(std::string(990, 'x') + "Отдел");
  }
  return name;
}

TEST_F(EnvelopedMessages, EveryRecipientInfoTakesNoMoreThanTheRoomCountedForIt) {
  const TestAuthority long_named =
      TestAuthority::CreateRoot(CertificateSpec().WithSubject(LongName(3000)));
  for (const KeyType type :
       {KeyType::kGost2001, KeyType::kGost2012_256, KeyType::kGost2012_512, KeyType::kRsa}) {
    for (const TestAuthority* authority : {&std::as_const(root), &long_named}) {
      const Recipient recipient(profile, *authority, type, "Получатель");
      const std::vector<Bytes> infos = RecipientInfosOf(Encode({recipient.context}, Content(10)));
      ASSERT_EQ(infos.size(), 1u);
      EXPECT_LE(infos[0].size(), EnvelopedMessageEncoder::RecipientInfoRoom(recipient.context))
          << PublicKeyOid(type);
    }
  }
}

TEST_F(EnvelopedMessages, TheEncoderRefusesAHeaderTheDecoderWouldNotHold) {
  const Recipient recipient(profile, root, KeyType::kGost2012_256, "Получатель");
  const TestAuthority huge =
      TestAuthority::CreateRoot(CertificateSpec().WithSubject(LongName(60000)));
  const Recipient huge_named(profile, huge, KeyType::kGost2012_256, "Получатель");
  const std::size_t room = EnvelopedMessageEncoder::RecipientInfoRoom(huge_named.context);
  const std::size_t fitting = EnvelopedMessageEncoder::kRecipientInfosRoom / room;
  const auto ignore = [](std::span<const std::uint8_t>, bool) { return true; };
  struct RoomCase {
    std::vector<Certificate> recipients;
    bool taken;
    const char* why;
  } cases[] = {
      {{recipient.context, huge_named.context}, true, "a long name among others"},
      {std::vector<Certificate>(EnvelopedMessageEncoder::kMostRecipients + 1, recipient.context),
       false, "one recipient more than the most"},
      {std::vector<Certificate>(fitting + 1, huge_named.context), false,
       "long names beyond the room"},
  };
  for (const RoomCase& test : cases) {
    EXPECT_EQ(
        EnvelopedMessageEncoder::Open(szOID_CP_GOST_28147, test.recipients, ignore).has_value(),
        test.taken)
        << test.why;
    if (!test.taken) {
      EXPECT_EQ(GetLastError(), static_cast<DWORD>(E_INVALIDARG)) << test.why;
    }
  }
  // The most recipients of an ordinary name fit, counted as the encoder
  // counts them (opening for each would make 65,536 key contexts).
  EXPECT_LE(EnvelopedMessageEncoder::kMostRecipients *
                EnvelopedMessageEncoder::RecipientInfoRoom(recipient.context),
            EnvelopedMessageEncoder::kRecipientInfosRoom);
  // What the encoder may write, with a block of content read after it.
  EXPECT_GE(EnvelopedMessageDecoder::kLargestHeader,
            EnvelopedMessageEncoder::kLargestHeader + kBlock);
}

TEST_F(EnvelopedMessages, AHeaderBeyondSixteenMebibytesOpens) {
  // Recipients with long issuer names, as many as make the header larger
  // than the decoder once held: the message's recipient infos over and over.
  const TestAuthority long_named =
      TestAuthority::CreateRoot(CertificateSpec().WithSubject(LongName(3000)));
  const Recipient recipient(profile, root, KeyType::kGost2012_256, "Получатель");
  const Recipient other(profile, long_named, KeyType::kGost2012_512, "Другой");
  const Bytes content = Content(kBlock + 100);
  const Bytes message = Encode({recipient.context, other.context}, content);
  const SetPlace place = RecipientSetOf(message);
  DerReader outer(std::span<const std::uint8_t>(message).subspan(place.offset, place.size));
  const auto set = outer.Next(kTagSet);
  ASSERT_TRUE(set);
  const std::size_t copies = (16u << 20) / set->content.size() + 1;
  const std::size_t size = copies * set->content.size();
  Bytes large(message.begin(), message.begin() + static_cast<std::ptrdiff_t>(place.offset));
  large.insert(
      large.end(),
      {0x31, 0x84, static_cast<std::uint8_t>(size >> 24), static_cast<std::uint8_t>(size >> 16),
       static_cast<std::uint8_t>(size >> 8), static_cast<std::uint8_t>(size)});
  for (std::size_t copy = 0; copy < copies; ++copy) {
    large.insert(large.end(), set->content.begin(), set->content.end());
  }
  large.insert(large.end(),
               message.begin() + static_cast<std::ptrdiff_t>(place.offset + place.size),
               message.end());
  ASSERT_GT(large.size(), (16u << 20) + content.size());
  const Decoded decoded = Decode(large, recipient, kBlock);
  EXPECT_EQ(decoded.failure, 0u) << std::hex << decoded.failure;
  EXPECT_EQ(decoded.content, content);
}

TEST_F(EnvelopedMessages, TheHeaderHeldIsBounded) {
  // ContentInfo, [0], EnvelopedData, version, then recipients that do not
  // end within the bound: announced longer, or of indefinite length and
  // small elements, which the decoder must not walk again at every block.
  const Bytes prefix = {0x30, 0x80, 0x06, 0x09, 0x2A, 0x86, 0x48, 0x86, 0xF7, 0x0D,
                        0x01, 0x07, 0x03, 0xA0, 0x80, 0x30, 0x80, 0x02, 0x01, 0x00};
  struct BoundCase {
    Bytes set_header;
    std::uint8_t filler;
    const char* why;
  } cases[] = {
      {{0x31, 0x84, 0x7F, 0x00, 0x00, 0x00}, 0x00, "announced beyond the bound"},
      {{0x31, 0x80}, 0x05, "indefinite, of empty NULL elements"},
  };
  for (const BoundCase& test : cases) {
    Bytes block = prefix;
    block.insert(block.end(), test.set_header.begin(), test.set_header.end());
    block.resize(kBlock, test.filler);
    for (std::size_t at = prefix.size() + test.set_header.size() + 1; at < kBlock; at += 2) {
      block[at] = 0x00;  // NULL elements: 05 00
    }
    EnvelopedMessageDecoder decoder([](std::span<const std::uint8_t>, bool) { return true; });
    std::size_t fed = 0;
    bool refused = false;
    while (!refused && fed <= EnvelopedMessageDecoder::kLargestHeader + kBlock) {
      refused = !decoder.Update(block, false);
      fed += block.size();
      if (fed == kBlock) {
        block.assign(kBlock, test.filler);
        for (std::size_t at = 1; at < kBlock; at += 2) block[at] = 0x00;
      }
    }
    EXPECT_TRUE(refused) << test.why;
    EXPECT_EQ(GetLastError(), static_cast<DWORD>(CRYPT_E_MSG_ERROR)) << test.why;
    EXPECT_GT(fed, EnvelopedMessageDecoder::kLargestHeader) << test.why;
  }
}

TEST_F(EnvelopedMessages, EncodingNeedsRecipientsAndAKnownCipher) {
  const Recipient recipient(profile, root, KeyType::kGost2012_256, "Получатель");
  const auto ignore = [](std::span<const std::uint8_t>, bool) { return true; };
  EXPECT_FALSE(EnvelopedMessageEncoder::Open(szOID_CP_GOST_28147, {}, ignore));
  EXPECT_EQ(GetLastError(), static_cast<DWORD>(E_INVALIDARG));
  EXPECT_FALSE(EnvelopedMessageEncoder::Open("1.2.3.4", {recipient.context}, ignore));
  EXPECT_EQ(GetLastError(), static_cast<DWORD>(CRYPT_E_UNKNOWN_ALGO));
}

}  // namespace
}  // namespace platform::crypt::testing
