// NIST's Public Key Interoperability Test Suite (PKITS), as Debian's
// python3-cryptography-vectors ships it: the cases of the sections the
// chain engine runs, the reasons a case is not run or is judged otherwise,
// and the suite's trust anchor and authorities as trust sources.
#pragma once

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <iterator>
#include <optional>
#include <string>
#include <string_view>

#include "platform/crypt/cert_store.h"
#include "platform/crypt/chain_engine.h"
#include "platform/crypt/trust_sources.h"

namespace platform::crypt::testing {

inline constexpr const char* kPolicies =
    "certificate policies: the engine takes no requested issuance policy and does not process "
    "policies";

// What testSign answers a case: "" or the message of the check that
// refused it.
enum class TestSignAnswer {
  kAccepted,
  kOutOfValidity,      // a certificate outside its validity period
  kNotAChain,          // not a chain of signed certificates, or a path the engine refuses
  kRevoked,            // listed in a CRL that counts
  kNoRevocationCheck,  // no CRL that counts
  kOffline,            // only CRLs out of date
  kNotSigned,          // not run: the end entity's key cannot sign (see `disagrees`)
};

struct PkitsCase {
  const char* number;  // the section of the PKITS document
  const char* name;    // the end entity is <name>EE.crt; "Valid..." or "Invalid..." its verdict
  // The chain's error status at the suite's time, revocation checked for all
  // but the root: the bits the signer refuses an invalid case for.
  DWORD status;
  TestSignAnswer test_sign;             // testSign's answer at the present time
  const char* not_supported = nullptr;  // why the case is not run
  const char* disagrees = nullptr;      // why a path gives the verdict its name does not state
};

// The bits of the table.
inline constexpr DWORD kSignature = CERT_TRUST_IS_NOT_SIGNATURE_VALID;
inline constexpr DWORD kNotTimeValid = CERT_TRUST_IS_NOT_TIME_VALID;
inline constexpr DWORD kNotNested = CERT_TRUST_IS_NOT_TIME_NESTED;
inline constexpr DWORD kPartial = CERT_TRUST_IS_PARTIAL_CHAIN;
inline constexpr DWORD kRevoked = CERT_TRUST_IS_REVOKED;
// No CRL that counts: unknown, and no list checked on-line.
inline constexpr DWORD kUnknown =
    CERT_TRUST_REVOCATION_STATUS_UNKNOWN | CERT_TRUST_IS_OFFLINE_REVOCATION;
inline constexpr DWORD kUsage = CERT_TRUST_IS_NOT_VALID_FOR_USAGE;
inline constexpr DWORD kBasicConstraints = CERT_TRUST_INVALID_BASIC_CONSTRAINTS;
inline constexpr DWORD kNotPermitted =
    CERT_TRUST_INVALID_NAME_CONSTRAINTS | CERT_TRUST_HAS_NOT_PERMITTED_NAME_CONSTRAINT;
inline constexpr DWORD kExcluded =
    CERT_TRUST_INVALID_NAME_CONSTRAINTS | CERT_TRUST_HAS_EXCLUDED_NAME_CONSTRAINT;
inline constexpr DWORD kCriticalExtension = CERT_TRUST_HAS_NOT_SUPPORTED_CRITICAL_EXT;

inline constexpr auto kAccepted = TestSignAnswer::kAccepted;
inline constexpr auto kOutOfValidity = TestSignAnswer::kOutOfValidity;
inline constexpr auto kNotAChain = TestSignAnswer::kNotAChain;
inline constexpr auto kListed = TestSignAnswer::kRevoked;
inline constexpr auto kNoCrlCounts = TestSignAnswer::kNoRevocationCheck;
inline constexpr auto kOldCrl = TestSignAnswer::kOffline;
inline constexpr auto kNotSigned = TestSignAnswer::kNotSigned;

inline constexpr const char* kDsaInheritance =
    "OpenSSL cannot decode a DSA key whose parameters are inherited from its issuer, so it never "
    "takes the certificate that carries it as an issuer, nor signs with its key";
inline constexpr const char* kSelfCoveredCrlIssuer =
    "the CRL issuer's own certificate is covered only by the indirect CRL it issues itself; "
    "OpenSSL refuses to validate a CRL issuer's path inside another CRL issuer's";
inline constexpr const char* kNotNestedByDesign =
    "the end entity's validity is not inside its issuer's: the signer refuses a chain that is not "
    "time-nested by design, testSign does not judge nesting";

inline constexpr PkitsCase kPkitsCases[] = {
    {"4.1.1", "ValidCertificatePathTest1", 0, kAccepted},
    {"4.1.2", "InvalidCASignatureTest2", kSignature, kNotAChain},
    {"4.1.3", "InvalidEESignatureTest3", kSignature, kNotAChain},
    {"4.1.4", "ValidDSASignaturesTest4", 0, kAccepted},
    {"4.1.5", "ValidDSAParameterInheritanceTest5", kPartial, kNotSigned, nullptr, kDsaInheritance},
    {"4.1.6", "InvalidDSASignatureTest6", kSignature, kNotAChain},
    {"4.2.1", "InvalidCAnotBeforeDateTest1", kNotTimeValid | kNotNested, kOutOfValidity},
    {"4.2.2", "InvalidEEnotBeforeDateTest2", kNotTimeValid | kNotNested, kOutOfValidity},
    {"4.2.3", "Validpre2000UTCnotBeforeDateTest3", kNotNested, kAccepted, nullptr,
     kNotNestedByDesign},
    {"4.2.4", "ValidGeneralizedTimenotBeforeDateTest4", kNotNested, kAccepted, nullptr,
     kNotNestedByDesign},
    {"4.2.5", "InvalidCAnotAfterDateTest5", kNotTimeValid | kNotNested, kOutOfValidity},
    {"4.2.6", "InvalidEEnotAfterDateTest6", kNotTimeValid, kOutOfValidity},
    {"4.2.7", "Invalidpre2000UTCEEnotAfterDateTest7", kNotTimeValid | kNotNested, kOutOfValidity},
    {"4.2.8", "ValidGeneralizedTimenotAfterDateTest8", kNotNested, kAccepted, nullptr,
     kNotNestedByDesign},
    {"4.3.1", "InvalidNameChainingTest1", kPartial | kUnknown, kNotAChain},
    {"4.3.2", "InvalidNameChainingOrderTest2", kPartial | kUnknown, kNotAChain},
    {"4.3.3", "ValidNameChainingWhitespaceTest3", 0, kAccepted},
    {"4.3.4", "ValidNameChainingWhitespaceTest4", 0, kAccepted},
    {"4.3.5", "ValidNameChainingCapitalizationTest5", 0, kAccepted},
    {"4.3.6", "ValidNameUIDsTest6", 0, kAccepted},
    {"4.3.7", "ValidRFC3280MandatoryAttributeTypesTest7", 0, kAccepted},
    {"4.3.8", "ValidRFC3280OptionalAttributeTypesTest8", 0, kAccepted},
    {"4.3.9", "ValidUTF8StringEncodedNamesTest9", 0, kAccepted},
    {"4.3.10", "ValidRolloverfromPrintableStringtoUTF8StringTest10", 0, kAccepted},
    {"4.3.11", "ValidUTF8StringCaseInsensitiveMatchTest11", 0, kAccepted},
    {"4.4.1", "InvalidMissingCRLTest1", kUnknown, kNoCrlCounts},
    {"4.4.2", "InvalidRevokedCATest2", kRevoked, kListed},
    {"4.4.3", "InvalidRevokedEETest3", kRevoked, kListed},
    {"4.4.4", "InvalidBadCRLSignatureTest4", kUnknown, kNoCrlCounts},
    {"4.4.5", "InvalidBadCRLIssuerNameTest5", kUnknown, kNoCrlCounts},
    {"4.4.6", "InvalidWrongCRLTest6", kUnknown, kNoCrlCounts},
    {"4.4.7", "ValidTwoCRLsTest7", 0, kAccepted},
    {"4.4.8", "InvalidUnknownCRLEntryExtensionTest8", kUnknown, kNoCrlCounts},
    {"4.4.9", "InvalidUnknownCRLExtensionTest9", kUnknown, kNoCrlCounts},
    {"4.4.10", "InvalidUnknownCRLExtensionTest10", kUnknown, kNoCrlCounts},
    {"4.4.11", "InvalidOldCRLnextUpdateTest11", kUnknown, kOldCrl},
    {"4.4.12", "Invalidpre2000CRLnextUpdateTest12", kUnknown, kOldCrl},
    {"4.4.13", "ValidGeneralizedTimeCRLnextUpdateTest13", 0, kAccepted},
    {"4.4.14", "ValidNegativeSerialNumberTest14", 0, kAccepted},
    {"4.4.15", "InvalidNegativeSerialNumberTest15", kRevoked, kListed},
    {"4.4.16", "ValidLongSerialNumberTest16", 0, kAccepted},
    {"4.4.17", "ValidLongSerialNumberTest17", 0, kAccepted},
    {"4.4.18", "InvalidLongSerialNumberTest18", kRevoked, kListed},
    {"4.4.19", "ValidSeparateCertificateandCRLKeysTest19", 0, kAccepted},
    {"4.4.20", "InvalidSeparateCertificateandCRLKeysTest20", kRevoked, kListed},
    {"4.4.21", "InvalidSeparateCertificateandCRLKeysTest21", kUnknown, kNoCrlCounts},
    {"4.5.1", "ValidBasicSelfIssuedOldWithNewTest1", 0, kAccepted},
    {"4.5.2", "InvalidBasicSelfIssuedOldWithNewTest2", kRevoked, kListed},
    {"4.5.3", "ValidBasicSelfIssuedNewWithOldTest3", 0, kAccepted},
    {"4.5.4", "ValidBasicSelfIssuedNewWithOldTest4", 0, kAccepted},
    {"4.5.5", "InvalidBasicSelfIssuedNewWithOldTest5", kRevoked, kListed},
    {"4.5.6", "ValidBasicSelfIssuedCRLSigningKeyTest6", 0, kAccepted},
    {"4.5.7", "InvalidBasicSelfIssuedCRLSigningKeyTest7", kRevoked, kListed},
    {"4.5.8", "InvalidBasicSelfIssuedCRLSigningKeyTest8", kBasicConstraints | kUsage, kNotAChain},
    {"4.6.1", "InvalidMissingbasicConstraintsTest1", kBasicConstraints, kNotAChain},
    {"4.6.2", "InvalidcAFalseTest2", kBasicConstraints, kNotAChain},
    {"4.6.3", "InvalidcAFalseTest3", kBasicConstraints, kNotAChain},
    {"4.6.4", "ValidbasicConstraintsNotCriticalTest4", 0, kAccepted},
    {"4.6.5", "InvalidpathLenConstraintTest5", kBasicConstraints, kNotAChain},
    {"4.6.6", "InvalidpathLenConstraintTest6", kBasicConstraints, kNotAChain},
    {"4.6.7", "ValidpathLenConstraintTest7", 0, kAccepted},
    {"4.6.8", "ValidpathLenConstraintTest8", 0, kAccepted},
    {"4.6.9", "InvalidpathLenConstraintTest9", kBasicConstraints, kNotAChain},
    {"4.6.10", "InvalidpathLenConstraintTest10", kBasicConstraints, kNotAChain},
    {"4.6.11", "InvalidpathLenConstraintTest11", kBasicConstraints, kNotAChain},
    {"4.6.12", "InvalidpathLenConstraintTest12", kBasicConstraints, kNotAChain},
    {"4.6.13", "ValidpathLenConstraintTest13", 0, kAccepted},
    {"4.6.14", "ValidpathLenConstraintTest14", 0, kAccepted},
    {"4.6.15", "ValidSelfIssuedpathLenConstraintTest15", 0, kAccepted},
    {"4.6.16", "InvalidSelfIssuedpathLenConstraintTest16", kBasicConstraints, kNotAChain},
    {"4.6.17", "ValidSelfIssuedpathLenConstraintTest17", 0, kAccepted},
    {"4.7.1", "InvalidkeyUsageCriticalkeyCertSignFalseTest1", kUsage, kNotAChain},
    {"4.7.2", "InvalidkeyUsageNotCriticalkeyCertSignFalseTest2", kUsage, kNotAChain},
    {"4.7.3", "ValidkeyUsageNotCriticalTest3", 0, kAccepted},
    {"4.7.4", "InvalidkeyUsageCriticalcRLSignFalseTest4", kUnknown, kNoCrlCounts},
    {"4.7.5", "InvalidkeyUsageNotCriticalcRLSignFalseTest5", kUnknown, kNoCrlCounts},
    {"4.8.1", "ValidCertificatePathTest1", 0, kAccepted, kPolicies},
    {"4.8.2", "AllCertificatesNoPoliciesTest2", 0, kAccepted, kPolicies},
    {"4.8.3", "DifferentPoliciesTest3", 0, kAccepted, kPolicies},
    {"4.8.4", "DifferentPoliciesTest4", 0, kAccepted, kPolicies},
    {"4.8.5", "DifferentPoliciesTest5", 0, kAccepted, kPolicies},
    {"4.8.6", "OverlappingPoliciesTest6", 0, kAccepted, kPolicies},
    {"4.8.7", "DifferentPoliciesTest7", 0, kAccepted, kPolicies},
    {"4.8.8", "DifferentPoliciesTest8", 0, kAccepted, kPolicies},
    {"4.8.9", "DifferentPoliciesTest9", 0, kAccepted, kPolicies},
    {"4.8.10", "AllCertificatesSamePoliciesTest10", 0, kAccepted, kPolicies},
    {"4.8.11", "AllCertificatesanyPolicyTest11", 0, kAccepted, kPolicies},
    {"4.8.12", "DifferentPoliciesTest12", 0, kAccepted, kPolicies},
    {"4.8.13", "AllCertificatesSamePoliciesTest13", 0, kAccepted, kPolicies},
    {"4.8.14", "AnyPolicyTest14", 0, kAccepted, kPolicies},
    {"4.8.15", "UserNoticeQualifierTest15", 0, kAccepted, kPolicies},
    {"4.8.16", "UserNoticeQualifierTest16", 0, kAccepted, kPolicies},
    {"4.8.17", "UserNoticeQualifierTest17", 0, kAccepted, kPolicies},
    {"4.8.18", "UserNoticeQualifierTest18", 0, kAccepted, kPolicies},
    {"4.8.19", "UserNoticeQualifierTest19", 0, kAccepted, kPolicies},
    {"4.8.20", "CPSPointerQualifierTest20", 0, kAccepted, kPolicies},
    {"4.9.1", "ValidrequireExplicitPolicyTest1", 0, kAccepted, kPolicies},
    {"4.9.2", "ValidrequireExplicitPolicyTest2", 0, kAccepted, kPolicies},
    {"4.9.3", "InvalidrequireExplicitPolicyTest3", 0, kAccepted, kPolicies},
    {"4.9.4", "ValidrequireExplicitPolicyTest4", 0, kAccepted, kPolicies},
    {"4.9.5", "InvalidrequireExplicitPolicyTest5", 0, kAccepted, kPolicies},
    {"4.9.6", "ValidSelfIssuedrequireExplicitPolicyTest6", 0, kAccepted, kPolicies},
    {"4.9.7", "InvalidSelfIssuedrequireExplicitPolicyTest7", 0, kAccepted, kPolicies},
    {"4.9.8", "InvalidSelfIssuedrequireExplicitPolicyTest8", 0, kAccepted, kPolicies},
    {"4.10.1", "ValidPolicyMappingTest1", 0, kAccepted, kPolicies},
    {"4.10.2", "InvalidPolicyMappingTest2", 0, kAccepted, kPolicies},
    {"4.10.3", "ValidPolicyMappingTest3", 0, kAccepted, kPolicies},
    {"4.10.4", "InvalidPolicyMappingTest4", 0, kAccepted, kPolicies},
    {"4.10.5", "ValidPolicyMappingTest5", 0, kAccepted, kPolicies},
    {"4.10.6", "ValidPolicyMappingTest6", 0, kAccepted, kPolicies},
    {"4.10.7", "InvalidMappingFromanyPolicyTest7", 0, kAccepted, kPolicies},
    {"4.10.8", "InvalidMappingToanyPolicyTest8", 0, kAccepted, kPolicies},
    {"4.10.9", "ValidPolicyMappingTest9", 0, kAccepted, kPolicies},
    {"4.10.10", "InvalidPolicyMappingTest10", 0, kAccepted, kPolicies},
    {"4.10.11", "ValidPolicyMappingTest11", 0, kAccepted, kPolicies},
    {"4.10.12", "ValidPolicyMappingTest12", 0, kAccepted, kPolicies},
    {"4.10.13", "ValidPolicyMappingTest13", 0, kAccepted, kPolicies},
    {"4.10.14", "ValidPolicyMappingTest14", 0, kAccepted, kPolicies},
    {"4.11.1", "InvalidinhibitPolicyMappingTest1", 0, kAccepted, kPolicies},
    {"4.11.2", "ValidinhibitPolicyMappingTest2", 0, kAccepted, kPolicies},
    {"4.11.3", "InvalidinhibitPolicyMappingTest3", 0, kAccepted, kPolicies},
    {"4.11.4", "ValidinhibitPolicyMappingTest4", 0, kAccepted, kPolicies},
    {"4.11.5", "InvalidinhibitPolicyMappingTest5", 0, kAccepted, kPolicies},
    {"4.11.6", "InvalidinhibitPolicyMappingTest6", 0, kAccepted, kPolicies},
    {"4.11.7", "ValidSelfIssuedinhibitPolicyMappingTest7", 0, kAccepted, kPolicies},
    {"4.11.8", "InvalidSelfIssuedinhibitPolicyMappingTest8", 0, kAccepted, kPolicies},
    {"4.11.9", "InvalidSelfIssuedinhibitPolicyMappingTest9", 0, kAccepted, kPolicies},
    {"4.11.10", "InvalidSelfIssuedinhibitPolicyMappingTest10", 0, kAccepted, kPolicies},
    {"4.11.11", "InvalidSelfIssuedinhibitPolicyMappingTest11", 0, kAccepted, kPolicies},
    {"4.12.1", "InvalidinhibitAnyPolicyTest1", 0, kAccepted, kPolicies},
    {"4.12.2", "ValidinhibitAnyPolicyTest2", 0, kAccepted, kPolicies},
    {"4.12.3", "inhibitAnyPolicyTest3", 0, kAccepted, kPolicies},
    {"4.12.4", "InvalidinhibitAnyPolicyTest4", 0, kAccepted, kPolicies},
    {"4.12.5", "InvalidinhibitAnyPolicyTest5", 0, kAccepted, kPolicies},
    {"4.12.6", "InvalidinhibitAnyPolicyTest6", 0, kAccepted, kPolicies},
    {"4.12.7", "ValidSelfIssuedinhibitAnyPolicyTest7", 0, kAccepted, kPolicies},
    {"4.12.8", "InvalidSelfIssuedinhibitAnyPolicyTest8", 0, kAccepted, kPolicies},
    {"4.12.9", "ValidSelfIssuedinhibitAnyPolicyTest9", 0, kAccepted, kPolicies},
    {"4.12.10", "InvalidSelfIssuedinhibitAnyPolicyTest10", 0, kAccepted, kPolicies},
    {"4.13.1", "ValidDNnameConstraintsTest1", 0, kAccepted},
    {"4.13.2", "InvalidDNnameConstraintsTest2", kNotPermitted, kNotAChain},
    {"4.13.3", "InvalidDNnameConstraintsTest3", kNotPermitted, kNotAChain},
    {"4.13.4", "ValidDNnameConstraintsTest4", 0, kAccepted},
    {"4.13.5", "ValidDNnameConstraintsTest5", 0, kAccepted},
    {"4.13.6", "ValidDNnameConstraintsTest6", 0, kAccepted},
    {"4.13.7", "InvalidDNnameConstraintsTest7", kExcluded, kNotAChain},
    {"4.13.8", "InvalidDNnameConstraintsTest8", kExcluded, kNotAChain},
    {"4.13.9", "InvalidDNnameConstraintsTest9", kExcluded, kNotAChain},
    {"4.13.10", "InvalidDNnameConstraintsTest10", kExcluded, kNotAChain},
    {"4.13.11", "ValidDNnameConstraintsTest11", 0, kAccepted},
    {"4.13.12", "InvalidDNnameConstraintsTest12", kNotPermitted, kNotAChain},
    {"4.13.13", "InvalidDNnameConstraintsTest13", kNotPermitted, kNotAChain},
    {"4.13.14", "ValidDNnameConstraintsTest14", 0, kAccepted},
    {"4.13.15", "InvalidDNnameConstraintsTest15", kExcluded, kNotAChain},
    {"4.13.16", "InvalidDNnameConstraintsTest16", kExcluded, kNotAChain},
    {"4.13.17", "InvalidDNnameConstraintsTest17", kExcluded, kNotAChain},
    {"4.13.18", "ValidDNnameConstraintsTest18", 0, kAccepted},
    {"4.13.19", "ValidDNnameConstraintsTest19", 0, kAccepted},
    {"4.13.20", "InvalidDNnameConstraintsTest20", kNotPermitted, kNotAChain},
    {"4.13.21", "ValidRFC822nameConstraintsTest21", 0, kAccepted},
    {"4.13.22", "InvalidRFC822nameConstraintsTest22", kNotPermitted, kNotAChain},
    {"4.13.23", "ValidRFC822nameConstraintsTest23", 0, kAccepted},
    {"4.13.24", "InvalidRFC822nameConstraintsTest24", kNotPermitted, kNotAChain},
    {"4.13.25", "ValidRFC822nameConstraintsTest25", 0, kAccepted},
    {"4.13.26", "InvalidRFC822nameConstraintsTest26", kExcluded, kNotAChain},
    {"4.13.27", "ValidDNandRFC822nameConstraintsTest27", 0, kAccepted},
    {"4.13.28", "InvalidDNandRFC822nameConstraintsTest28", kNotPermitted, kNotAChain},
    {"4.13.29", "InvalidDNandRFC822nameConstraintsTest29", kNotPermitted, kNotAChain},
    {"4.13.30", "ValidDNSnameConstraintsTest30", 0, kAccepted},
    {"4.13.31", "InvalidDNSnameConstraintsTest31", kNotPermitted, kNotAChain},
    {"4.13.32", "ValidDNSnameConstraintsTest32", 0, kAccepted},
    {"4.13.33", "InvalidDNSnameConstraintsTest33", kExcluded, kNotAChain},
    {"4.13.34", "ValidURInameConstraintsTest34", 0, kAccepted},
    {"4.13.35", "InvalidURInameConstraintsTest35", kNotPermitted, kNotAChain},
    {"4.13.36", "ValidURInameConstraintsTest36", 0, kAccepted},
    {"4.13.37", "InvalidURInameConstraintsTest37", kExcluded, kNotAChain},
    {"4.13.38", "InvalidDNSnameConstraintsTest38", kNotPermitted, kNotAChain},
    {"4.14.1", "ValiddistributionPointTest1", 0, kAccepted},
    {"4.14.2", "InvaliddistributionPointTest2", kRevoked, kListed},
    {"4.14.3", "InvaliddistributionPointTest3", kUnknown, kNoCrlCounts},
    {"4.14.4", "ValiddistributionPointTest4", 0, kAccepted},
    {"4.14.5", "ValiddistributionPointTest5", 0, kAccepted},
    {"4.14.6", "InvaliddistributionPointTest6", kRevoked, kListed},
    {"4.14.7", "ValiddistributionPointTest7", 0, kAccepted},
    {"4.14.8", "InvaliddistributionPointTest8", kUnknown, kNoCrlCounts},
    {"4.14.9", "InvaliddistributionPointTest9", kUnknown, kNoCrlCounts},
    {"4.14.10", "ValidNoissuingDistributionPointTest10", 0, kAccepted},
    {"4.14.11", "InvalidonlyContainsUserCertsTest11", kUnknown, kNoCrlCounts},
    {"4.14.12", "InvalidonlyContainsCACertsTest12", kUnknown, kNoCrlCounts},
    {"4.14.13", "ValidonlyContainsCACertsTest13", 0, kAccepted},
    {"4.14.14", "InvalidonlyContainsAttributeCertsTest14", kUnknown, kNoCrlCounts},
    {"4.14.15", "InvalidonlySomeReasonsTest15", kRevoked, kListed},
    {"4.14.16", "InvalidonlySomeReasonsTest16", kRevoked, kListed},
    {"4.14.17", "InvalidonlySomeReasonsTest17", kUnknown, kNoCrlCounts},
    {"4.14.18", "ValidonlySomeReasonsTest18", 0, kAccepted},
    {"4.14.19", "ValidonlySomeReasonsTest19", 0, kAccepted},
    {"4.14.20", "InvalidonlySomeReasonsTest20", kRevoked, kListed},
    {"4.14.21", "InvalidonlySomeReasonsTest21", kRevoked, kListed},
    {"4.14.22", "ValidIDPwithindirectCRLTest22", 0, kAccepted},
    {"4.14.23", "InvalidIDPwithindirectCRLTest23", kRevoked, kListed},
    {"4.14.24", "ValidIDPwithindirectCRLTest24", 0, kAccepted},
    {"4.14.25", "ValidIDPwithindirectCRLTest25", 0, kAccepted},
    {"4.14.26", "InvalidIDPwithindirectCRLTest26", kUnknown, kNoCrlCounts},
    {"4.14.27", "InvalidcRLIssuerTest27", kUnknown, kNoCrlCounts},
    {"4.14.28", "ValidcRLIssuerTest28", 0, kAccepted},
    {"4.14.29", "ValidcRLIssuerTest29", 0, kAccepted},
    {"4.14.30", "ValidcRLIssuerTest30", kUnknown, kNoCrlCounts, nullptr, kSelfCoveredCrlIssuer},
    {"4.14.31", "InvalidcRLIssuerTest31", kRevoked, kListed},
    {"4.14.32", "InvalidcRLIssuerTest32", kRevoked, kListed},
    {"4.14.33", "ValidcRLIssuerTest33", 0, kAccepted},
    {"4.14.34", "InvalidcRLIssuerTest34", kRevoked, kListed},
    {"4.14.35", "InvalidcRLIssuerTest35", kUnknown, kNoCrlCounts},
    {"4.15.1", "InvaliddeltaCRLIndicatorNoBaseTest1", kUnknown, kNoCrlCounts},
    {"4.15.2", "ValiddeltaCRLTest2", 0, kAccepted},
    {"4.15.3", "InvaliddeltaCRLTest3", kRevoked, kListed},
    {"4.15.4", "InvaliddeltaCRLTest4", kRevoked, kListed},
    {"4.15.5", "ValiddeltaCRLTest5", 0, kAccepted},
    {"4.15.6", "InvaliddeltaCRLTest6", kRevoked, kListed},
    {"4.15.7", "ValiddeltaCRLTest7", 0, kAccepted},
    {"4.15.8", "ValiddeltaCRLTest8", 0, kAccepted},
    {"4.15.9", "InvaliddeltaCRLTest9", kRevoked, kListed},
    {"4.15.10", "InvaliddeltaCRLTest10", kUnknown, kOldCrl},
    {"4.16.1", "ValidUnknownNotCriticalCertificateExtensionTest1", 0, kAccepted},
    {"4.16.2", "InvalidUnknownCriticalCertificateExtensionTest2", kCriticalExtension, kNotAChain},
};

// A file of the suite, by its path below the suite's folder.
inline Bytes PkitsFile(const std::filesystem::path& relative) {
  std::ifstream file(std::filesystem::path(PKITS_DATA_FOLDER) / relative, std::ios::binary);
  return Bytes(std::istreambuf_iterator<char>(file), std::istreambuf_iterator<char>());
}

// The suite's trust anchor as the root, every other authority and every
// CRL as authorities: read once per test binary.
inline const TrustSources& PkitsSources() {
  static const TrustSources sources = [] {
    TrustSources built{{CertStore::OpenMemory()}, {CertStore::OpenMemory()}};
    const std::filesystem::path folder(PKITS_DATA_FOLDER);
    const auto read = [](const std::filesystem::path& path) {
      std::ifstream file(path, std::ios::binary);
      return Bytes(std::istreambuf_iterator<char>(file), std::istreambuf_iterator<char>());
    };
    for (const auto& entry : std::filesystem::directory_iterator(folder / "certs")) {
      const std::string file = entry.path().filename().string();
      if (file.ends_with("EE.crt")) continue;
      CertStore& store =
          file == "TrustAnchorRootCertificate.crt" ? built.roots[0] : built.authorities[0];
      if (!store.AddEncodedCertificate(read(entry.path()), CERT_STORE_ADD_ALWAYS)) {
        ADD_FAILURE() << file;
      }
    }
    for (const auto& entry : std::filesystem::directory_iterator(folder / "crls")) {
      const auto crl = Crl::FromDer(read(entry.path()));
      if (!crl || !built.authorities[0].AddCrl(*crl, CERT_STORE_ADD_ALWAYS)) {
        ADD_FAILURE() << entry.path();
      }
    }
    return built;
  }();
  return sources;
}

// True when the case's name states a valid path.
inline bool NameStatesValid(const PkitsCase& row) {
  return std::string_view(row.name).starts_with("Valid");
}

// The suite's trust anchor in "ROOT", every other authority and every CRL
// in "CA": the system stores of a profile whose store files are in `folder`.
inline void SavePkitsStores(const std::filesystem::path& folder) {
  std::filesystem::create_directories(folder);
  EXPECT_TRUE(PkitsSources().roots[0].SaveToFile((folder / "ROOT.sst").string()));
  EXPECT_TRUE(PkitsSources().authorities[0].SaveToFile((folder / "CA.sst").string()));
}

// The case's end entity; none when its file cannot be read.
inline std::optional<Certificate> PkitsEndEntity(const PkitsCase& row) {
  return Certificate::FromDer(
      PkitsFile(std::filesystem::path("certs") / (std::string(row.name) + "EE.crt")));
}

// The test name of a case: "S4_1_1_ValidCertificatePathTest1".
inline std::string PkitsTestName(const ::testing::TestParamInfo<PkitsCase>& tested) {
  std::string name = std::string("S") + tested.param.number + "_" + tested.param.name;
  for (char& c : name) {
    if (c == '.') c = '_';
  }
  return name;
}

}  // namespace platform::crypt::testing
