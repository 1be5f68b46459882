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
#include "platform/crypt/trust_sources.h"

namespace platform::crypt::testing {

inline constexpr const char* kPolicies =
    "certificate policies: the engine takes no requested issuance policy and does not process "
    "policies";

struct PkitsCase {
  const char* number;  // the section of the PKITS document
  const char* name;    // the end entity is <name>EE.crt; "Valid..." or "Invalid..." its verdict
  const char* not_supported = nullptr;  // why the case is not run
  const char* disagrees = nullptr;      // why the engine gives the other verdict
};

inline constexpr const char* kDsaInheritance =
    "OpenSSL cannot decode a DSA key whose parameters are inherited from its issuer, so it never "
    "takes the certificate that carries it as an issuer";
inline constexpr const char* kSelfCoveredCrlIssuer =
    "the CRL issuer's own certificate is covered only by the indirect CRL it issues itself; "
    "OpenSSL refuses to validate a CRL issuer's path inside another CRL issuer's";

inline constexpr PkitsCase kPkitsCases[] = {
    {"4.1.1", "ValidCertificatePathTest1"},
    {"4.1.2", "InvalidCASignatureTest2"},
    {"4.1.3", "InvalidEESignatureTest3"},
    {"4.1.4", "ValidDSASignaturesTest4"},
    {"4.1.5", "ValidDSAParameterInheritanceTest5", nullptr, kDsaInheritance},
    {"4.1.6", "InvalidDSASignatureTest6"},
    {"4.2.1", "InvalidCAnotBeforeDateTest1"},
    {"4.2.2", "InvalidEEnotBeforeDateTest2"},
    {"4.2.3", "Validpre2000UTCnotBeforeDateTest3"},
    {"4.2.4", "ValidGeneralizedTimenotBeforeDateTest4"},
    {"4.2.5", "InvalidCAnotAfterDateTest5"},
    {"4.2.6", "InvalidEEnotAfterDateTest6"},
    {"4.2.7", "Invalidpre2000UTCEEnotAfterDateTest7"},
    {"4.2.8", "ValidGeneralizedTimenotAfterDateTest8"},
    {"4.3.1", "InvalidNameChainingTest1"},
    {"4.3.2", "InvalidNameChainingOrderTest2"},
    {"4.3.3", "ValidNameChainingWhitespaceTest3"},
    {"4.3.4", "ValidNameChainingWhitespaceTest4"},
    {"4.3.5", "ValidNameChainingCapitalizationTest5"},
    {"4.3.6", "ValidNameUIDsTest6"},
    {"4.3.7", "ValidRFC3280MandatoryAttributeTypesTest7"},
    {"4.3.8", "ValidRFC3280OptionalAttributeTypesTest8"},
    {"4.3.9", "ValidUTF8StringEncodedNamesTest9"},
    {"4.3.10", "ValidRolloverfromPrintableStringtoUTF8StringTest10"},
    {"4.3.11", "ValidUTF8StringCaseInsensitiveMatchTest11"},
    {"4.4.1", "InvalidMissingCRLTest1"},
    {"4.4.2", "InvalidRevokedCATest2"},
    {"4.4.3", "InvalidRevokedEETest3"},
    {"4.4.4", "InvalidBadCRLSignatureTest4"},
    {"4.4.5", "InvalidBadCRLIssuerNameTest5"},
    {"4.4.6", "InvalidWrongCRLTest6"},
    {"4.4.7", "ValidTwoCRLsTest7"},
    {"4.4.8", "InvalidUnknownCRLEntryExtensionTest8"},
    {"4.4.9", "InvalidUnknownCRLExtensionTest9"},
    {"4.4.10", "InvalidUnknownCRLExtensionTest10"},
    {"4.4.11", "InvalidOldCRLnextUpdateTest11"},
    {"4.4.12", "Invalidpre2000CRLnextUpdateTest12"},
    {"4.4.13", "ValidGeneralizedTimeCRLnextUpdateTest13"},
    {"4.4.14", "ValidNegativeSerialNumberTest14"},
    {"4.4.15", "InvalidNegativeSerialNumberTest15"},
    {"4.4.16", "ValidLongSerialNumberTest16"},
    {"4.4.17", "ValidLongSerialNumberTest17"},
    {"4.4.18", "InvalidLongSerialNumberTest18"},
    {"4.4.19", "ValidSeparateCertificateandCRLKeysTest19"},
    {"4.4.20", "InvalidSeparateCertificateandCRLKeysTest20"},
    {"4.4.21", "InvalidSeparateCertificateandCRLKeysTest21"},
    {"4.5.1", "ValidBasicSelfIssuedOldWithNewTest1"},
    {"4.5.2", "InvalidBasicSelfIssuedOldWithNewTest2"},
    {"4.5.3", "ValidBasicSelfIssuedNewWithOldTest3"},
    {"4.5.4", "ValidBasicSelfIssuedNewWithOldTest4"},
    {"4.5.5", "InvalidBasicSelfIssuedNewWithOldTest5"},
    {"4.5.6", "ValidBasicSelfIssuedCRLSigningKeyTest6"},
    {"4.5.7", "InvalidBasicSelfIssuedCRLSigningKeyTest7"},
    {"4.5.8", "InvalidBasicSelfIssuedCRLSigningKeyTest8"},
    {"4.6.1", "InvalidMissingbasicConstraintsTest1"},
    {"4.6.2", "InvalidcAFalseTest2"},
    {"4.6.3", "InvalidcAFalseTest3"},
    {"4.6.4", "ValidbasicConstraintsNotCriticalTest4"},
    {"4.6.5", "InvalidpathLenConstraintTest5"},
    {"4.6.6", "InvalidpathLenConstraintTest6"},
    {"4.6.7", "ValidpathLenConstraintTest7"},
    {"4.6.8", "ValidpathLenConstraintTest8"},
    {"4.6.9", "InvalidpathLenConstraintTest9"},
    {"4.6.10", "InvalidpathLenConstraintTest10"},
    {"4.6.11", "InvalidpathLenConstraintTest11"},
    {"4.6.12", "InvalidpathLenConstraintTest12"},
    {"4.6.13", "ValidpathLenConstraintTest13"},
    {"4.6.14", "ValidpathLenConstraintTest14"},
    {"4.6.15", "ValidSelfIssuedpathLenConstraintTest15"},
    {"4.6.16", "InvalidSelfIssuedpathLenConstraintTest16"},
    {"4.6.17", "ValidSelfIssuedpathLenConstraintTest17"},
    {"4.7.1", "InvalidkeyUsageCriticalkeyCertSignFalseTest1"},
    {"4.7.2", "InvalidkeyUsageNotCriticalkeyCertSignFalseTest2"},
    {"4.7.3", "ValidkeyUsageNotCriticalTest3"},
    {"4.7.4", "InvalidkeyUsageCriticalcRLSignFalseTest4"},
    {"4.7.5", "InvalidkeyUsageNotCriticalcRLSignFalseTest5"},
    {"4.8.1", "ValidCertificatePathTest1", kPolicies},
    {"4.8.2", "AllCertificatesNoPoliciesTest2", kPolicies},
    {"4.8.3", "DifferentPoliciesTest3", kPolicies},
    {"4.8.4", "DifferentPoliciesTest4", kPolicies},
    {"4.8.5", "DifferentPoliciesTest5", kPolicies},
    {"4.8.6", "OverlappingPoliciesTest6", kPolicies},
    {"4.8.7", "DifferentPoliciesTest7", kPolicies},
    {"4.8.8", "DifferentPoliciesTest8", kPolicies},
    {"4.8.9", "DifferentPoliciesTest9", kPolicies},
    {"4.8.10", "AllCertificatesSamePoliciesTest10", kPolicies},
    {"4.8.11", "AllCertificatesanyPolicyTest11", kPolicies},
    {"4.8.12", "DifferentPoliciesTest12", kPolicies},
    {"4.8.13", "AllCertificatesSamePoliciesTest13", kPolicies},
    {"4.8.14", "AnyPolicyTest14", kPolicies},
    {"4.8.15", "UserNoticeQualifierTest15", kPolicies},
    {"4.8.16", "UserNoticeQualifierTest16", kPolicies},
    {"4.8.17", "UserNoticeQualifierTest17", kPolicies},
    {"4.8.18", "UserNoticeQualifierTest18", kPolicies},
    {"4.8.19", "UserNoticeQualifierTest19", kPolicies},
    {"4.8.20", "CPSPointerQualifierTest20", kPolicies},
    {"4.9.1", "ValidrequireExplicitPolicyTest1", kPolicies},
    {"4.9.2", "ValidrequireExplicitPolicyTest2", kPolicies},
    {"4.9.3", "InvalidrequireExplicitPolicyTest3", kPolicies},
    {"4.9.4", "ValidrequireExplicitPolicyTest4", kPolicies},
    {"4.9.5", "InvalidrequireExplicitPolicyTest5", kPolicies},
    {"4.9.6", "ValidSelfIssuedrequireExplicitPolicyTest6", kPolicies},
    {"4.9.7", "InvalidSelfIssuedrequireExplicitPolicyTest7", kPolicies},
    {"4.9.8", "InvalidSelfIssuedrequireExplicitPolicyTest8", kPolicies},
    {"4.10.1", "ValidPolicyMappingTest1", kPolicies},
    {"4.10.2", "InvalidPolicyMappingTest2", kPolicies},
    {"4.10.3", "ValidPolicyMappingTest3", kPolicies},
    {"4.10.4", "InvalidPolicyMappingTest4", kPolicies},
    {"4.10.5", "ValidPolicyMappingTest5", kPolicies},
    {"4.10.6", "ValidPolicyMappingTest6", kPolicies},
    {"4.10.7", "InvalidMappingFromanyPolicyTest7", kPolicies},
    {"4.10.8", "InvalidMappingToanyPolicyTest8", kPolicies},
    {"4.10.9", "ValidPolicyMappingTest9", kPolicies},
    {"4.10.10", "InvalidPolicyMappingTest10", kPolicies},
    {"4.10.11", "ValidPolicyMappingTest11", kPolicies},
    {"4.10.12", "ValidPolicyMappingTest12", kPolicies},
    {"4.10.13", "ValidPolicyMappingTest13", kPolicies},
    {"4.10.14", "ValidPolicyMappingTest14", kPolicies},
    {"4.11.1", "InvalidinhibitPolicyMappingTest1", kPolicies},
    {"4.11.2", "ValidinhibitPolicyMappingTest2", kPolicies},
    {"4.11.3", "InvalidinhibitPolicyMappingTest3", kPolicies},
    {"4.11.4", "ValidinhibitPolicyMappingTest4", kPolicies},
    {"4.11.5", "InvalidinhibitPolicyMappingTest5", kPolicies},
    {"4.11.6", "InvalidinhibitPolicyMappingTest6", kPolicies},
    {"4.11.7", "ValidSelfIssuedinhibitPolicyMappingTest7", kPolicies},
    {"4.11.8", "InvalidSelfIssuedinhibitPolicyMappingTest8", kPolicies},
    {"4.11.9", "InvalidSelfIssuedinhibitPolicyMappingTest9", kPolicies},
    {"4.11.10", "InvalidSelfIssuedinhibitPolicyMappingTest10", kPolicies},
    {"4.11.11", "InvalidSelfIssuedinhibitPolicyMappingTest11", kPolicies},
    {"4.12.1", "InvalidinhibitAnyPolicyTest1", kPolicies},
    {"4.12.2", "ValidinhibitAnyPolicyTest2", kPolicies},
    {"4.12.3", "inhibitAnyPolicyTest3", kPolicies},
    {"4.12.4", "InvalidinhibitAnyPolicyTest4", kPolicies},
    {"4.12.5", "InvalidinhibitAnyPolicyTest5", kPolicies},
    {"4.12.6", "InvalidinhibitAnyPolicyTest6", kPolicies},
    {"4.12.7", "ValidSelfIssuedinhibitAnyPolicyTest7", kPolicies},
    {"4.12.8", "InvalidSelfIssuedinhibitAnyPolicyTest8", kPolicies},
    {"4.12.9", "ValidSelfIssuedinhibitAnyPolicyTest9", kPolicies},
    {"4.12.10", "InvalidSelfIssuedinhibitAnyPolicyTest10", kPolicies},
    {"4.13.1", "ValidDNnameConstraintsTest1"},
    {"4.13.2", "InvalidDNnameConstraintsTest2"},
    {"4.13.3", "InvalidDNnameConstraintsTest3"},
    {"4.13.4", "ValidDNnameConstraintsTest4"},
    {"4.13.5", "ValidDNnameConstraintsTest5"},
    {"4.13.6", "ValidDNnameConstraintsTest6"},
    {"4.13.7", "InvalidDNnameConstraintsTest7"},
    {"4.13.8", "InvalidDNnameConstraintsTest8"},
    {"4.13.9", "InvalidDNnameConstraintsTest9"},
    {"4.13.10", "InvalidDNnameConstraintsTest10"},
    {"4.13.11", "ValidDNnameConstraintsTest11"},
    {"4.13.12", "InvalidDNnameConstraintsTest12"},
    {"4.13.13", "InvalidDNnameConstraintsTest13"},
    {"4.13.14", "ValidDNnameConstraintsTest14"},
    {"4.13.15", "InvalidDNnameConstraintsTest15"},
    {"4.13.16", "InvalidDNnameConstraintsTest16"},
    {"4.13.17", "InvalidDNnameConstraintsTest17"},
    {"4.13.18", "ValidDNnameConstraintsTest18"},
    {"4.13.19", "ValidDNnameConstraintsTest19"},
    {"4.13.20", "InvalidDNnameConstraintsTest20"},
    {"4.13.21", "ValidRFC822nameConstraintsTest21"},
    {"4.13.22", "InvalidRFC822nameConstraintsTest22"},
    {"4.13.23", "ValidRFC822nameConstraintsTest23"},
    {"4.13.24", "InvalidRFC822nameConstraintsTest24"},
    {"4.13.25", "ValidRFC822nameConstraintsTest25"},
    {"4.13.26", "InvalidRFC822nameConstraintsTest26"},
    {"4.13.27", "ValidDNandRFC822nameConstraintsTest27"},
    {"4.13.28", "InvalidDNandRFC822nameConstraintsTest28"},
    {"4.13.29", "InvalidDNandRFC822nameConstraintsTest29"},
    {"4.13.30", "ValidDNSnameConstraintsTest30"},
    {"4.13.31", "InvalidDNSnameConstraintsTest31"},
    {"4.13.32", "ValidDNSnameConstraintsTest32"},
    {"4.13.33", "InvalidDNSnameConstraintsTest33"},
    {"4.13.34", "ValidURInameConstraintsTest34"},
    {"4.13.35", "InvalidURInameConstraintsTest35"},
    {"4.13.36", "ValidURInameConstraintsTest36"},
    {"4.13.37", "InvalidURInameConstraintsTest37"},
    {"4.13.38", "InvalidDNSnameConstraintsTest38"},
    {"4.14.1", "ValiddistributionPointTest1"},
    {"4.14.2", "InvaliddistributionPointTest2"},
    {"4.14.3", "InvaliddistributionPointTest3"},
    {"4.14.4", "ValiddistributionPointTest4"},
    {"4.14.5", "ValiddistributionPointTest5"},
    {"4.14.6", "InvaliddistributionPointTest6"},
    {"4.14.7", "ValiddistributionPointTest7"},
    {"4.14.8", "InvaliddistributionPointTest8"},
    {"4.14.9", "InvaliddistributionPointTest9"},
    {"4.14.10", "ValidNoissuingDistributionPointTest10"},
    {"4.14.11", "InvalidonlyContainsUserCertsTest11"},
    {"4.14.12", "InvalidonlyContainsCACertsTest12"},
    {"4.14.13", "ValidonlyContainsCACertsTest13"},
    {"4.14.14", "InvalidonlyContainsAttributeCertsTest14"},
    {"4.14.15", "InvalidonlySomeReasonsTest15"},
    {"4.14.16", "InvalidonlySomeReasonsTest16"},
    {"4.14.17", "InvalidonlySomeReasonsTest17"},
    {"4.14.18", "ValidonlySomeReasonsTest18"},
    {"4.14.19", "ValidonlySomeReasonsTest19"},
    {"4.14.20", "InvalidonlySomeReasonsTest20"},
    {"4.14.21", "InvalidonlySomeReasonsTest21"},
    {"4.14.22", "ValidIDPwithindirectCRLTest22"},
    {"4.14.23", "InvalidIDPwithindirectCRLTest23"},
    {"4.14.24", "ValidIDPwithindirectCRLTest24"},
    {"4.14.25", "ValidIDPwithindirectCRLTest25"},
    {"4.14.26", "InvalidIDPwithindirectCRLTest26"},
    {"4.14.27", "InvalidcRLIssuerTest27"},
    {"4.14.28", "ValidcRLIssuerTest28"},
    {"4.14.29", "ValidcRLIssuerTest29"},
    {"4.14.30", "ValidcRLIssuerTest30", nullptr, kSelfCoveredCrlIssuer},
    {"4.14.31", "InvalidcRLIssuerTest31"},
    {"4.14.32", "InvalidcRLIssuerTest32"},
    {"4.14.33", "ValidcRLIssuerTest33"},
    {"4.14.34", "InvalidcRLIssuerTest34"},
    {"4.14.35", "InvalidcRLIssuerTest35"},
    {"4.15.1", "InvaliddeltaCRLIndicatorNoBaseTest1"},
    {"4.15.2", "ValiddeltaCRLTest2"},
    {"4.15.3", "InvaliddeltaCRLTest3"},
    {"4.15.4", "InvaliddeltaCRLTest4"},
    {"4.15.5", "ValiddeltaCRLTest5"},
    {"4.15.6", "InvaliddeltaCRLTest6"},
    {"4.15.7", "ValiddeltaCRLTest7"},
    {"4.15.8", "ValiddeltaCRLTest8"},
    {"4.15.9", "InvaliddeltaCRLTest9"},
    {"4.15.10", "InvaliddeltaCRLTest10"},
    {"4.16.1", "ValidUnknownNotCriticalCertificateExtensionTest1"},
    {"4.16.2", "InvalidUnknownCriticalCertificateExtensionTest2"},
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

// True when the case's name states a valid path; the engine's verdict is
// the other one for a case it disagrees with.
inline bool EngineFindsValid(const PkitsCase& row) {
  return std::string_view(row.name).starts_with("Valid") == (row.disagrees == nullptr);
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
