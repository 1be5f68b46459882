// The automation error conversion and its inverse, the nested-call check.
#include "frame/automation_error.h"

#include <new>
#include <string>

#include "frame/errors.h"
#include "platform/base/error_codes.h"
#include "platform/ole/automation.h"
#include "platform/ole/bstr_text.h"
#include "platform/ole/com_ptr.h"
#include "platform/sys/code_pages.h"
#include "platform/sys/system_messages.h"

namespace varnock {
namespace {

// The texts of error information end at their first NUL, so a NUL inside
// one (a path a host passed with one) shows as "\0" and what follows stays.
void SetText(ICreateErrorInfo& info, HRESULT (ICreateErrorInfo::*setter)(LPOLESTR),
             std::string_view text) {
  std::u16string wide;
  for (const char16_t unit : platform::sys::ToWide(text)) {
    if (unit == u'\0') {
      wide += u"\\0";
    } else {
      wide += unit;
    }
  }
  (info.*setter)(wide.data());
}

// Moves a BSTR out of an error-information getter into ANSI text.
std::string TakeText(IErrorInfo& info, HRESULT (IErrorInfo::*getter)(BSTR*)) {
  BSTR text = nullptr;
  if ((info.*getter)(&text) < 0) return {};
  return TakeAnsi(text);
}

}  // namespace

HRESULT ConvertToAutomationError(const std::exception_ptr& error,
                                 const ErrorOrigin& origin) noexcept {
  HRESULT result = E_UNEXPECTED;
  try {
    ComPtr<ICreateErrorInfo> info;
    if (CreateErrorInfo(info.Receive()) < 0 || !info) return result;
    info->SetGUID(origin.interface_id);
    if (!origin.source.empty()) SetText(*info.Get(), &ICreateErrorInfo::SetSource, origin.source);
    if (!origin.help_file.empty()) {
      SetText(*info.Get(), &ICreateErrorInfo::SetHelpFile, origin.help_file);
    }
    try {
      if (error) std::rethrow_exception(error);
    } catch (const Exception& raised) {
      SetText(*info.Get(), &ICreateErrorInfo::SetDescription, raised.Message());
      info->SetHelpContext(static_cast<DWORD>(raised.HelpContext()));
      if (const auto* failed = dynamic_cast<const EOleSysError*>(&raised)) {
        if (failed->ErrorCode() < 0) result = failed->ErrorCode();
      }
    } catch (const std::bad_alloc&) {
      // The memory the failed work held is free again by now.
      result = E_OUTOFMEMORY;
      SetText(*info.Get(), &ICreateErrorInfo::SetDescription,
              platform::sys::SystemMessage(static_cast<DWORD>(E_OUTOFMEMORY)).value_or(""));
    } catch (...) {
      // Not one of the library's errors: there is no description to give.
    }
    if (auto error_info = QueryInterfaceOf<IErrorInfo>(info.Get(), IID_IErrorInfo)) {
      SetErrorInfo(0, error_info.Get());
    }
  } catch (...) {
    // Out of memory while describing the error: the code alone says it.
  }
  return result;
}

void OleCheck(HRESULT result) {
  if (result < 0) throw EOleSysError("", result);
}

void CheckNestedCall(HRESULT result) {
  if (result >= 0) return;
  ComPtr<IErrorInfo> info;
  if (GetErrorInfo(0, info.Receive()) != 0 || !info) throw EOleException("", result, "", "", 0);
  DWORD help_context = 0;
  info->GetHelpContext(&help_context);
  throw EOleException(TakeText(*info.Get(), &IErrorInfo::GetDescription), result,
                      TakeText(*info.Get(), &IErrorInfo::GetSource),
                      TakeText(*info.Get(), &IErrorInfo::GetHelpFile),
                      static_cast<std::int32_t>(help_context));
}

}  // namespace varnock
