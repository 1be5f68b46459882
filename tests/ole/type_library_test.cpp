// LoadTypeLib and the descriptions that ITypeLib and ITypeInfo give of the
// fixture library's tables.
#include <dlfcn.h>
#include <gtest/gtest.h>

#include <string>
#include <thread>
#include <vector>

#include "tests/ole/type_library_fixture.h"
#include "tests/ole/type_library_test_support.h"
#include "tests/support/temp_folder.h"

namespace {

using type_library_test::LoadFixture;
using type_library_test::Take;
using type_library_test::Wide;

constexpr GUID kUnknownGuid{0x12345678, 0x1, 0x2, {1, 2, 3, 4, 5, 6, 7, 8}};

void InterfaceInfo(ITypeLib* library, ComPtr<ITypeInfo>& info) {
  ASSERT_EQ(library->GetTypeInfoOfGuid(IID_ITestThing, info.Receive()), S_OK);
}

TEST(LoadTypeLib, RefusesFilesWithoutTables) {
  const varnock::testing::TempFolder folder;
  const std::string not_an_object = folder / "plain.so";
  varnock::testing::WriteFile(not_an_object, "not a shared object");
  const std::string paths[] = {
      folder / "missing.so",        // no such file
      not_an_object,                // not a shared object
      VARNOCK_PLATFORM_LIBRARY,     // a shared object without tables
      VARNOCK_BROKEN_TYPE_LIBRARY,  // tables that do not hold together
  };
  for (const std::string& path : paths) {
    SCOPED_TRACE(path);
    ITypeLib* library = reinterpret_cast<ITypeLib*>(1);
    EXPECT_EQ(LoadTypeLib(Wide(path).c_str(), &library), TYPE_E_CANTLOADLIBRARY);
    EXPECT_EQ(library, nullptr);
  }
  EXPECT_EQ(LoadTypeLib(nullptr, nullptr), E_POINTER);
}

TEST(LoadTypeLib, CopiesTheTablesSoThatTheObjectUnloads) {
  const std::string path = VARNOCK_TEST_TYPE_LIBRARY;
  auto loaded = [&] {
    void* handle = dlopen(path.c_str(), RTLD_NOW | RTLD_NOLOAD);
    if (handle != nullptr) dlclose(handle);
    return handle != nullptr;
  };
  ASSERT_FALSE(loaded());
  ComPtr<ITypeLib> first;
  ComPtr<ITypeLib> second;
  LoadFixture(first);
  LoadFixture(second);
  EXPECT_FALSE(loaded());  // neither library holds the shared object
  ComPtr<ITypeInfo> info;
  InterfaceInfo(first.Get(), info);
  first.Reset();
  second.Reset();
  // The type information still holds its library, which reads its own copy.
  ComPtr<ITypeLib> containing;
  UINT index = 99;
  ASSERT_EQ(info->GetContainingTypeLib(containing.Receive(), &index), S_OK);
  EXPECT_EQ(index, 0u);
  EXPECT_EQ(containing->GetTypeInfoCount(), 2u);
  BSTR name = nullptr;
  BSTR doc = nullptr;
  ASSERT_EQ(containing->GetDocumentation(-1, &name, &doc, nullptr, nullptr), S_OK);
  EXPECT_EQ(Take(name), u"TestLibrary");
  EXPECT_EQ(Take(doc), u"The test library");
  ASSERT_EQ(info->GetDocumentation(201, &name, &doc, nullptr, nullptr), S_OK);
  EXPECT_EQ(Take(name), u"concat");
  EXPECT_EQ(Take(doc), u"Joins two texts. ");
  BSTR names[4] = {};
  UINT count = 0;
  ASSERT_EQ(info->GetNames(201, names, 4, &count), S_OK);
  ASSERT_EQ(count, 4u);
  EXPECT_EQ(Take(names[0]), u"concat");
  EXPECT_EQ(Take(names[1]), u"AText");
  EXPECT_EQ(Take(names[2]), u"ASuffix");
  EXPECT_EQ(Take(names[3]), u"res");
  ComPtr<ITypeInfo> coclass;
  ASSERT_EQ(containing->GetTypeInfoOfGuid(CLSID_TestThing, coclass.Receive()), S_OK);
  ASSERT_EQ(coclass->GetDocumentation(MEMBERID_NIL, &name, nullptr, nullptr, nullptr), S_OK);
  EXPECT_EQ(Take(name), u"TestThing");
}

TEST(TypeLib, CountsReferencesFromManyThreadsExactly) {
  ComPtr<ITypeLib> library;
  LoadFixture(library);
  ComPtr<ITypeInfo> info;
  InterfaceInfo(library.Get(), info);
  // The library and its type information share one count: one reference
  // from LoadFixture, one from the type information.
  std::vector<std::thread> threads;
  for (int t = 0; t < 8; ++t) {
    threads.emplace_back([&, t] {
      for (int i = 0; i < 20000; ++i) {
        if (t % 2 == 0) {
          library->AddRef();
          info->Release();
        } else {
          info->AddRef();
          library->Release();
        }
      }
    });
  }
  for (std::thread& thread : threads) thread.join();
  EXPECT_EQ(library->AddRef(), 3u);
  EXPECT_EQ(info->Release(), 2u);
}

TEST(TypeLib, DescribesTheLibraryAndItsTypes) {
  ComPtr<ITypeLib> library;
  LoadFixture(library);
  TLIBATTR* attr = nullptr;
  ASSERT_EQ(library->GetLibAttr(&attr), S_OK);
  EXPECT_EQ(attr->guid, LIBID_TestLibrary);
  EXPECT_EQ(attr->lcid, 0x409u);
  EXPECT_EQ(attr->wMajorVerNum, 2);
  EXPECT_EQ(attr->wMinorVerNum, 3);
  library->ReleaseTLibAttr(attr);

  BSTR name = nullptr;
  BSTR doc = nullptr;
  DWORD context = 7;
  BSTR help_file = reinterpret_cast<BSTR>(1);
  ASSERT_EQ(library->GetDocumentation(-1, &name, &doc, &context, &help_file), S_OK);
  EXPECT_EQ(Take(name), u"TestLibrary");
  EXPECT_EQ(Take(doc), u"The test library");
  EXPECT_EQ(context, 0u);
  EXPECT_EQ(help_file, nullptr);

  ASSERT_EQ(library->GetTypeInfoCount(), 2u);
  struct Expected {
    const char16_t* name;
    const char16_t* doc;
    TYPEKIND kind;
    GUID guid;
  };
  const Expected types[] = {
      {u"ITestThing", u"Тестовый интерфейс", TKIND_INTERFACE, IID_ITestThing},
      {u"TestThing", nullptr, TKIND_COCLASS, CLSID_TestThing},
  };
  for (UINT i = 0; i < 2; ++i) {
    SCOPED_TRACE(i);
    TYPEKIND kind = TKIND_MAX;
    ASSERT_EQ(library->GetTypeInfoType(i, &kind), S_OK);
    EXPECT_EQ(kind, types[i].kind);
    ASSERT_EQ(library->GetDocumentation(static_cast<INT>(i), &name, &doc, nullptr, nullptr), S_OK);
    EXPECT_EQ(Take(name), types[i].name);
    if (types[i].doc == nullptr) {
      EXPECT_EQ(doc, nullptr);  // no documentation string
    } else {
      EXPECT_EQ(Take(doc), types[i].doc);
    }
    ComPtr<ITypeInfo> by_index;
    ComPtr<ITypeInfo> by_guid;
    ASSERT_EQ(library->GetTypeInfo(i, by_index.Receive()), S_OK);
    ASSERT_EQ(library->GetTypeInfoOfGuid(types[i].guid, by_guid.Receive()), S_OK);
    EXPECT_EQ(by_index.Get(), by_guid.Get());
  }

  ComPtr<ITypeInfo> missing;
  EXPECT_EQ(library->GetTypeInfoOfGuid(kUnknownGuid, missing.Receive()), TYPE_E_ELEMENTNOTFOUND);
  EXPECT_EQ(missing.Get(), nullptr);
  EXPECT_EQ(library->GetTypeInfo(2, missing.Receive()), TYPE_E_ELEMENTNOTFOUND);
  TYPEKIND kind;
  EXPECT_EQ(library->GetTypeInfoType(2, &kind), TYPE_E_ELEMENTNOTFOUND);
  EXPECT_EQ(library->GetDocumentation(2, &name, nullptr, nullptr, nullptr), TYPE_E_ELEMENTNOTFOUND);
}

TEST(TypeLib, FindsNamesIgnoringCase) {
  ComPtr<ITypeLib> library;
  LoadFixture(library);
  struct Case {
    std::u16string name;
    bool found;
    std::u16string spelled;  // as the library spells it
  };
  const Case cases[] = {
      {u"itestthing", true, u"ITestThing"},  // an interface
      {u"CONCAT", true, u"concat"},          // a member
      {u"arIGHT", true, u"ARight"},          // a parameter
      {u"nothing", false, u"nothing"},
  };
  for (Case c : cases) {
    SCOPED_TRACE(std::string(c.spelled.begin(), c.spelled.end()));
    BOOL found = 2;
    ASSERT_EQ(library->IsName(c.name.data(), 0, &found), S_OK);
    EXPECT_EQ(found, c.found ? TRUE : FALSE);
    EXPECT_EQ(c.name, c.spelled);
  }

  std::u16string name = u"LABEL";
  ITypeInfo* infos[4] = {};
  MEMBERID ids[4] = {};
  USHORT found = 4;
  ASSERT_EQ(library->FindName(name.data(), 0, infos, ids, &found), S_OK);
  ASSERT_EQ(found, 1);  // one entry for the property's get and put
  EXPECT_EQ(ids[0], 204);
  EXPECT_EQ(name, u"label");
  ComPtr<ITypeInfo> thing;
  InterfaceInfo(library.Get(), thing);
  EXPECT_EQ(infos[0], thing.Get());
  infos[0]->Release();

  name = u"testthing";
  found = 4;
  ASSERT_EQ(library->FindName(name.data(), 0, infos, ids, &found), S_OK);
  ASSERT_EQ(found, 1);
  EXPECT_EQ(ids[0], MEMBERID_NIL);
  infos[0]->Release();
}

TEST(TypeInfo, DescribesTheDualInterface) {
  ComPtr<ITypeLib> library;
  LoadFixture(library);
  ComPtr<ITypeInfo> info;
  InterfaceInfo(library.Get(), info);
  TYPEATTR* attr = nullptr;
  ASSERT_EQ(info->GetTypeAttr(&attr), S_OK);
  EXPECT_EQ(attr->guid, IID_ITestThing);
  EXPECT_EQ(attr->typekind, TKIND_INTERFACE);
  EXPECT_EQ(attr->cFuncs, 6);
  EXPECT_EQ(attr->cVars, 0);
  EXPECT_EQ(attr->cbSizeVft, 13 * sizeof(void*));
  EXPECT_EQ(attr->wTypeFlags, TYPEFLAG_FDUAL | TYPEFLAG_FOLEAUTOMATION | TYPEFLAG_FDISPATCHABLE);
  EXPECT_EQ(attr->wMajorVerNum, 2);
  info->ReleaseTypeAttr(attr);

  BSTR name = nullptr;
  BSTR doc = nullptr;
  ASSERT_EQ(info->GetDocumentation(MEMBERID_NIL, &name, &doc, nullptr, nullptr), S_OK);
  EXPECT_EQ(Take(name), u"ITestThing");
  EXPECT_EQ(Take(doc), u"Тестовый интерфейс");
  ASSERT_EQ(info->GetDocumentation(201, &name, &doc, nullptr, nullptr), S_OK);
  EXPECT_EQ(Take(name), u"concat");
  EXPECT_EQ(Take(doc), u"Joins two texts. ");
  ASSERT_EQ(info->GetDocumentation(202, &name, &doc, nullptr, nullptr), S_OK);
  EXPECT_EQ(Take(name), u"add");
  EXPECT_EQ(doc, nullptr);
  EXPECT_EQ(info->GetDocumentation(299, &name, &doc, nullptr, nullptr), TYPE_E_ELEMENTNOTFOUND);

  INT flags = 0;
  HREFTYPE ref = 0;
  EXPECT_EQ(info->GetImplTypeFlags(0, &flags), TYPE_E_ELEMENTNOTFOUND);
  EXPECT_EQ(info->GetRefTypeOfImplType(0, &ref), TYPE_E_ELEMENTNOTFOUND);
  ITypeComp* comp = nullptr;
  EXPECT_EQ(info->GetTypeComp(&comp), E_NOTIMPL);
  void* address = nullptr;
  EXPECT_EQ(info->AddressOfMember(201, INVOKE_FUNC, &address), E_NOTIMPL);
}

// One parameter of a function description.
struct ExpectedParameter {
  VARTYPE type;
  USHORT flags;
  VARTYPE default_type;  // VT_EMPTY: none
  std::u16string default_text;
  LONG default_number;
};

struct ExpectedFunction {
  MEMBERID id;
  INVOKEKIND kind;
  std::vector<ExpectedParameter> parameters;
  VARTYPE result;  // VT_EMPTY: none
  std::vector<std::u16string> names;
};

TEST(TypeInfo, DescribesEachFunctionInSlotOrder) {
  ComPtr<ITypeLib> library;
  LoadFixture(library);
  ComPtr<ITypeInfo> info;
  InterfaceInfo(library.Get(), info);
  constexpr USHORT kIn = PARAMFLAG_FIN;
  constexpr USHORT kDefault = PARAMFLAG_FIN | PARAMFLAG_FHASDEFAULT;
  constexpr USHORT kOptional = kDefault | PARAMFLAG_FOPT;
  const ExpectedFunction functions[] = {
      {201,
       INVOKE_FUNC,
       {{VT_BSTR, kIn, VT_EMPTY, u"", 0}, {VT_BSTR, kDefault, VT_BSTR, u"!", 0}},
       VT_BSTR,
       {u"concat", u"AText", u"ASuffix", u"res"}},
      {202,
       INVOKE_FUNC,
       {{VT_I4, kIn, VT_EMPTY, u"", 0}, {VT_I4, kOptional, VT_I4, u"", 5}},
       VT_I4,
       {u"add", u"ALeft", u"ARight", u"res"}},
      {203,
       INVOKE_FUNC,
       {{VT_BOOL, kOptional, VT_BOOL, u"", VARIANT_TRUE}},
       VT_BOOL,
       {u"negate", u"AValue", u"res"}},
      {204, INVOKE_PROPERTYGET, {}, VT_BSTR, {u"label", u"Value"}},
      {204, INVOKE_PROPERTYPUT, {{VT_BSTR, kIn, VT_EMPTY, u"", 0}}, VT_EMPTY, {u"label", u"Value"}},
      {205, INVOKE_FUNC, {{VT_BSTR, kIn, VT_EMPTY, u"", 0}}, VT_EMPTY, {u"fail", u"AMessage"}},
  };
  for (UINT index = 0; index < std::size(functions); ++index) {
    SCOPED_TRACE(index);
    const ExpectedFunction& expected = functions[index];
    FUNCDESC* desc = nullptr;
    ASSERT_EQ(info->GetFuncDesc(index, &desc), S_OK);
    EXPECT_EQ(desc->memid, expected.id);
    EXPECT_EQ(desc->invkind, expected.kind);
    EXPECT_EQ(desc->funckind, FUNC_PUREVIRTUAL);
    EXPECT_EQ(desc->callconv, CC_STDCALL);
    EXPECT_EQ(desc->oVft, static_cast<SHORT>((7 + index) * sizeof(void*)));
    EXPECT_EQ(desc->elemdescFunc.tdesc.vt, VT_HRESULT);
    const bool has_result = expected.result != VT_EMPTY;
    ASSERT_EQ(desc->cParams, static_cast<SHORT>(expected.parameters.size() + has_result));
    SHORT optional = 0;
    for (std::size_t p = 0; p < expected.parameters.size(); ++p) {
      SCOPED_TRACE(p);
      const ExpectedParameter& parameter = expected.parameters[p];
      const ELEMDESC& element = desc->lprgelemdescParam[p];
      EXPECT_EQ(element.tdesc.vt, parameter.type);
      EXPECT_EQ(element.paramdesc.wParamFlags, parameter.flags);
      if ((parameter.flags & PARAMFLAG_FOPT) != 0) ++optional;
      if (parameter.default_type == VT_EMPTY) {
        EXPECT_EQ(element.paramdesc.pparamdescex, nullptr);
        continue;
      }
      ASSERT_NE(element.paramdesc.pparamdescex, nullptr);
      const VARIANT& value = element.paramdesc.pparamdescex->varDefaultValue;
      ASSERT_EQ(value.vt, parameter.default_type);
      if (value.vt == VT_BSTR) {
        EXPECT_EQ(std::u16string(value.bstrVal, SysStringLen(value.bstrVal)),
                  parameter.default_text);
      } else if (value.vt == VT_BOOL) {
        EXPECT_EQ(value.boolVal, parameter.default_number);
      } else {
        EXPECT_EQ(value.lVal, parameter.default_number);
      }
    }
    EXPECT_EQ(desc->cParamsOpt, optional);
    if (has_result) {
      const ELEMDESC& result = desc->lprgelemdescParam[desc->cParams - 1];
      EXPECT_EQ(result.tdesc.vt, VT_PTR);
      ASSERT_NE(result.tdesc.lptdesc, nullptr);
      EXPECT_EQ(result.tdesc.lptdesc->vt, expected.result);
      EXPECT_EQ(result.paramdesc.wParamFlags, PARAMFLAG_FOUT | PARAMFLAG_FRETVAL);
    }
    info->ReleaseFuncDesc(desc);

    BSTR names[8] = {};
    UINT count = 0;
    ASSERT_EQ(info->GetNames(expected.id, names, 8, &count), S_OK);
    std::vector<std::u16string> texts;
    for (UINT n = 0; n < count; ++n) texts.push_back(Take(names[n]));
    EXPECT_EQ(texts, expected.names);
  }
  FUNCDESC* desc = nullptr;
  EXPECT_EQ(info->GetFuncDesc(6, &desc), TYPE_E_ELEMENTNOTFOUND);
  BSTR name = nullptr;
  UINT count = 0;
  EXPECT_EQ(info->GetNames(206, &name, 1, &count), TYPE_E_ELEMENTNOTFOUND);
  ASSERT_EQ(info->GetNames(201, &name, 1, &count), S_OK);  // as many as asked for
  EXPECT_EQ(count, 1u);
  EXPECT_EQ(Take(name), u"concat");
}

TEST(TypeInfo, MapsNamesToIdentifiersIgnoringCase) {
  ComPtr<ITypeLib> library;
  LoadFixture(library);
  ComPtr<ITypeInfo> info;
  InterfaceInfo(library.Get(), info);
  struct Case {
    std::vector<std::u16string> names;
    HRESULT result;
    std::vector<MEMBERID> ids;
  };
  const Case cases[] = {
      {{u"CONCAT"}, S_OK, {201}},
      {{u"Label"}, S_OK, {204}},
      {{u"add", u"aright", u"ALEFT"}, S_OK, {202, 1, 0}},  // named arguments: positions
      {{u"add", u"AText"}, DISP_E_UNKNOWNNAME, {202, DISPID_UNKNOWN}},
      {{u"missing", u"ALeft"}, DISP_E_UNKNOWNNAME, {DISPID_UNKNOWN, DISPID_UNKNOWN}},
      {{u"concat "}, DISP_E_UNKNOWNNAME, {DISPID_UNKNOWN}},
  };
  for (Case c : cases) {
    SCOPED_TRACE(std::string(c.names[0].begin(), c.names[0].end()));
    std::vector<LPOLESTR> names;
    for (std::u16string& name : c.names) names.push_back(name.data());
    std::vector<MEMBERID> ids(names.size(), 12345);
    EXPECT_EQ(info->GetIDsOfNames(names.data(), static_cast<UINT>(names.size()), ids.data()),
              c.result);
    EXPECT_EQ(ids, c.ids);
    std::vector<DISPID> through_helper(names.size(), 12345);
    EXPECT_EQ(DispGetIDsOfNames(info.Get(), names.data(), static_cast<UINT>(names.size()),
                                through_helper.data()),
              c.result);
    EXPECT_EQ(through_helper, c.ids);
  }
}

TEST(TypeInfo, DescribesTheCoclassAndItsDefaultInterface) {
  ComPtr<ITypeLib> library;
  LoadFixture(library);
  ComPtr<ITypeInfo> coclass;
  ASSERT_EQ(library->GetTypeInfoOfGuid(CLSID_TestThing, coclass.Receive()), S_OK);
  TYPEATTR* attr = nullptr;
  ASSERT_EQ(coclass->GetTypeAttr(&attr), S_OK);
  EXPECT_EQ(attr->guid, CLSID_TestThing);
  EXPECT_EQ(attr->typekind, TKIND_COCLASS);
  EXPECT_EQ(attr->cImplTypes, 1);
  EXPECT_EQ(attr->cFuncs, 0);
  EXPECT_EQ(attr->wTypeFlags, TYPEFLAG_FCANCREATE);
  coclass->ReleaseTypeAttr(attr);

  INT flags = 0;
  ASSERT_EQ(coclass->GetImplTypeFlags(0, &flags), S_OK);
  EXPECT_EQ(flags, IMPLTYPEFLAG_FDEFAULT);
  EXPECT_EQ(coclass->GetImplTypeFlags(1, &flags), TYPE_E_ELEMENTNOTFOUND);
  HREFTYPE ref = 0;
  ASSERT_EQ(coclass->GetRefTypeOfImplType(0, &ref), S_OK);
  EXPECT_EQ(coclass->GetRefTypeOfImplType(1, &ref), TYPE_E_ELEMENTNOTFOUND);
  ComPtr<ITypeInfo> implemented;
  ASSERT_EQ(coclass->GetRefTypeInfo(ref, implemented.Receive()), S_OK);
  ASSERT_EQ(implemented->GetTypeAttr(&attr), S_OK);
  EXPECT_EQ(attr->guid, IID_ITestThing);
  implemented->ReleaseTypeAttr(attr);
  EXPECT_EQ(coclass->GetRefTypeInfo(1000, implemented.Receive()), TYPE_E_ELEMENTNOTFOUND);

  ComPtr<ITypeLib> containing;
  UINT index = 0;
  ASSERT_EQ(coclass->GetContainingTypeLib(containing.Receive(), &index), S_OK);
  EXPECT_EQ(containing.Get(), library.Get());
  EXPECT_EQ(index, 1u);

  ComPtr<IUnknown> unknown;
  ASSERT_EQ(coclass->QueryInterface(IID_IUnknown, reinterpret_cast<void**>(unknown.Receive())),
            S_OK);
  void* dispatch = reinterpret_cast<void*>(1);
  EXPECT_EQ(coclass->QueryInterface(IID_IDispatch, &dispatch), E_NOINTERFACE);
  EXPECT_EQ(dispatch, nullptr);
}

}  // namespace
