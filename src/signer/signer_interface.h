// The signer class's dual interface and the identifiers of the interface and
// the class. The table holds IUnknown's three functions, IDispatch's four,
// then one function per member in dispatch-identifier order (a property's get
// before its put). Optional arguments are passed too: early-bound callers give
// every argument, late-bound ones get the type library's defaults.
#pragma once

#include "platform/ole/interfaces.h"

inline constexpr GUID IID_Isigner{
    0x0367C9F3, 0xDE10, 0x453C, {0x8C, 0x2D, 0xA5, 0x86, 0x61, 0xE1, 0x99, 0xBA}};
inline constexpr GUID CLSID_signer{
    0x548DF475, 0xC70D, 0x431F, {0xAA, 0x54, 0xF7, 0x55, 0x29, 0x86, 0xF0, 0x15}};

struct Isigner : IDispatch {
  virtual HRESULT signFile(BSTR AFilePath, BSTR ASigFilePath, BSTR ASigner, VARIANT_BOOL AValidate,
                           BSTR ATSS_URL, BSTR* res) = 0;
  virtual HRESULT getMyCertificates(BSTR aKeyUsageIds, VARIANT_BOOL aNamesOnly, BSTR* res) = 0;
  virtual HRESULT hashFile(BSTR AFileName, BSTR AddInfo, BSTR* res) = 0;
  virtual HRESULT signFileWithPfx(BSTR AFilePath, BSTR ASigFilePath, BSTR APfxFilePath,
                                  BSTR APfxPassword, BSTR* res) = 0;
  virtual HRESULT selectCertificate(BSTR ATitle, BSTR AText, BSTR aKeyUsageIds, BSTR* res) = 0;
  virtual HRESULT getCertsList(BSTR aKeyUsageIds, BSTR* res) = 0;
  virtual HRESULT signURI(BSTR AURI, BSTR ASignURI, BSTR ASigner, VARIANT_BOOL AValidate,
                          BSTR AURIHeaders, BSTR ASignURIHeaders, BSTR ATSS_URL) = 0;
  virtual HRESULT getAllCerts(BSTR aKeyUsageIds, VARIANT_BOOL AMustHaveSecret, BSTR* res) = 0;
  virtual HRESULT putTimeStamp(BSTR ASignFile, BSTR ATSS_URL, VARIANT_BOOL ASecondary,
                               BSTR ADestSignFile, BSTR* res) = 0;
  virtual HRESULT beforeBatchSigning(BSTR ASigner, VARIANT_BOOL AValidate, VARIANT_BOOL AllCerts,
                                     BSTR TTS, BSTR* res) = 0;
  virtual HRESULT afterBatchSigning(BSTR ASigner) = 0;
  virtual HRESULT batchSign(BSTR ASigner, BSTR AFile, BSTR ASigFile, BSTR* res) = 0;
  virtual HRESULT mergeDetachedSign(BSTR AResultFile, BSTR AFile1, BSTR AFile2, BSTR* res) = 0;

 protected:
  ~Isigner() = default;
};
