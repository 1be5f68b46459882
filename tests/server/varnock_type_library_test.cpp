// The Varnock type library as libvarnock.so exports it: read back through
// LoadTypeLib and held against the C++ declarations of the dual interfaces,
// slot by slot, and against the catalogue's names, defaults and texts.
#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <type_traits>
#include <vector>

#include "checker/checker_interface.h"
#include "cryptor/cryptor_interface.h"
#include "enroll/enroll_interface.h"
#include "helper/helper_interface.h"
#include "platform/base/error_codes.h"
#include "platform/ole/automation.h"
#include "server/library_identifier.h"
#include "signer/signer_interface.h"
#include "tests/ole/interface_values.h"
#include "zip/zipfile_interface.h"

namespace {

using varnock::testing::Take;

std::string Narrow(const std::u16string& text) {
  return {text.begin(), text.end()};
}

// What a C++ member function declares: its slot, its argument types and its
// result (the trailing pointer), as automation types.
struct Signature {
  std::size_t slot;
  std::vector<VARTYPE> parameters;
  VARTYPE result = VT_EMPTY;
};

template <typename T>
constexpr VARTYPE AutomationType() {
  if constexpr (std::is_same_v<T, BSTR>) {
    return VT_BSTR;
  } else if constexpr (std::is_pointer_v<T>) {
    return VT_BYREF | AutomationType<std::remove_pointer_t<T>>();
  } else if constexpr (std::is_same_v<T, VARIANT_BOOL>) {
    return VT_BOOL;
  } else {
    static_assert(std::is_same_v<T, INT>);
    return VT_I4;
  }
}

// A pointer to a virtual member function holds one plus the byte offset of
// its slot (the Itanium C++ ABI, which lays out these tables).
template <typename F>
std::size_t SlotOf(F function) {
  static_assert(sizeof(F) == 2 * sizeof(std::uintptr_t));
  std::uintptr_t words[2];
  std::memcpy(words, &function, sizeof words);
  EXPECT_EQ(words[0] % sizeof(void*), 1u) << "not a virtual function";
  return (words[0] - 1) / sizeof(void*);
}

template <typename C, typename... A>
Signature SignatureOf(HRESULT (C::*function)(A...)) {
  Signature signature{SlotOf(function), {AutomationType<A>()...}};
  if (!signature.parameters.empty() && (signature.parameters.back() & VT_BYREF) != 0) {
    signature.result = signature.parameters.back() & ~VT_BYREF;
    signature.parameters.pop_back();
  }
  return signature;
}

struct Row {
  const char16_t* name;
  INVOKEKIND kind;
  Signature signature;
};

struct Interface {
  const char16_t* name;
  IID iid;
  std::size_t end_slot;  // the slot that a function declared after the last would take
  std::vector<Row> rows;
};

template <typename I>
struct Extended : I {
  virtual void End() = 0;

