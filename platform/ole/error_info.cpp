// Error information: the object that CreateErrorInfo makes (ICreateErrorInfo
// to fill it, IErrorInfo to read it) and the per-thread slot of SetErrorInfo
// and GetErrorInfo.
#include <atomic>
#include <new>

#include "platform/base/error_codes.h"
#include "platform/ole/automation.h"
#include "platform/ole/owned_bstr.h"

namespace {

// Replaces `field` with a copy of `text`; a null text is the empty one.
HRESULT AssignCopy(OwnedBstr& field, LPCOLESTR text) {
  BSTR copy = SysAllocString(text);
  if (text != nullptr && copy == nullptr) return E_OUTOFMEMORY;
  field = OwnedBstr(copy);
  return S_OK;
}

// A new copy of `field` for the caller, who frees it.
HRESULT CopyOut(const OwnedBstr& field, BSTR* out) {
  if (out == nullptr) return E_INVALIDARG;
  *out = SysAllocStringLen(field.Get(), SysStringLen(field.Get()));
  return *out == nullptr ? E_OUTOFMEMORY : S_OK;
}

class ErrorInfo final : public ICreateErrorInfo, public IErrorInfo {
 public:
  HRESULT QueryInterface(REFIID iid, void** object) override {
    if (object == nullptr) return E_POINTER;
    if (iid == IID_IUnknown || iid == IID_ICreateErrorInfo) {
      *object = static_cast<ICreateErrorInfo*>(this);
    } else if (iid == IID_IErrorInfo) {
      *object = static_cast<IErrorInfo*>(this);
    } else {
      *object = nullptr;
      return E_NOINTERFACE;
    }
    AddRef();
    return S_OK;
  }
  ULONG AddRef() override { return ++m_references; }
  ULONG Release() override {
    const ULONG remaining = --m_references;
    if (remaining == 0) delete this;
    return remaining;
  }

  HRESULT SetGUID(REFGUID guid) override {
    m_guid = guid;
    return S_OK;
  }
  HRESULT SetSource(LPOLESTR source) override { return AssignCopy(m_source, source); }
  HRESULT SetDescription(LPOLESTR description) override {
    return AssignCopy(m_description, description);
  }
  HRESULT SetHelpFile(LPOLESTR help_file) override { return AssignCopy(m_help_file, help_file); }
  HRESULT SetHelpContext(DWORD help_context) override {
    m_help_context = help_context;
    return S_OK;
  }

  HRESULT GetGUID(GUID* guid) override {
    if (guid == nullptr) return E_INVALIDARG;
    *guid = m_guid;
    return S_OK;
  }
  HRESULT GetSource(BSTR* source) override { return CopyOut(m_source, source); }
  HRESULT GetDescription(BSTR* description) override { return CopyOut(m_description, description); }
  HRESULT GetHelpFile(BSTR* help_file) override { return CopyOut(m_help_file, help_file); }
  HRESULT GetHelpContext(DWORD* help_context) override {
    if (help_context == nullptr) return E_INVALIDARG;
    *help_context = m_help_context;
    return S_OK;
  }

 private:
  ~ErrorInfo() = default;

  std::atomic<ULONG> m_references{1};
  GUID m_guid{};
  OwnedBstr m_source;
  OwnedBstr m_description;
  OwnedBstr m_help_file;
  DWORD m_help_context = 0;
};

// The thread's error information; the reference it holds is released when
// the thread ends.
class ThreadErrorSlot {
 public:
  ThreadErrorSlot() = default;
  ~ThreadErrorSlot() { Replace(nullptr); }
  ThreadErrorSlot(const ThreadErrorSlot&) = delete;
  ThreadErrorSlot& operator=(const ThreadErrorSlot&) = delete;

  void Replace(IErrorInfo* info) {
    if (info != nullptr) info->AddRef();
    IErrorInfo* previous = m_info;
    m_info = info;
    if (previous != nullptr) previous->Release();
  }
  // Hands the held reference to the caller and empties the slot.
  IErrorInfo* Take() {
    IErrorInfo* info = m_info;
    m_info = nullptr;
    return info;
  }

 private:
  IErrorInfo* m_info = nullptr;
};

thread_local ThreadErrorSlot t_error_slot;

}  // namespace

extern "C" HRESULT CreateErrorInfo(ICreateErrorInfo** info) {
  if (info == nullptr) return E_INVALIDARG;
  *info = new (std::nothrow) ErrorInfo;
  return *info == nullptr ? E_OUTOFMEMORY : S_OK;
}

extern "C" HRESULT SetErrorInfo(ULONG reserved, IErrorInfo* info) {
  if (reserved != 0) return E_INVALIDARG;
  t_error_slot.Replace(info);
  return S_OK;
}

extern "C" HRESULT GetErrorInfo(ULONG reserved, IErrorInfo** info) {
  if (reserved != 0 || info == nullptr) return E_INVALIDARG;
  *info = t_error_slot.Take();
  return *info == nullptr ? S_FALSE : S_OK;
}
