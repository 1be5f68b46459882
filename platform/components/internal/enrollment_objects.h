// The certificate enrollment components, for one another: the objects a
// caller hands from one to the next are found again through ComponentOf.
#pragma once

#include <optional>
#include <span>
#include <string>
#include <vector>

#include "platform/components/late_bound_object.h"
#include "platform/crypt/certificate_request.h"
#include "platform/crypt/key_container.h"

namespace platform::components::internal {

// The one context the components serve: the current user's (ContextUser).
inline constexpr std::int32_t kContextUser = 1;

// Whether a call is the property put, or the method call (or get), of a
// member; anything else the member answers with DISP_E_MEMBERNOTFOUND.
inline bool IsPut(WORD flags) {
  return (flags & (DISPATCH_PROPERTYPUT | DISPATCH_PROPERTYPUTREF)) != 0;
}
inline bool IsCall(WORD flags) {
  return !IsPut(flags) && (flags & (DISPATCH_METHOD | DISPATCH_PROPERTYGET)) != 0;
}

// A text argument in the ANSI code page.
std::string AnsiArgument(const VARIANT& value);

// The component of `object` that a member needs, or E_INVALIDARG raised as
// the failure of `where` when it is another kind of object.
template <class Component>
Component& RequiredComponent(IDispatch* object, std::string_view where) {
  Component* component = ComponentOf<Component>(object);
  if (component == nullptr) throw ComponentError::FromCode(where, E_INVALIDARG);
  return *component;
}

class CCspInformation final : public LateBoundObject {
 public:
  CCspInformation();
  // The provider's name; OLE_E_BLANK raised for `where` before
  // InitializeFromName.
  const std::string& Name(std::string_view where) const;

 private:
  HRESULT Member(DISPID id, WORD flags, std::span<const VARIANT> arguments,
                 VARIANT* result) override;
  std::optional<std::string> m_name;
};

class CCspInformations final : public LateBoundObject {
 public:
  CCspInformations();
  const std::vector<std::string>& Names() const { return m_names; }

 private:
  HRESULT Member(DISPID id, WORD flags, std::span<const VARIANT> arguments,
                 VARIANT* result) override;
  std::vector<std::string> m_names;
};

// The key pair is made by Create, when the request is encoded, in a new
// container of the current user.
class CX509PrivateKey final : public LateBoundObject {
 public:
  CX509PrivateKey();
  // Generates the key pair once; raises for `where` what the provider refuses.
  const crypt::KeyProvInfo& Create(std::string_view where);
  bool Created() const { return m_created.has_value(); }
  // Removes the container Create made, after a later step failed.
  void Delete();

 private:
  HRESULT Member(DISPID id, WORD flags, std::span<const VARIANT> arguments,
                 VARIANT* result) override;
  std::int32_t m_length = 1024;
  std::int32_t m_export_policy = 0;
  std::vector<std::string> m_providers;
  std::optional<crypt::KeyProvInfo> m_created;
};

class CObjectId final : public LateBoundObject {
 public:
  CObjectId();
  const std::string& Value(std::string_view where) const;

 private:
  HRESULT Member(DISPID id, WORD flags, std::span<const VARIANT> arguments,
                 VARIANT* result) override;
  std::optional<std::string> m_value;
};

class CObjectIds final : public LateBoundObject {
 public:
  CObjectIds();
  const std::vector<std::string>& Values() const { return m_values; }

 private:
  HRESULT Member(DISPID id, WORD flags, std::span<const VARIANT> arguments,
                 VARIANT* result) override;
  std::vector<std::string> m_values;
};

class CX509ExtensionEnhancedKeyUsage final : public LateBoundObject {
 public:
  CX509ExtensionEnhancedKeyUsage();
  const crypt::CertExtension& Extension(std::string_view where) const;

 private:
  HRESULT Member(DISPID id, WORD flags, std::span<const VARIANT> arguments,
                 VARIANT* result) override;
  std::optional<crypt::CertExtension> m_extension;
};

// A request's extension list, reached through its X509Extensions property.
class CX509Extensions final : public LateBoundObject {
 public:
  CX509Extensions();
  const std::vector<crypt::CertExtension>& Extensions() const { return m_extensions; }

 private:
  HRESULT Member(DISPID id, WORD flags, std::span<const VARIANT> arguments,
                 VARIANT* result) override;
  std::vector<crypt::CertExtension> m_extensions;
};

class CX500DistinguishedName final : public LateBoundObject {
 public:
  CX500DistinguishedName();
  const crypt::Bytes& Encoded(std::string_view where) const;

 private:
  HRESULT Member(DISPID id, WORD flags, std::span<const VARIANT> arguments,
                 VARIANT* result) override;
  std::optional<crypt::Bytes> m_encoded;
};

class CX509CertificateRequestPkcs10 final : public LateBoundObject {
 public:
  CX509CertificateRequestPkcs10();
  ~CX509CertificateRequestPkcs10() override;
  // The private key given to InitializeFromPrivateKey; OLE_E_BLANK raised
  // for `where` before it.
  CX509PrivateKey& PrivateKey(std::string_view where) const;
  const crypt::Bytes& Subject() const { return m_subject; }
  const std::vector<crypt::CertExtension>& Extensions() const;

 private:
  HRESULT Member(DISPID id, WORD flags, std::span<const VARIANT> arguments,
                 VARIANT* result) override;
  ComPtr<IDispatch> m_key;
  CX509Extensions* m_extensions;       // one reference held
  crypt::Bytes m_subject{0x30, 0x00};  // the empty name until one is set
};

class CX509Enrollment final : public LateBoundObject {
 public:
  CX509Enrollment();

 private:
  HRESULT Member(DISPID id, WORD flags, std::span<const VARIANT> arguments,
                 VARIANT* result) override;
  std::string CreateRequest(std::int32_t encoding);
  void InstallResponse(std::int32_t restrictions, std::string_view response, std::int32_t encoding,
                       std::string_view password);

  ComPtr<IDispatch> m_request;
  bool m_initialized = false;
};

}  // namespace platform::components::internal
