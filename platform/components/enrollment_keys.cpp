// The key side of enrollment: provider information, provider lists and the
// private key, made in a new container of the current user.
#include "platform/components/internal/enrollment_objects.h"
#include "platform/crypt/key_generation.h"
#include "platform/sys/code_pages.h"

namespace platform::components::internal {
namespace {

enum : DISPID { kLength = 1, kKeySpec, kExportPolicy, kCspInformations };

constexpr MemberName kCspInformationMembers[] = {{u"InitializeFromName", 1}};
constexpr MemberName kCspInformationsMembers[] = {{u"Add", 1}};
constexpr MemberName kPrivateKeyMembers[] = {{u"Length", kLength},
                                             {u"KeySpec", kKeySpec},
                                             {u"ExportPolicy", kExportPolicy},
                                             {u"CspInformations", kCspInformations}};

// The one provider whose keys the enrollment makes.
bool IsEnrollmentProvider(std::string_view name) {
  return name == crypt::MS_ENHANCED_PROV;
}

}  // namespace

std::string AnsiArgument(const VARIANT& value) {
  return sys::FromWide(TextArgument(value));
}

CCspInformation::CCspInformation() : LateBoundObject(kCspInformationMembers) {}

const std::string& CCspInformation::Name(std::string_view where) const {
  if (!m_name) throw ComponentError::FromCode(where, OLE_E_BLANK);
  return *m_name;
}

HRESULT CCspInformation::Member(DISPID, WORD flags, std::span<const VARIANT> arguments, VARIANT*) {
  if (!IsCall(flags)) return DISP_E_MEMBERNOTFOUND;
  RequireArguments(arguments, 1);
  std::string name = AnsiArgument(arguments[0]);
  if (!IsEnrollmentProvider(name)) {
    throw ComponentError(NTE_PROV_TYPE_NOT_DEF,
                         "CCspInformation::InitializeFromName: the provider \"" + name +
                             "\" is not installed; keys are made by \"" +
                             std::string(crypt::MS_ENHANCED_PROV) + "\" 0x80090017");
  }
  m_name = std::move(name);
  return S_OK;
}

CCspInformations::CCspInformations() : LateBoundObject(kCspInformationsMembers) {}

HRESULT CCspInformations::Member(DISPID, WORD flags, std::span<const VARIANT> arguments, VARIANT*) {
  constexpr std::string_view kWhere = "CCspInformations::Add";
  if (!IsCall(flags)) return DISP_E_MEMBERNOTFOUND;
  RequireArguments(arguments, 1);
  const ComPtr<IDispatch> information = ObjectArgument(arguments[0]);
  m_names.push_back(RequiredComponent<CCspInformation>(information.Get(), kWhere).Name(kWhere));
  return S_OK;
}

CX509PrivateKey::CX509PrivateKey() : LateBoundObject(kPrivateKeyMembers) {}

HRESULT CX509PrivateKey::Member(DISPID id, WORD flags, std::span<const VARIANT> arguments,
                                VARIANT*) {
  if (!IsPut(flags)) return DISP_E_MEMBERNOTFOUND;
  RequireArguments(arguments, 1);
  switch (id) {
    case kLength: {
      // Refused here, so that nothing is asked or made for a length the
      // provider cannot give.
      const std::int32_t length = IntArgument(arguments[0]);
      if (!crypt::IsRsaKeyLengthSupported(length)) {
        throw ComponentError(E_INVALIDARG,
                             "CX509PrivateKey::Length: " + std::to_string(length) +
                                 " bits is no RSA key length of the provider; give a multiple "
                                 "of 8 from 512 to 16384 0x80070057");
      }
      m_length = length;
      return S_OK;
    }
    case kKeySpec:
      if (IntArgument(arguments[0]) != static_cast<std::int32_t>(crypt::AT_KEYEXCHANGE)) {
        throw ComponentError::FromCode("CX509PrivateKey::KeySpec", E_INVALIDARG);
      }
      return S_OK;
    case kExportPolicy: {
      const std::int32_t policy = IntArgument(arguments[0]);
      if (policy != crypt::ALLOW_EXPORT_NONE && policy != crypt::ALLOW_EXPORT_FLAG) {
        throw ComponentError::FromCode("CX509PrivateKey::ExportPolicy", E_INVALIDARG);
      }
      m_export_policy = policy;
      return S_OK;
    }
    default: {
      constexpr std::string_view kWhere = "CX509PrivateKey::CspInformations";
      const ComPtr<IDispatch> list = ObjectArgument(arguments[0]);
      m_providers = RequiredComponent<CCspInformations>(list.Get(), kWhere).Names();
      return S_OK;
    }
  }
}

const crypt::KeyProvInfo& CX509PrivateKey::Create(std::string_view where) {
  if (m_created) return *m_created;
  if (m_providers.empty()) throw ComponentError::FromCode(where, OLE_E_BLANK);
  auto created = crypt::GenerateRsaKeyContainer(crypt::Location::kCurrentUser, m_length,
                                                static_cast<DWORD>(m_export_policy));
  if (!created) throw ComponentError::FromLastError(where);
  m_created = std::move(*created);
  return *m_created;
}

void CX509PrivateKey::Delete() {
  if (!m_created) return;
  crypt::DeleteKeyContainer(crypt::Location::kCurrentUser, m_created->container);
  m_created.reset();
}

}  // namespace platform::components::internal