 protected:
  ~Extended() = default;
};

template <typename I>
std::size_t EndSlot() {
  return SlotOf(&Extended<I>::End);
}

constexpr INVOKEKIND kFunc = INVOKE_FUNC;
constexpr INVOKEKIND kGet = INVOKE_PROPERTYGET;
constexpr INVOKEKIND kPut = INVOKE_PROPERTYPUT;

std::vector<Interface> Interfaces() {
  return {
      {u"Isigner",
       IID_Isigner,
       EndSlot<Isigner>(),
       {{u"signFile", kFunc, SignatureOf(&Isigner::signFile)},
        {u"getMyCertificates", kFunc, SignatureOf(&Isigner::getMyCertificates)},
        {u"hashFile", kFunc, SignatureOf(&Isigner::hashFile)},
        {u"signFileWithPfx", kFunc, SignatureOf(&Isigner::signFileWithPfx)},
        {u"selectCertificate", kFunc, SignatureOf(&Isigner::selectCertificate)},
        {u"getCertsList", kFunc, SignatureOf(&Isigner::getCertsList)},
        {u"signURI", kFunc, SignatureOf(&Isigner::signURI)},
        {u"getAllCerts", kFunc, SignatureOf(&Isigner::getAllCerts)},
        {u"putTimeStamp", kFunc, SignatureOf(&Isigner::putTimeStamp)},
        {u"beforeBatchSigning", kFunc, SignatureOf(&Isigner::beforeBatchSigning)},
        {u"afterBatchSigning", kFunc, SignatureOf(&Isigner::afterBatchSigning)},
        {u"batchSign", kFunc, SignatureOf(&Isigner::batchSign)},
        {u"mergeDetachedSign", kFunc, SignatureOf(&Isigner::mergeDetachedSign)}}},
      {u"Ichecker",
       IID_Ichecker,
       EndSlot<Ichecker>(),
       {{u"testSign", kFunc, SignatureOf(&Ichecker::testSign)},
        {u"extractSignerName", kFunc, SignatureOf(&Ichecker::extractSignerName)},
        {u"tslFilePath", kGet, SignatureOf(&Ichecker::get_tslFilePath)},
        {u"tslFilePath", kPut, SignatureOf(&Ichecker::put_tslFilePath)},
        {u"crossCertsFilePath", kGet, SignatureOf(&Ichecker::get_crossCertsFilePath)},
        {u"crossCertsFilePath", kPut, SignatureOf(&Ichecker::put_crossCertsFilePath)},
        {u"extractSignerUID", kFunc, SignatureOf(&Ichecker::extractSignerUID)}}},
      {u"Izipfile",
       IID_Izipfile,
       EndSlot<Izipfile>(),
       {{u"extract", kFunc, SignatureOf(&Izipfile::extract)},
        {u"compress", kFunc, SignatureOf(&Izipfile::compress)}}},
      {u"Ihelper",
       IID_Ihelper,
       EndSlot<Ihelper>(),
       {{u"tempFolder", kFunc, SignatureOf(&Ihelper::tempFolder)},
        {u"createDirTree", kFunc, SignatureOf(&Ihelper::createDirTree)},
        {u"removeDirTree", kFunc, SignatureOf(&Ihelper::removeDirTree)},
        {u"copyFiles", kFunc, SignatureOf(&Ihelper::copyFiles)},
        {u"copyDirs", kFunc, SignatureOf(&Ihelper::copyDirs)},
        {u"regGetValue", kFunc, SignatureOf(&Ihelper::regGetValue)},
        {u"regSetValue", kFunc, SignatureOf(&Ihelper::regSetValue)},
        {u"packCertsInStorage", kFunc, SignatureOf(&Ihelper::packCertsInStorage)},
        {u"getString", kFunc, SignatureOf(&Ihelper::getString)},
        {u"putString", kFunc, SignatureOf(&Ihelper::putString)},
        {u"fileExists", kFunc, SignatureOf(&Ihelper::fileExists)},
        {u"copyURI", kFunc, SignatureOf(&Ihelper::copyURI)}}},
      {u"ICryptor",
       IID_ICryptor,
       EndSlot<ICryptor>(),
       {{u"crypt", kFunc, SignatureOf(&ICryptor::crypt)},
        {u"decrypt", kFunc, SignatureOf(&ICryptor::decrypt)},
        {u"selectCertificate", kFunc, SignatureOf(&ICryptor::selectCertificate)},
        {u"exportCertificate", kFunc, SignatureOf(&ICryptor::exportCertificate)}}},
      {u"IEnroll",
       IID_IEnroll,
       EndSlot<IEnroll>(),
       {{u"createCSR", kFunc, SignatureOf(&IEnroll::createCSR)},
        {u"installCert", kFunc, SignatureOf(&IEnroll::installCert)}}},
  };
}

class VarnockTypeLibrary : public testing::Test {
 protected:
  void SetUp() override {
    const std::string path = VARNOCK_LIBRARY;
    ASSERT_EQ(LoadTypeLib(std::u16string(path.begin(), path.end()).c_str(), m_library.Receive()),
              S_OK);
  }

  void TypeInfo(REFGUID guid, ComPtr<ITypeInfo>& info) {
    ASSERT_EQ(m_library->GetTypeInfoOfGuid(guid, info.Receive()), S_OK);
  }

