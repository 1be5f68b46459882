// OwnedExceptionInfo: the exception information a late-bound call fills when
// it fails with DISP_E_EXCEPTION, whose texts it frees.
//
//   OwnedExceptionInfo exception;
//   const HRESULT status = object->Invoke(..., exception.Receive(), ...);
//   if (status == DISP_E_EXCEPTION) Report(AnsiFromBstr(exception.Filled().bstrDescription));
//
// Not copyable; header-only, so hosts and the product share it.
#pragma once

#include "platform/ole/automation.h"

class OwnedExceptionInfo {
 public:
  OwnedExceptionInfo() = default;
  OwnedExceptionInfo(const OwnedExceptionInfo&) = delete;
  OwnedExceptionInfo& operator=(const OwnedExceptionInfo&) = delete;
  ~OwnedExceptionInfo() { Free(); }

  // Frees what it holds and gives the out argument of the call that fills it.
  EXCEPINFO* Receive() {
    Free();
    m_info = EXCEPINFO{};
    return &m_info;
  }
  // The information, its deferred part filled in first when the callee left
  // one.
  const EXCEPINFO& Filled() {
    if (m_info.pfnDeferredFillIn != nullptr) {
      m_info.pfnDeferredFillIn(&m_info);
      m_info.pfnDeferredFillIn = nullptr;
    }
    return m_info;
  }

 private:
  void Free() {
    SysFreeString(m_info.bstrSource);
    SysFreeString(m_info.bstrDescription);
    SysFreeString(m_info.bstrHelpFile);
  }

  EXCEPINFO m_info{};
};
