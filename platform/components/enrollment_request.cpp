// The request side of enrollment: object identifiers, the extended key
// usage extension, the extension list, the subject and the PKCS #10 request.
#include "platform/components/internal/enrollment_objects.h"
#include "platform/crypt/key_usage.h"
#include "platform/crypt/name_encoding.h"

namespace platform::components::internal {
namespace {

enum : DISPID { kInitializeFromPrivateKey = 1, kX509Extensions, kSubject };

constexpr MemberName kObjectIdMembers[] = {{u"InitializeFromValue", 1}};
constexpr MemberName kObjectIdsMembers[] = {{u"Add", 1}};
constexpr MemberName kEnhancedKeyUsageMembers[] = {{u"InitializeEncode", 1}};
constexpr MemberName kExtensionsMembers[] = {{u"Add", 1}};
constexpr MemberName kDistinguishedNameMembers[] = {{u"Encode", 1}};
constexpr MemberName kRequestMembers[] = {{u"InitializeFromPrivateKey", kInitializeFromPrivateKey},
                                          {u"X509Extensions", kX509Extensions},
                                          {u"Subject", kSubject}};

// XCN_CERT_NAME_STR_NONE: the name text as written.
constexpr std::int32_t kNameTextAsWritten = 0;

}  // namespace

CObjectId::CObjectId() : LateBoundObject(kObjectIdMembers) {}

const std::string& CObjectId::Value(std::string_view where) const {
  if (!m_value) throw ComponentError::FromCode(where, OLE_E_BLANK);
  return *m_value;
}

HRESULT CObjectId::Member(DISPID, WORD flags, std::span<const VARIANT> arguments, VARIANT*) {
  if (!IsCall(flags)) return DISP_E_MEMBERNOTFOUND;
  RequireArguments(arguments, 1);
  std::string value = AnsiArgument(arguments[0]);
  if (!crypt::IsObjectIdentifier(value)) {
    throw ComponentError(E_INVALIDARG, "CObjectId::InitializeFromValue: \"" + value +
                                           "\" is no dotted object identifier 0x80070057");
  }
  m_value = std::move(value);
  return S_OK;
}

CObjectIds::CObjectIds() : LateBoundObject(kObjectIdsMembers) {}

HRESULT CObjectIds::Member(DISPID, WORD flags, std::span<const VARIANT> arguments, VARIANT*) {
  constexpr std::string_view kWhere = "CObjectIds::Add";
  if (!IsCall(flags)) return DISP_E_MEMBERNOTFOUND;
  RequireArguments(arguments, 1);
  const ComPtr<IDispatch> object_id = ObjectArgument(arguments[0]);
  m_values.push_back(RequiredComponent<CObjectId>(object_id.Get(), kWhere).Value(kWhere));
  return S_OK;
}

CX509ExtensionEnhancedKeyUsage::CX509ExtensionEnhancedKeyUsage()
    : LateBoundObject(kEnhancedKeyUsageMembers) {}

const crypt::CertExtension& CX509ExtensionEnhancedKeyUsage::Extension(
    std::string_view where) const {
  if (!m_extension) throw ComponentError::FromCode(where, OLE_E_BLANK);
  return *m_extension;
}

HRESULT CX509ExtensionEnhancedKeyUsage::Member(DISPID, WORD flags,
                                               std::span<const VARIANT> arguments, VARIANT*) {
  constexpr std::string_view kWhere = "CX509ExtensionEnhancedKeyUsage::InitializeEncode";
  if (!IsCall(flags)) return DISP_E_MEMBERNOTFOUND;
  RequireArguments(arguments, 1);
  const ComPtr<IDispatch> list = ObjectArgument(arguments[0]);
  auto value =
      crypt::EncodeEnhancedKeyUsage(RequiredComponent<CObjectIds>(list.Get(), kWhere).Values());
  if (!value) throw ComponentError::FromLastError(kWhere);
  m_extension = crypt::CertExtension{crypt::szOID_ENHANCED_KEY_USAGE, false, std::move(*value)};
  return S_OK;
}

CX509Extensions::CX509Extensions() : LateBoundObject(kExtensionsMembers) {}

HRESULT CX509Extensions::Member(DISPID, WORD flags, std::span<const VARIANT> arguments, VARIANT*) {
  constexpr std::string_view kWhere = "CX509Extensions::Add";
  if (!IsCall(flags)) return DISP_E_MEMBERNOTFOUND;
  RequireArguments(arguments, 1);
  const ComPtr<IDispatch> extension = ObjectArgument(arguments[0]);
  m_extensions.push_back(
      RequiredComponent<CX509ExtensionEnhancedKeyUsage>(extension.Get(), kWhere).Extension(kWhere));
  return S_OK;
}

CX500DistinguishedName::CX500DistinguishedName() : LateBoundObject(kDistinguishedNameMembers) {}

const crypt::Bytes& CX500DistinguishedName::Encoded(std::string_view where) const {
  if (!m_encoded) throw ComponentError::FromCode(where, OLE_E_BLANK);
  return *m_encoded;
}

HRESULT CX500DistinguishedName::Member(DISPID, WORD flags, std::span<const VARIANT> arguments,
                                       VARIANT*) {
  constexpr std::string_view kWhere = "CX500DistinguishedName::Encode";
  if (!IsCall(flags)) return DISP_E_MEMBERNOTFOUND;
  RequireArguments(arguments, 2);
  const std::string text = AnsiArgument(arguments[0]);
  if (IntArgument(arguments[1]) != kNameTextAsWritten) {
    throw ComponentError::FromCode(kWhere, E_INVALIDARG);
  }
  auto encoded = crypt::EncodeX500Name(text);
  if (!encoded) throw ComponentError::FromLastError(kWhere);
  m_encoded = std::move(*encoded);
  return S_OK;
}

CX509CertificateRequestPkcs10::CX509CertificateRequestPkcs10()
    : LateBoundObject(kRequestMembers), m_extensions(new CX509Extensions()) {}

CX509CertificateRequestPkcs10::~CX509CertificateRequestPkcs10() {
  m_extensions->Release();
}

CX509PrivateKey& CX509CertificateRequestPkcs10::PrivateKey(std::string_view where) const {
  if (!m_key) throw ComponentError::FromCode(where, OLE_E_BLANK);
  return *ComponentOf<CX509PrivateKey>(m_key.Get());
}

const std::vector<crypt::CertExtension>& CX509CertificateRequestPkcs10::Extensions() const {
  return m_extensions->Extensions();
}

HRESULT CX509CertificateRequestPkcs10::Member(DISPID id, WORD flags,
                                              std::span<const VARIANT> arguments, VARIANT* result) {
  switch (id) {
    case kInitializeFromPrivateKey: {
      constexpr std::string_view kWhere = "CX509CertificateRequestPkcs10::InitializeFromPrivateKey";
      if (!IsCall(flags)) return DISP_E_MEMBERNOTFOUND;
      RequireArguments(arguments, 3);
      // Templates live in a directory service this platform does not have.
      if (IntArgument(arguments[0]) != kContextUser || !TextArgument(arguments[2]).empty()) {
        throw ComponentError::FromCode(kWhere, E_INVALIDARG);
      }
      ComPtr<IDispatch> key = ObjectArgument(arguments[1]);
      RequiredComponent<CX509PrivateKey>(key.Get(), kWhere);
      m_key = std::move(key);
      return S_OK;
    }
    case kX509Extensions:
      if (!IsCall(flags)) return DISP_E_MEMBERNOTFOUND;
      RequireArguments(arguments, 0);
      m_extensions->AddRef();
      SetObjectResult(result, m_extensions);
      return S_OK;
    default: {
      constexpr std::string_view kWhere = "CX509CertificateRequestPkcs10::Subject";
      if (!IsPut(flags)) return DISP_E_MEMBERNOTFOUND;
      RequireArguments(arguments, 1);
      const ComPtr<IDispatch> name = ObjectArgument(arguments[0]);
      m_subject = RequiredComponent<CX500DistinguishedName>(name.Get(), kWhere).Encoded(kWhere);
      return S_OK;
    }
  }
}

}  // namespace platform::components::internal
