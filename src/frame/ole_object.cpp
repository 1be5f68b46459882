// Late-bound calls through IDispatch and creation of automation servers.
#include "frame/ole_object.h"

#include <iterator>
#include <string>
#include <vector>

#include "frame/automation_error.h"
#include "frame/bstr_text.h"
#include "frame/errors.h"
#include "platform/base/error_codes.h"
#include "platform/ole/automation.h"
#include "platform/sys/code_pages.h"

namespace varnock {
namespace {

// Takes the texts out of exception information and raises them.
[[noreturn]] void RaiseServerException(EXCEPINFO& info) {
  if (info.pfnDeferredFillIn != nullptr) info.pfnDeferredFillIn(&info);
  std::string description = TakeAnsi(info.bstrDescription);
  std::string source = TakeAnsi(info.bstrSource);
  std::string help_file = TakeAnsi(info.bstrHelpFile);
  throw EOleException(std::move(description), info.scode, std::move(source), std::move(help_file),
                      static_cast<std::int32_t>(info.dwHelpContext));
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

TVariant TOleObject::Call(std::string_view name, std::initializer_list<TVariant> arguments) const {
  return Invoke(name, DISPATCH_METHOD | DISPATCH_PROPERTYGET, arguments, false);
}

TVariant TOleObject::Get(std::string_view name, std::initializer_list<TVariant> arguments) const {
  return Invoke(name, DISPATCH_PROPERTYGET, arguments, false);
}

void TOleObject::Put(std::string_view name, const TVariant& value) const {
  Invoke(name, DISPATCH_PROPERTYPUT, {value}, true);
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

TVariant TOleObject::Invoke(std::string_view name, WORD flags,
                            std::initializer_list<TVariant> arguments, bool named_put) const {
  if (!m_object) throw EOleSysError("", E_POINTER);
  const DISPID id = IdOfName(name);
  // Automation passes the arguments last first; the owners stay the callers'.
  std::vector<VARIANTARG> raw;
  raw.reserve(arguments.size());
  for (auto it = std::rbegin(arguments); it != std::rend(arguments); ++it) raw.push_back(it->Raw());
  DISPID put_id = DISPID_PROPERTYPUT;
  DISPPARAMS params{raw.data(), named_put ? &put_id : nullptr, static_cast<UINT>(raw.size()),
                    named_put ? 1u : 0u};
  TVariant result;
  EXCEPINFO exception{};
  UINT arg_error = 0;
  const HRESULT status =
      m_object->Invoke(id, IID_NULL, LOCALE_USER_DEFAULT, flags, &params,
                       named_put ? nullptr : result.Receive(), &exception, &arg_error);
  if (status == DISP_E_EXCEPTION) RaiseServerException(exception);
  OleCheck(status);
  return result;
}

}  // namespace varnock