  ComPtr<ITypeLib> m_library;
};

TEST_F(VarnockTypeLibrary, ListsTheLibraryAndItsTypesInOrder) {
  TLIBATTR* attr = nullptr;
  ASSERT_EQ(m_library->GetLibAttr(&attr), S_OK);
  EXPECT_EQ(attr->guid, LIBID_Varnock);
  EXPECT_EQ(attr->lcid, 0x409u);
  EXPECT_EQ(attr->wMajorVerNum, 1);
  EXPECT_EQ(attr->wMinorVerNum, 0);
  m_library->ReleaseTLibAttr(attr);
  BSTR name = nullptr;
  ASSERT_EQ(m_library->GetDocumentation(-1, &name, nullptr, nullptr, nullptr), S_OK);
  EXPECT_EQ(Take(name), u"Varnock");

  struct Expected {
    const char16_t* name;
    GUID guid;
    const char16_t* doc;  // null: none
  };
  const Expected types[] = {
      {u"Isigner", IID_Isigner, u"Интерфейс для реализации функционала подписывания ЭП"},
      {u"signer", CLSID_signer, u"signer Object"},
      {u"Ichecker", IID_Ichecker, u"Интерфейс для реализации функционала проверки ЭП."},
      {u"checker", CLSID_checker, u"checker Object"},
      {u"Izipfile", IID_Izipfile, u"Интерфейс для работы с архивами ZIP"},
      {u"zipfile", CLSID_zipfile, u"zipfile Object"},
      {u"Ihelper", IID_Ihelper, u"Dispatch interface for helper Object"},
      {u"helper", CLSID_helper, u"helper Object"},
      {u"ICryptor", IID_ICryptor, nullptr},
      {u"cryptor", CLSID_cryptor, nullptr},
      {u"IEnroll", IID_IEnroll, nullptr},
      {u"enroll", CLSID_enroll, nullptr},
  };
  ASSERT_EQ(m_library->GetTypeInfoCount(), std::size(types));
  for (UINT i = 0; i < std::size(types); ++i) {
    SCOPED_TRACE(Narrow(types[i].name));
    BSTR doc = nullptr;
    ASSERT_EQ(m_library->GetDocumentation(static_cast<INT>(i), &name, &doc, nullptr, nullptr),
              S_OK);
    EXPECT_EQ(Take(name), types[i].name);
    if (types[i].doc == nullptr) {
      EXPECT_EQ(doc, nullptr);
    } else {
      EXPECT_EQ(Take(doc), types[i].doc);
    }
    ComPtr<ITypeInfo> info;
    ASSERT_EQ(m_library->GetTypeInfo(i, info.Receive()), S_OK);
    TYPEATTR* type = nullptr;
    ASSERT_EQ(info->GetTypeAttr(&type), S_OK);
    EXPECT_EQ(type->guid, types[i].guid);
    const bool coclass = i % 2 == 1;
    EXPECT_EQ(type->typekind, coclass ? TKIND_COCLASS : TKIND_INTERFACE);
    EXPECT_EQ(type->wTypeFlags,
              coclass ? TYPEFLAG_FCANCREATE
                      : TYPEFLAG_FDUAL | TYPEFLAG_FOLEAUTOMATION | TYPEFLAG_FDISPATCHABLE);
    info->ReleaseTypeAttr(type);
    if (!coclass) continue;
    // A coclass implements the interface before it, as its default.
    INT flags = 0;
    ASSERT_EQ(info->GetImplTypeFlags(0, &flags), S_OK);
    EXPECT_EQ(flags, IMPLTYPEFLAG_FDEFAULT);
    HREFTYPE ref = 0;
    ASSERT_EQ(info->GetRefTypeOfImplType(0, &ref), S_OK);
    ComPtr<ITypeInfo> implemented;
    ASSERT_EQ(info->GetRefTypeInfo(ref, implemented.Receive()), S_OK);
    ASSERT_EQ(implemented->GetTypeAttr(&type), S_OK);
    EXPECT_EQ(type->guid, types[i - 1].guid);
    implemented->ReleaseTypeAttr(type);
  }
}

TEST_F(VarnockTypeLibrary, MatchesTheDualInterfacesSlotBySlot) {
  for (const Interface& expected : Interfaces()) {
    SCOPED_TRACE(Narrow(expected.name));
    ComPtr<ITypeInfo> info;
    TypeInfo(expected.iid, info);
    TYPEATTR* attr = nullptr;
    ASSERT_EQ(info->GetTypeAttr(&attr), S_OK);
    // Every declared function has a row, and the library a function per row.
    ASSERT_EQ(expected.end_slot, 7 + expected.rows.size());
    ASSERT_EQ(attr->cFuncs, expected.rows.size());
    EXPECT_EQ(attr->cbSizeVft, expected.end_slot * sizeof(void*));
    info->ReleaseTypeAttr(attr);
    DISPID next_id = 201;
    for (UINT i = 0; i < expected.rows.size(); ++i) {
      const Row& row = expected.rows[i];
      SCOPED_TRACE(Narrow(row.name));
      FUNCDESC* desc = nullptr;
      ASSERT_EQ(info->GetFuncDesc(i, &desc), S_OK);
      EXPECT_EQ(static_cast<std::size_t>(desc->oVft), row.signature.slot * sizeof(void*));
      EXPECT_EQ(desc->invkind, row.kind);
      // Identifiers rise from 201; a put shares its get's.
      if (row.kind == kPut) --next_id;
      EXPECT_EQ(desc->memid, next_id++);
      BSTR name = nullptr;
      ASSERT_EQ(info->GetDocumentation(desc->memid, &name, nullptr, nullptr, nullptr), S_OK);
      EXPECT_EQ(Take(name), row.name);
      const bool has_result = row.signature.result != VT_EMPTY;
      ASSERT_EQ(static_cast<std::size_t>(desc->cParams),
                row.signature.parameters.size() + (has_result ? 1 : 0));
      for (std::size_t p = 0; p < row.signature.parameters.size(); ++p) {
        EXPECT_EQ(desc->lprgelemdescParam[p].tdesc.vt, row.signature.parameters[p]) << p;
        EXPECT_NE(desc->lprgelemdescParam[p].paramdesc.wParamFlags & PARAMFLAG_FIN, 0) << p;
      }
      if (has_result) {
        const ELEMDESC& result = desc->lprgelemdescParam[desc->cParams - 1];
        EXPECT_EQ(result.paramdesc.wParamFlags, PARAMFLAG_FOUT | PARAMFLAG_FRETVAL);
        EXPECT_EQ(result.tdesc.lptdesc->vt, row.signature.result);
      }
      info->ReleaseFuncDesc(desc);
    }
  }
}

// One parameter's flags and default, looked up by member and parameter name.
struct Parameter {
  GUID iid;
  std::u16string member;
  std::u16string parameter;
  USHORT flags;
  VARIANT default_value;
};

VARIANT TextValue(const char16_t* text) {
  VARIANT value{};
  value.vt = VT_BSTR;
  value.bstrVal = const_cast<BSTR>(text);
  return value;
}

VARIANT Number(VARTYPE type, LONG number) {
  VARIANT value{};
  value.vt = type;
  if (type == VT_BOOL) {
    value.boolVal = static_cast<VARIANT_BOOL>(number);
  } else {
    value.lVal = number;
  }
  return value;
}

TEST_F(VarnockTypeLibrary, DeclaresTheDefaults) {
  constexpr USHORT kIn = PARAMFLAG_FIN;
  constexpr USHORT kOptional = PARAMFLAG_FIN | PARAMFLAG_FOPT | PARAMFLAG_FHASDEFAULT;
  const Parameter cases[] = {
      // A default without the optional flag.
      {IID_Isigner, u"getMyCertificates", u"aKeyUsageIds", kIn | PARAMFLAG_FHASDEFAULT,
       TextValue(u"")},
      {IID_Isigner, u"signFile", u"AValidate", kOptional, Number(VT_BOOL, VARIANT_TRUE)},
      {IID_Isigner, u"signFile", u"ASigner", kIn, {}},
      {IID_Isigner, u"selectCertificate", u"ATitle", kOptional,
       TextValue(u"Выберите сертификат ключа ЭП")},
      {IID_Isigner, u"getAllCerts", u"aKeyUsageIds", kIn, {}},
      {IID_Isigner, u"putTimeStamp", u"ASecondary", kOptional, Number(VT_BOOL, VARIANT_FALSE)},
      {IID_Ichecker, u"extractSignerName", u"ACertIndex", kOptional, Number(VT_I4, 0)},
      {IID_Ihelper, u"tempFolder", u"ASubFolder", kOptional, TextValue(u"varnock")},
      // The title ends in a blank.
      {IID_ICryptor, u"selectCertificate", u"ATitle", kOptional,
       TextValue(u"Выберите сертификат получателя ")},
      {IID_IEnroll, u"createCSR", u"ALength", kOptional, Number(VT_I4, 1024)},
  };
  for (Parameter c : cases) {
    SCOPED_TRACE(Narrow(c.member + u"." + c.parameter));
    ComPtr<ITypeInfo> info;
    TypeInfo(c.iid, info);
    LPOLESTR names[] = {c.member.data(), c.parameter.data()};
    MEMBERID ids[2] = {};
    ASSERT_EQ(info->GetIDsOfNames(names, 2, ids), S_OK);
    TYPEATTR* attr = nullptr;
    ASSERT_EQ(info->GetTypeAttr(&attr), S_OK);
    const WORD functions = attr->cFuncs;
    info->ReleaseTypeAttr(attr);
    for (UINT f = 0; f < functions; ++f) {
      FUNCDESC* desc = nullptr;
      ASSERT_EQ(info->GetFuncDesc(f, &desc), S_OK);
      if (desc->memid != ids[0]) continue;
      const PARAMDESC& parameter = desc->lprgelemdescParam[ids[1]].paramdesc;
      EXPECT_EQ(parameter.wParamFlags, c.flags);
      if (c.default_value.vt == VT_EMPTY) {
        EXPECT_EQ(parameter.pparamdescex, nullptr);
        continue;
      }
      ASSERT_NE(parameter.pparamdescex, nullptr);
      const VARIANT& value = parameter.pparamdescex->varDefaultValue;
      ASSERT_EQ(value.vt, c.default_value.vt);
      if (value.vt == VT_BSTR) {
        EXPECT_EQ(std::u16string(value.bstrVal, SysStringLen(value.bstrVal)),
                  c.default_value.bstrVal);
      } else if (value.vt == VT_BOOL) {
        EXPECT_EQ(value.boolVal, c.default_value.boolVal);
      } else {
        EXPECT_EQ(value.lVal, c.default_value.lVal);
      }
    }
  }
}

TEST_F(VarnockTypeLibrary, KeepsTheDocumentationStringsToTheByte) {
  struct Case {
    GUID iid;
    DISPID id;
    const char16_t* doc;  // null: none
  };
  const Case cases[] = {
      // Double blanks and two trailing blanks.
      {IID_Isigner, 201,
       u"Создать отделенную электронную подпись для файла AfilePath в файле ASigFilePath. "
       u"Использовать в качестве подписанта  ASigner. Параметр AValidate инициирует в процессе "
       u"подписывания проверку валидности используемого сертификата  "},
      {IID_Isigner, 204,
       u"Создать файл с отделенной электронной подписью ASigFilePath для файла AFilePath с "
       u"использованием ключа,  содержащегося в Pfx-файле APfxFilePath.  APfxPassword - пароль к "
       u"файлу ключа. "},
      {IID_Isigner, 205, nullptr},
      {IID_Ichecker, 204,
       u"Полный маршрут к файлу, содержащему список кросс-сертификатов в формате PKCS #7"},
      {IID_Ichecker, 205, nullptr},
      {IID_Izipfile, 201,
       u"Извлечь файлы с шаблоном AFilesMask из архива AZipFilePath в каталог ADestDir. Выходной "
       u"каталог будет создан при необходимости.  "},
      {IID_Ihelper, 201, nullptr},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.id);
    ComPtr<ITypeInfo> info;
    TypeInfo(c.iid, info);
    BSTR doc = nullptr;
    ASSERT_EQ(info->GetDocumentation(c.id, nullptr, &doc, nullptr, nullptr), S_OK);
    if (c.doc == nullptr) {
      EXPECT_EQ(doc, nullptr);
    } else {
      EXPECT_EQ(Take(doc), c.doc);
    }
  }
}

}  // namespace
