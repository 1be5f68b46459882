// Late-bound calls through IDispatch and creation of automation servers.
#include "frame/ole_object.h"

#include <iterator>
#include <string>
#include <vector>

#include "frame/automation_error.h"
#include "frame/errors.h"
#include "platform/base/error_codes.h"
#include "platform/ole/automation.h"
#include "platform/ole/bstr_text.h"
#include "platform/ole/owned_exception_info.h"
#include "platform/ole/owned_variant.h"
#include "platform/sys/code_pages.h"

namespace varnock {
namespace {

// Raises the exception information's texts and codes.
[[noreturn]] void RaiseServerException(const EXCEPINFO& info) {
  throw EOleException(AnsiFromBstr(info.bstrDescription), info.scode, AnsiFromBstr(info.bstrSource),
                      AnsiFromBstr(info.bstrHelpFile),
                      static_cast<std::int32_t>(info.dwHelpContext));
}

// The callers' values as the VARIANTs they own.
std::vector<VARIANT> RawValues(std::initializer_list<OwnedVariant> values) {
  std::vector<VARIANT> raw;
  raw.reserve(values.size());
  for (const OwnedVariant& value : values) raw.push_back(value.Get());
  return raw;
}

}  // namespace

ComPtr<IDispatch> CreateOleObject(std::string_view prog_id) {
  const std::u16string wide = platform::sys::ToWide(prog_id);
  CLSID class_id{};
  OleCheck(CLSIDFromProgID(wide.c_str(), &class_id));
  void* object = nullptr;
  OleCheck(CoCreateInstance(class_id, nullptr, CLSCTX_INPROC_SERVER | CLSCTX_LOCAL_SERVER,
                            IID_IDispatch, &object));
  return ComPtr<IDispatch>::Adopt(static_cast<IDispatch*>(object));
}

ComPtr<IUnknown> CreateComObject(const CLSID& class_id) {
  void* object = nullptr;
  OleCheck(CoCreateInstance(class_id, nullptr, CLSCTX_INPROC_SERVER | CLSCTX_LOCAL_SERVER,
                            IID_IUnknown, &object));
  return ComPtr<IUnknown>::Adopt(static_cast<IUnknown*>(object));
}

OwnedVariant TOleObject::Call(std::string_view name,
                              std::initializer_list<OwnedVariant> arguments) const {
  return Invoke(name, DISPATCH_METHOD | DISPATCH_PROPERTYGET, RawValues(arguments), false);
}

OwnedVariant TOleObject::Get(std::string_view name,
                             std::initializer_list<OwnedVariant> arguments) const {
  return Invoke(name, DISPATCH_PROPERTYGET, RawValues(arguments), false);
}

void TOleObject::Put(std::string_view name, const OwnedVariant& value) const {
  Invoke(name, DISPATCH_PROPERTYPUT, std::span(&value.Get(), 1), true);
}

DISPID TOleObject::IdOfName(std::string_view name) const {
  std::u16string wide = platform::sys::ToWide(name);
  LPOLESTR names[] = {wide.data()};
  DISPID id = DISPID_UNKNOWN;
  const HRESULT result = m_object->GetIDsOfNames(IID_NULL, names, 1, LOCALE_USER_DEFAULT, &id);
  if (result == DISP_E_UNKNOWNNAME) {
    throw EOleError("Method '" + std::string(name) + "' not supported by automation object");
  }
  OleCheck(result);
  return id;
}

OwnedVariant TOleObject::Invoke(std::string_view name, WORD flags,
                                std::span<const VARIANT> arguments, bool named_put) const {
  if (!m_object) throw EOleSysError("", E_POINTER);
  const DISPID id = IdOfName(name);
  // Automation passes the arguments last first; the owners stay the callers'.
  std::vector<VARIANTARG> raw;
  raw.reserve(arguments.size());
  for (auto it = arguments.rbegin(); it != arguments.rend(); ++it) raw.push_back(*it);
  DISPID put_id = DISPID_PROPERTYPUT;
  DISPPARAMS params{raw.data(), named_put ? &put_id : nullptr, static_cast<UINT>(raw.size()),
                    named_put ? 1u : 0u};
  OwnedVariant result;
  OwnedExceptionInfo exception;
  UINT arg_error = 0;
  const HRESULT status =
      m_object->Invoke(id, IID_NULL, LOCALE_USER_DEFAULT, flags, &params,
                       named_put ? nullptr : result.Receive(), exception.Receive(), &arg_error);
  if (status == DISP_E_EXCEPTION) RaiseServerException(exception.Filled());
  OleCheck(status);
  return result;
}

}  // namespace varnock
