// The enrollment itself: the encoded request with its pending record, and
// installation of the certificate issued for it. Registers the enrollment
// components in the class table.
#include <utility>

#include "platform/components/internal/enrollment_objects.h"
#include "platform/crypt/cert_store.h"
#include "platform/crypt/pending_requests.h"
#include "platform/crypt/signed_message.h"
#include "platform/crypt/string_encoding.h"
#include "platform/ole/class_table.h"
#include "platform/sys/code_pages.h"
#include "platform/sys/last_error.h"

namespace platform::components::internal {
namespace {

enum : DISPID { kInitializeFromRequest = 1, kCreateRequest, kInitialize, kInstallResponse };

constexpr MemberName kEnrollmentMembers[] = {{u"InitializeFromRequest", kInitializeFromRequest},
                                             {u"CreateRequest", kCreateRequest},
                                             {u"Initialize", kInitialize},
                                             {u"InstallResponse", kInstallResponse}};

// InstallResponseRestrictionFlags: AllowUntrustedRoot, the one restriction
// served, since no trust is asked of the issuer.
constexpr std::int32_t kAllowUntrustedRoot = 4;

// The certificates of a response: one certificate, or the certificates of
// a PKCS #7 message.
std::vector<crypt::Certificate> ResponseCertificates(std::span<const std::uint8_t> octets,
                                                     std::string_view where) {
  if (auto certificate = crypt::Certificate::FromDer(octets)) return {std::move(*certificate)};
  crypt::SignedMessage message;
  if (!message.Update(octets, true)) throw ComponentError::FromLastError(where);
  auto certificates = message.Certificates();
  if (!certificates) throw ComponentError::FromLastError(where);
  return std::move(*certificates);
}

}  // namespace

CX509Enrollment::CX509Enrollment() : LateBoundObject(kEnrollmentMembers) {}

HRESULT CX509Enrollment::Member(DISPID id, WORD flags, std::span<const VARIANT> arguments,
                                VARIANT* result) {
  if (!IsCall(flags)) return DISP_E_MEMBERNOTFOUND;
  switch (id) {
    case kInitializeFromRequest: {
      RequireArguments(arguments, 1);
      ComPtr<IDispatch> request = ObjectArgument(arguments[0]);
      RequiredComponent<CX509CertificateRequestPkcs10>(request.Get(),
                                                       "CX509Enrollment::InitializeFromRequest");
      m_request = std::move(request);
      return S_OK;
    }
    case kCreateRequest:
      RequireArguments(arguments, 1);
      SetTextResult(result, sys::ToWide(CreateRequest(IntArgument(arguments[0]))));
      return S_OK;
    case kInitialize:
      RequireArguments(arguments, 1);
      if (IntArgument(arguments[0]) != kContextUser) {
        throw ComponentError::FromCode("CX509Enrollment::Initialize", E_INVALIDARG);
      }
      m_initialized = true;
      return S_OK;
    default:
      RequireArguments(arguments, 4);
      InstallResponse(IntArgument(arguments[0]), AnsiArgument(arguments[1]),
                      IntArgument(arguments[2]), AnsiArgument(arguments[3]));
      return S_OK;
  }
}

std::string CX509Enrollment::CreateRequest(std::int32_t encoding) {
  constexpr std::string_view kWhere = "CX509Enrollment::CreateRequest";
  if (encoding != static_cast<std::int32_t>(crypt::CRYPT_STRING_BASE64REQUESTHEADER)) {
    throw ComponentError::FromCode(kWhere, E_INVALIDARG);
  }
  if (!m_request) throw ComponentError::FromCode(kWhere, OLE_E_BLANK);
  const auto& request = *ComponentOf<CX509CertificateRequestPkcs10>(m_request.Get());
  CX509PrivateKey& key = request.PrivateKey(kWhere);
  const bool made_here = !key.Created();
  const crypt::KeyProvInfo info = key.Create(kWhere);
  try {
    const auto der = crypt::SignCertificateRequest(info, request.Subject(), request.Extensions());
    if (!der) throw ComponentError::FromLastError(kWhere);
    auto text = crypt::BinaryToString(*der, crypt::CRYPT_STRING_BASE64REQUESTHEADER);
    if (!text) throw ComponentError::FromLastError(kWhere);
    if (!crypt::AddPendingRequest(crypt::Location::kCurrentUser, info.container, *der)) {
      throw ComponentError::FromLastError(kWhere);
    }
    return std::move(*text);
  } catch (...) {
    // A key whose request never left is of no use to anyone.
    if (made_here) key.Delete();
    throw;
  }
}

void CX509Enrollment::InstallResponse(std::int32_t restrictions, std::string_view response,
                                      std::int32_t encoding, std::string_view password) {
  constexpr std::string_view kWhere = "CX509Enrollment::InstallResponse";
  if (!m_initialized) throw ComponentError::FromCode(kWhere, OLE_E_BLANK);
  // A PFX response would need the password; only certificates are taken.
  if (restrictions != kAllowUntrustedRoot ||
      encoding != static_cast<std::int32_t>(crypt::CRYPT_STRING_BASE64_ANY) || !password.empty()) {
    throw ComponentError::FromCode(kWhere, E_INVALIDARG);
  }
  const auto octets = crypt::StringToBinary(response, crypt::CRYPT_STRING_BASE64_ANY);
  if (!octets) throw ComponentError::FromLastError(kWhere);
  const std::vector<crypt::Certificate> certificates = ResponseCertificates(*octets, kWhere);

  std::optional<std::size_t> installed;
  for (std::size_t i = 0; i < certificates.size() && !installed; ++i) {
    if (crypt::InstallForPendingRequest(crypt::Location::kCurrentUser, certificates[i])) {
      installed = i;
    } else if (GetLastError() != static_cast<DWORD>(CRYPT_E_NOT_FOUND)) {
      throw ComponentError::FromLastError(kWhere);
    }
  }
  if (!installed) {
    throw ComponentError(CRYPT_E_NOT_FOUND,
                         std::string(kWhere) +
                             ": no pending request of the current user holds the public key of "
                             "the certificate; install it in the profile whose request it "
                             "answers 0x80092004");
  }
  // Certificates riding with it are kept as intermediates, never trusted.
  auto intermediates = crypt::CertStore::OpenSystem("CA", crypt::CERT_SYSTEM_STORE_CURRENT_USER);
  if (!intermediates) throw ComponentError::FromLastError(kWhere);
  for (std::size_t i = 0; i < certificates.size(); ++i) {
    if (i != *installed &&
        !intermediates->AddCertificate(certificates[i], crypt::CERT_STORE_ADD_USE_EXISTING)) {
      throw ComponentError::FromLastError(kWhere);
    }
  }
}

namespace {

template <class Component>
void Register(std::string_view prog_id, const CLSID& clsid) {
  platform::ole::RegisterComponentClass(prog_id, clsid, &CreateComponent<Component>);
}

// The platform library registers its components while it loads.
const bool kRegistered = [] {
  Register<CCspInformation>(
      "X509Enrollment.CCspInformation",
      {0xABA7AD4A, 0xBF27, 0x43B5, {0xA0, 0xA4, 0xBA, 0x21, 0xC8, 0x68, 0xB6, 0xE1}});
  Register<CCspInformations>(
      "X509Enrollment.CCspInformations",
      {0xF2028B1E, 0x5252, 0x4B57, {0x87, 0xB9, 0x37, 0xD1, 0xBF, 0x35, 0x35, 0xF8}});
  Register<CX509PrivateKey>(
      "X509Enrollment.CX509PrivateKey",
      {0x5CE99584, 0xCC80, 0x439B, {0x87, 0x44, 0x8C, 0x0F, 0xF8, 0x9E, 0xF4, 0x10}});
  Register<CX509CertificateRequestPkcs10>(
      "X509Enrollment.CX509CertificateRequestPkcs10",
      {0x6A226E4D, 0xBC2E, 0x4DD1, {0xB7, 0x4A, 0xB2, 0xC7, 0x99, 0xEC, 0xEA, 0xD8}});
  Register<CObjectId>(
      "X509Enrollment.CObjectId",
      {0xEEF5CCBD, 0x0E6C, 0x49FA, {0x8A, 0xDC, 0xAF, 0x80, 0x83, 0x69, 0xFD, 0xE7}});
  Register<CObjectIds>(
      "X509Enrollment.CObjectIds",
      {0x7AA27CC3, 0x9822, 0x4D82, {0x93, 0x46, 0xF7, 0x7A, 0xC7, 0xFB, 0x04, 0xCE}});
  Register<CX509ExtensionEnhancedKeyUsage>(
      "X509Enrollment.CX509ExtensionEnhancedKeyUsage",
      {0xBFA27D39, 0x9319, 0x43EF, {0xAE, 0x98, 0x47, 0x6A, 0x16, 0x7D, 0x60, 0xD8}});
  Register<CX500DistinguishedName>(
      "X509Enrollment.CX500DistinguishedName",
      {0x1889E777, 0x2FD6, 0x4073, {0xAC, 0x7A, 0x4A, 0xD8, 0xB6, 0x8C, 0x61, 0x95}});
  Register<CX509Enrollment>(
      "X509Enrollment.CX509Enrollment",
      {0x469DB8A2, 0x07E8, 0x44B8, {0xA7, 0xA7, 0x78, 0x5F, 0x3B, 0xD1, 0xF9, 0x17}});
  return true;
}();

}  // namespace
}  // namespace platform::components::internal
