// The six dual interfaces of the Varnock type library and their identifiers.
//
// Each interface's table holds IUnknown's three functions, IDispatch's four,
// then one function per member in dispatch-identifier order (a property's get
// before its put). Optional arguments are passed too: early-bound callers give
// every argument, late-bound ones get the type library's defaults.
#pragma once

#include "platform/ole/interfaces.h"

inline constexpr GUID LIBID_Varnock{
    0x32279087, 0x8E7F, 0x4EFD, {0xBB, 0x9F, 0xE2, 0x45, 0xB8, 0x81, 0x30, 0x38}};

inline constexpr GUID IID_Isigner{
    0x0367C9F3, 0xDE10, 0x453C, {0x8C, 0x2D, 0xA5, 0x86, 0x61, 0xE1, 0x99, 0xBA}};
inline constexpr GUID CLSID_signer{
    0x548DF475, 0xC70D, 0x431F, {0xAA, 0x54, 0xF7, 0x55, 0x29, 0x86, 0xF0, 0x15}};
inline constexpr GUID IID_Ichecker{
    0xBA3D7179, 0x38E7, 0x4554, {0x99, 0xA5, 0xB0, 0xDD, 0x06, 0x2E, 0xFF, 0xB6}};
inline constexpr GUID CLSID_checker{
    0xD0F68147, 0xA7E0, 0x4524, {0xAA, 0xB5, 0x85, 0xBC, 0x8F, 0xD6, 0x5B, 0xB7}};
inline constexpr GUID IID_Izipfile{
    0x793F1A0E, 0x3518, 0x46D1, {0xAA, 0x70, 0x39, 0x57, 0xE4, 0x0A, 0x78, 0x5D}};
inline constexpr GUID CLSID_zipfile{
    0x008ED996, 0x86AC, 0x4FF0, {0x99, 0x70, 0x59, 0xF8, 0x94, 0x91, 0x59, 0xA0}};
inline constexpr GUID IID_Ihelper{
    0xF32C6519, 0xC0C7, 0x444C, {0xBB, 0x3B, 0x32, 0x43, 0xBA, 0x5B, 0x61, 0x63}};
inline constexpr GUID CLSID_helper{
    0xE21005F9, 0x8414, 0x4139, {0xBB, 0x1F, 0x2F, 0xC7, 0x9D, 0xCB, 0x79, 0xAA}};
inline constexpr GUID IID_ICryptor{
    0xCF4E3565, 0x3595, 0x4F7C, {0xB1, 0x20, 0x44, 0xE1, 0x64, 0xE6, 0x23, 0xAA}};
inline constexpr GUID CLSID_cryptor{
    0x530C5836, 0xF747, 0x447E, {0x82, 0x8D, 0xCC, 0x8C, 0x50, 0xDA, 0xAE, 0x0C}};
inline constexpr GUID IID_IEnroll{
    0x687243EE, 0x7C0B, 0x4C7E, {0xB4, 0xCB, 0xE3, 0xDF, 0xF2, 0xD9, 0x90, 0x86}};
inline constexpr GUID CLSID_enroll{
    0x309A70C0, 0x90B9, 0x4C33, {0xBA, 0xAE, 0xB9, 0x14, 0xF7, 0x64, 0x79, 0xC2}};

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

struct Ichecker : IDispatch {
  virtual HRESULT testSign(BSTR AFilePath, BSTR ASigFilePath, BSTR aKeyUsageIds,
                           VARIANT_BOOL ATestRevocations, VARIANT_BOOL ATestRoot, BSTR* res) = 0;
  virtual HRESULT extractSignerName(BSTR ASigFilePath, VARIANT_BOOL ANameOnly, INT ACertIndex,
                                    BSTR* res) = 0;
  virtual HRESULT get_tslFilePath(BSTR* Value) = 0;
  virtual HRESULT put_tslFilePath(BSTR Value) = 0;
  virtual HRESULT get_crossCertsFilePath(BSTR* Value) = 0;
  virtual HRESULT put_crossCertsFilePath(BSTR Value) = 0;
  virtual HRESULT extractSignerUID(BSTR ASigFilePath, INT ACertIndex, BSTR* res) = 0;

 protected:
  ~Ichecker() = default;
};

struct Izipfile : IDispatch {
  virtual HRESULT extract(BSTR AZipFilePath, BSTR AFilesMask, BSTR ADestDir, BSTR* res) = 0;
  virtual HRESULT compress(BSTR ASrcDir, BSTR AFileMask, BSTR AZipFilePath, BSTR* res) = 0;

 protected:
  ~Izipfile() = default;
};

struct Ihelper : IDispatch {
  virtual HRESULT tempFolder(BSTR ASubFolder, BSTR* res) = 0;
  virtual HRESULT createDirTree(BSTR ADirPath, BSTR* res) = 0;
  virtual HRESULT removeDirTree(BSTR ADirPath, BSTR* res) = 0;
  virtual HRESULT copyFiles(BSTR ASrcFileMask, BSTR ADestPath, VARIANT_BOOL ADestIsDir,
                            BSTR* res) = 0;
  virtual HRESULT copyDirs(BSTR ASrcDirsMask, BSTR ADestDir, BSTR* res) = 0;
  virtual HRESULT regGetValue(BSTR AKey, BSTR AName, BSTR ADefault, BSTR* res) = 0;
  virtual HRESULT regSetValue(BSTR AKey, BSTR AName, BSTR AValue) = 0;
  virtual HRESULT packCertsInStorage(BSTR AStorageFileName, BSTR AFileMask) = 0;
  virtual HRESULT getString(BSTR APath, BSTR* res) = 0;
  virtual HRESULT putString(BSTR AString, BSTR APath) = 0;
  virtual HRESULT fileExists(BSTR APath, VARIANT_BOOL* res) = 0;
  virtual HRESULT copyURI(BSTR ASrc, BSTR ADest) = 0;

 protected:
  ~Ihelper() = default;
};

struct ICryptor : IDispatch {
  virtual HRESULT crypt(BSTR ASrcFile, BSTR ACryptedFile, BSTR ACertIds, BSTR* res) = 0;
  virtual HRESULT decrypt(BSTR ACryptedFile, BSTR ADestFile, BSTR ACertId, BSTR* res) = 0;
  virtual HRESULT selectCertificate(BSTR ATitle, BSTR AText, BSTR* res) = 0;
  virtual HRESULT exportCertificate(BSTR AUID, VARIANT_BOOL base64, BSTR AFileName, BSTR* res) = 0;

 protected:
  ~ICryptor() = default;
};

struct IEnroll : IDispatch {
  virtual HRESULT createCSR(BSTR ASubject, INT ALength, BSTR* res) = 0;
  virtual HRESULT installCert(BSTR APem, BSTR* res) = 0;

 protected:
  ~IEnroll() = default;
};
