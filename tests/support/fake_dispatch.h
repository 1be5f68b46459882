// A test's automation object: IUnknown and IDispatch with a reference count
// the test can read, no type information, and no names or members unless the
// test overrides GetIDsOfNames and Invoke.
//
//   class Answering final : public varnock::testing::FakeDispatch {
//     HRESULT Invoke(DISPID, REFIID, LCID, WORD, DISPPARAMS*, VARIANT* result,
//                    EXCEPINFO*, UINT*) override { ... }
//   };
#pragma once

#include <atomic>

#include "platform/base/error_codes.h"
#include "platform/ole/interfaces.h"

namespace varnock::testing {

class FakeDispatch : public IDispatch {
 public:
  HRESULT QueryInterface(REFIID iid, void** object) override {
    if (iid == IID_IUnknown || iid == IID_IDispatch) {
      *object = static_cast<IDispatch*>(this);
      AddRef();
      return S_OK;
    }
    *object = nullptr;
    return E_NOINTERFACE;
  }
  // The object lives on the test's stack: the count only shows what others hold.
  ULONG AddRef() override { return ++references; }
  ULONG Release() override { return --references; }
  HRESULT GetTypeInfoCount(UINT* count) override {
    *count = 0;
    return S_OK;
  }
  HRESULT GetTypeInfo(UINT, LCID, ITypeInfo**) override { return E_NOTIMPL; }
  HRESULT GetIDsOfNames(REFIID, LPOLESTR*, UINT, LCID, DISPID*) override {
    return DISP_E_UNKNOWNNAME;
  }
  HRESULT Invoke(DISPID, REFIID, LCID, WORD, DISPPARAMS*, VARIANT*, EXCEPINFO*, UINT*) override {
    return DISP_E_MEMBERNOTFOUND;
  }

  std::atomic<ULONG> references{1};

 protected:
  ~FakeDispatch() = default;
};

}  // namespace varnock::testing
