// createCSR and installCert over the enrollment components, in the order
// the components expect their calls.
#include "enroll/enrollment.h"

#include <new>

#include "frame/errors.h"
#include "frame/ole_object.h"
#include "platform/base/error_codes.h"
#include "platform/base/hex_code.h"
#include "platform/sys/ui.h"

namespace varnock {
namespace {

constexpr std::string_view kProviderName = "Microsoft Enhanced Cryptographic Provider v1.0";
constexpr std::string_view kClientAuthentication = "1.3.6.1.5.5.7.3.2";
constexpr std::int32_t kKeyExchange = 1;         // XCN_AT_KEYEXCHANGE
constexpr std::int32_t kAllowExport = 1;         // XCN_NCRYPT_ALLOW_EXPORT_FLAG
constexpr std::int32_t kAllowExportNone = 0;     // XCN_NCRYPT_ALLOW_EXPORT_NONE
constexpr std::int32_t kContextUser = 1;         // ContextUser
constexpr std::int32_t kNameAsWritten = 0;       // XCN_CERT_NAME_STR_NONE
constexpr std::int32_t kRequestWithHeader = 3;   // XCN_CRYPT_STRING_BASE64REQUESTHEADER
constexpr std::int32_t kAllowUntrustedRoot = 4;  // AllowUntrustedRoot
constexpr std::int32_t kBase64Any = 6;           // XCN_CRYPT_STRING_BASE64_ANY

constexpr std::string_view kExportCaption = "Запрос безопасности";
constexpr std::string_view kExportQuestion =
    "Был создан новый секретный ключ.\r\n"
    "Разрешить его экспорт для использования на других компьютерах?\r\n"
    "Следует ответить ДА, если в дальнейшем планируется установка\r\n"
    "выпускаемого сертификата на других компьютерах.";

// A component as the argument of a call of another.
OwnedVariant Argument(const TOleObject& component) {
  return OwnedVariant(ComPtr<IDispatch>::Share(component.Object()));
}

std::string WithoutMessage(HRESULT code) {
  return "Операция прервана ошибкой без описания, код " +
         platform::base::HexCode(static_cast<std::uint32_t>(code)) + ".";
}

}  // namespace

std::string CreateCertificateRequest(std::string_view ASubject, std::int32_t ALength) {
  const TOleObject provider(CreateOleObject("X509Enrollment.CCspInformation"));
  const TOleObject providers(CreateOleObject("X509Enrollment.CCspInformations"));
  const TOleObject key(CreateOleObject("X509Enrollment.CX509PrivateKey"));
  const TOleObject request(CreateOleObject("X509Enrollment.CX509CertificateRequestPkcs10"));
  const TOleObject purpose(CreateOleObject("X509Enrollment.CObjectId"));
  const TOleObject purposes(CreateOleObject("X509Enrollment.CObjectIds"));
  const TOleObject usage(CreateOleObject("X509Enrollment.CX509ExtensionEnhancedKeyUsage"));
  const TOleObject subject(CreateOleObject("X509Enrollment.CX500DistinguishedName"));
  const TOleObject enrollment(CreateOleObject("X509Enrollment.CX509Enrollment"));

  provider.Call("InitializeFromName", {kProviderName});
  providers.Call("Add", {Argument(provider)});

  key.Put("Length", ALength);
  key.Put("KeySpec", kKeyExchange);
  const int answer = platform::sys::MessageBox(
      kExportQuestion, kExportCaption,
      platform::sys::MB_YESNO | platform::sys::MB_ICONQUESTION | platform::sys::MB_DEFBUTTON2);
  key.Put("ExportPolicy", answer == platform::sys::IDYES ? kAllowExport : kAllowExportNone);
  key.Put("CspInformations", Argument(providers));

  request.Call("InitializeFromPrivateKey", {kContextUser, Argument(key), ""});

  purpose.Call("InitializeFromValue", {kClientAuthentication});
  purposes.Call("Add", {Argument(purpose)});
  usage.Call("InitializeEncode", {Argument(purposes)});
  const TOleObject extensions(VariantObject(request.Get("X509Extensions").Get()));
  extensions.Call("Add", {Argument(usage)});

  subject.Call("Encode", {ASubject, kNameAsWritten});
  request.Put("Subject", Argument(subject));

  enrollment.Call("InitializeFromRequest", {Argument(request)});
  return VariantText(enrollment.Call("CreateRequest", {kRequestWithHeader}).Get());
}

std::string InstallIssuedCertificate(std::string_view APem) {
  const TOleObject enrollment(CreateOleObject("X509Enrollment.CX509Enrollment"));
  enrollment.Call("Initialize", {kContextUser});
  enrollment.Call("InstallResponse", {kAllowUntrustedRoot, APem, kBase64Any, ""});
  return {};
}

std::string AnswerEveryFailure(const std::function<std::string()>& work) {
  try {
    return work();
  } catch (const EOleSysError& error) {
    return error.Message().empty() ? WithoutMessage(error.ErrorCode()) : error.Message();
  } catch (const Exception& error) {
    return error.Message().empty() ? WithoutMessage(E_UNEXPECTED) : error.Message();
  } catch (const std::bad_alloc&) {
    return WithoutMessage(E_OUTOFMEMORY);
  } catch (...) {
    return WithoutMessage(E_UNEXPECTED);
  }
}

}  // namespace varnock
