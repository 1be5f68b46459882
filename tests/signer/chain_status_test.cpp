// The chain status texts: every row's message, its order, and which rows
// the two switches let count.
#include "signer/chain_status.h"

#include <gtest/gtest.h>

namespace varnock {
namespace {

const char kNotTimeValid[] =
    " This certificate or one of the certificates in the certificate chain is not time-valid";
const char kNotTimeNested[] =
    " This certificate or one of the certificates in the certificate chain is not time-nested";
const char kUntrustedRoot[] =
    " Корневой сертификат, находящийся в основе цепочки не является доверенным корневым "
    "сертификатом";
const char kCyclic[] =
    " Один из сертификатов в цепочке подписан сертификатом, который он сам подписал";
const char kPartial[] =
    " Цепочка сертификатов неполная. На компьютере отсутствует корневой или промежуточный "
    "сертификат";
const char kBadSignature[] =
    " Сертификат подписанта или один из сертификатов в цепочке не имеет корректной подписи";
const char kBasicConstraints[] =
    " A certificate's basic constraint extension has not been observed.";
const char kInvalidName[] =
    " The certificate has an invalid name. The name is not included in the permitted list or is "
    "explicitly excluded.";
const char kCritical[] = " A certificate contains an unknown extension that is marked 'critical'.";
const char kRevoked[] =
    " Trust for this certificate or one of the certificates in the certificate chain has been "
    "revoked";
const char kNotForUsage[] =
    " The certificate or certificate chain is not valid in its proposed usage";
const char kRevocationUnknown[] =
    " The revocation status of the certificate or one of the certificates in the certificate "
    "chain is unknown";
const char kCtlTime[] = " A CTL used to create this chain was not time-valid";
const char kCtlSignature[] = " A CTL used to create this chain did not have a valid signature";
const char kCtlUsage[] = " A CTL used to create this chain is not valid for this usage";
const char kOffline[] = " Не была проведена проверка списка отозванных сертификатов on-line";

struct Row {
  DWORD bit;
  const char* message;
  int level;  // 0: always; 1: AValidate or AllCerts; 2: AValidate
};

const Row kRows[] = {
    {0x00000001, kNotTimeValid, 0},     {0x00000002, kNotTimeNested, 0},
    {0x00000020, kUntrustedRoot, 1},    {0x00000080, kCyclic, 1},
    {0x00010000, kPartial, 1},          {0x00000008, kBadSignature, 1},
    {0x00000400, kBasicConstraints, 1}, {0x00000800, kInvalidName, 1},
    {0x08000000, kCritical, 1},         {0x00000004, kRevoked, 2},
    {0x00000010, kNotForUsage, 2},      {0x00000040, kRevocationUnknown, 2},
    {0x00020000, kCtlTime, 2},          {0x00040000, kCtlSignature, 2},
    {0x00080000, kCtlUsage, 2},         {0x01000000, kOffline, 2},
};

TEST(ChainStatusText, EachRowUnderEachPairOfSwitches) {
  for (const Row& row : kRows) {
    for (const bool validate : {false, true}) {
      for (const bool all_certs : {false, true}) {
        const bool counts = row.level == 0 || (row.level == 1 && (validate || all_certs)) ||
                            (row.level == 2 && validate);
        EXPECT_EQ(ChainStatusText(row.bit, validate, all_certs), counts ? row.message : "")
            << std::hex << row.bit << ' ' << validate << all_certs;
      }
    }
  }
}

TEST(ChainStatusText, EveryNameConstraintBitGivesTheInvalidNameMessageOnce) {
  for (const DWORD bit : {0x00000800u, 0x00001000u, 0x00002000u, 0x00004000u, 0x00008000u}) {
    EXPECT_EQ(ChainStatusText(bit, false, true), kInvalidName) << std::hex << bit;
  }
  EXPECT_EQ(ChainStatusText(0x00000800 | 0x00004000, true, false), kInvalidName);
}

TEST(ChainStatusText, AllProblemsInTheTablesOrder) {
  DWORD every_bit = 0;
  std::string every_message;
  for (const Row& row : kRows) {
    every_bit |= row.bit;
    every_message += row.message;
  }
  EXPECT_EQ(ChainStatusText(every_bit | 0x00000100 | 0x02000000, true, true), every_message)
      << "other bits are ignored";
  EXPECT_EQ(ChainStatusText(every_bit, false, false), std::string(kNotTimeValid) + kNotTimeNested);
  EXPECT_EQ(ChainStatusText(0x00000040 | 0x01000000, true, false),
            std::string(kRevocationUnknown) + kOffline);
  EXPECT_EQ(ChainStatusText(0x00000008 | 0x00000020, false, true),
            std::string(kUntrustedRoot) + kBadSignature)
      << "the table's order, not the bits'";
  EXPECT_EQ(ChainStatusText(0, true, true), "");
}

}  // namespace
}  // namespace varnock
