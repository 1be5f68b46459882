// The Varnock type library as the tables that LoadTypeLib reads: six dual
// interfaces, each followed by its coclass. Members are listed in the slot
// order of each class's interface header; dispatch identifiers start at 201 in
// every interface, and a property's get and put share one.
#include "platform/ole/type_library_tables.h"

#include <cstdint>
#include <iterator>
#include <span>

#include "checker/checker_interface.h"
#include "cryptor/cryptor_interface.h"
#include "enroll/enroll_interface.h"
#include "helper/helper_interface.h"
#include "server/library_identifier.h"
#include "signer/signer_interface.h"
#include "zip/zipfile_interface.h"

namespace {

using platform::ole::TypeLibraryMember;
using platform::ole::TypeLibraryParameter;
using platform::ole::TypeLibraryType;

constexpr USHORT kRequired = PARAMFLAG_FIN;
constexpr USHORT kOptional = PARAMFLAG_FIN | PARAMFLAG_FOPT | PARAMFLAG_FHASDEFAULT;

constexpr TypeLibraryParameter Text(const char16_t* name) {
  return {.name = name, .type = VT_BSTR, .flags = kRequired};
}
constexpr TypeLibraryParameter OptionalText(const char16_t* name, const char16_t* value) {
  return {.name = name, .type = VT_BSTR, .flags = kOptional, .default_value = {.text = value}};
}
constexpr TypeLibraryParameter OptionalBoolean(const char16_t* name, bool value) {
  return {.name = name, .type = VT_BOOL, .flags = kOptional, .default_value = {.number = value}};
}
constexpr TypeLibraryParameter OptionalInteger(const char16_t* name, std::int32_t value) {
  return {.name = name, .type = VT_I4, .flags = kOptional, .default_value = {.number = value}};
}

constexpr TypeLibraryMember Method(DISPID id, const char16_t* name,
                                   std::span<const TypeLibraryParameter> parameters, VARTYPE result,
                                   const char16_t* doc = nullptr) {
  return {.id = id,
          .kind = INVOKE_FUNC,
          .name = name,
          .doc = doc,
          .parameters = parameters.data(),
          .parameter_count = static_cast<UINT>(parameters.size()),
          .result_name = result == VT_EMPTY ? nullptr : u"res",
          .result_type = result};
}

// A text property: the get returns `Value`, the put takes one unnamed text.
constexpr TypeLibraryParameter kPutValue[] = {
    {.name = nullptr, .type = VT_BSTR, .flags = kRequired}};

constexpr TypeLibraryMember PropertyGet(DISPID id, const char16_t* name, const char16_t* doc) {
  return {.id = id,
          .kind = INVOKE_PROPERTYGET,
          .name = name,
          .doc = doc,
          .result_name = u"Value",
          .result_type = VT_BSTR};
}
constexpr TypeLibraryMember PropertyPut(DISPID id, const char16_t* name, const char16_t* doc) {
  return {.id = id,
          .kind = INVOKE_PROPERTYPUT,
          .name = name,
          .doc = doc,
          .parameters = kPutValue,
          .parameter_count = 1};
}

constexpr TypeLibraryType Interface(const IID& iid, const char16_t* name, const char16_t* doc,
                                    std::span<const TypeLibraryMember> members) {
  return {.kind = TKIND_INTERFACE,
          .guid = iid,
          .name = name,
          .doc = doc,
          .flags = TYPEFLAG_FDUAL | TYPEFLAG_FOLEAUTOMATION | TYPEFLAG_FDISPATCHABLE,
          .members = members.data(),
          .member_count = static_cast<UINT>(members.size())};
}
constexpr TypeLibraryType Coclass(const CLSID& clsid, const char16_t* name, const char16_t* doc,
                                  const IID& implemented) {
  return {.kind = TKIND_COCLASS,
          .guid = clsid,
          .name = name,
          .doc = doc,
          .flags = TYPEFLAG_FCANCREATE,
          .default_interface = implemented};
}

// Isigner

constexpr TypeLibraryParameter kSignFile[] = {Text(u"AFilePath"), Text(u"ASigFilePath"),
                                              Text(u"ASigner"), OptionalBoolean(u"AValidate", true),
                                              OptionalText(u"ATSS_URL", u"")};
// The key usages have a default without being marked optional.
constexpr TypeLibraryParameter kGetMyCertificates[] = {
    {.name = u"aKeyUsageIds",
     .type = VT_BSTR,
     .flags = PARAMFLAG_FIN | PARAMFLAG_FHASDEFAULT,
     .default_value = {.text = u""}},
    OptionalBoolean(u"aNamesOnly", false)};
constexpr TypeLibraryParameter kHashFile[] = {Text(u"AFileName"), OptionalText(u"AddInfo", u"")};
constexpr TypeLibraryParameter kSignFileWithPfx[] = {Text(u"AFilePath"), Text(u"ASigFilePath"),
                                                     Text(u"APfxFilePath"), Text(u"APfxPassword")};
constexpr TypeLibraryParameter kSignerSelectCertificate[] = {
    OptionalText(u"ATitle", u"Выберите сертификат ключа ЭП"), OptionalText(u"AText", u""),
    OptionalText(u"aKeyUsageIds", u"")};
constexpr TypeLibraryParameter kGetCertsList[] = {OptionalText(u"aKeyUsageIds", u"")};
constexpr TypeLibraryParameter kSignUri[] = {Text(u"AURI"),
                                             Text(u"ASignURI"),
                                             Text(u"ASigner"),
                                             OptionalBoolean(u"AValidate", true),
                                             OptionalText(u"AURIHeaders", u""),
                                             OptionalText(u"ASignURIHeaders", u""),
                                             OptionalText(u"ATSS_URL", u"")};
constexpr TypeLibraryParameter kGetAllCerts[] = {Text(u"aKeyUsageIds"),
                                                 OptionalBoolean(u"AMustHaveSecret", true)};
constexpr TypeLibraryParameter kPutTimeStamp[] = {Text(u"ASignFile"), Text(u"ATSS_URL"),
                                                  OptionalBoolean(u"ASecondary", false),
                                                  OptionalText(u"ADestSignFile", u"")};
constexpr TypeLibraryParameter kBeforeBatchSigning[] = {
    Text(u"ASigner"), OptionalBoolean(u"AValidate", true), OptionalBoolean(u"AllCerts", true),
    OptionalText(u"TTS", u"")};
constexpr TypeLibraryParameter kAfterBatchSigning[] = {Text(u"ASigner")};
constexpr TypeLibraryParameter kBatchSign[] = {Text(u"ASigner"), Text(u"AFile"), Text(u"ASigFile")};
constexpr TypeLibraryParameter kMergeDetachedSign[] = {Text(u"AResultFile"), Text(u"AFile1"),
                                                       Text(u"AFile2")};

constexpr TypeLibraryMember kSignerMembers[] = {
    Method(201, u"signFile", kSignFile, VT_BSTR,
           u"Создать отделенную электронную подпись для файла AfilePath в файле ASigFilePath. "
           u"Использовать в качестве подписанта  ASigner. Параметр AValidate инициирует в процессе "
           u"подписывания проверку валидности используемого сертификата  "),
    Method(202, u"getMyCertificates", kGetMyCertificates, VT_BSTR,
           u"Получить список сертификатов, доступных для подписывания.  AKeyUsageIds позволяет "
           u"задать OIDы  областей использования для фильтрации списка.  Если указан параметр "
           u"ANamesOnle = true, то будет возвращен список имен  (CN)."),
    Method(203, u"hashFile", kHashFile, VT_BSTR,
           u"Вычислить HASH указанного файла AFileName и указанной строки AddInfo. Любой из "
           u"аргументов может иметь пустое значение."),
    Method(204, u"signFileWithPfx", kSignFileWithPfx, VT_BSTR,
           u"Создать файл с отделенной электронной подписью ASigFilePath для файла AFilePath с "
           u"использованием ключа,  содержащегося в Pfx-файле APfxFilePath.  APfxPassword - пароль "
           u"к файлу ключа. "),
    Method(205, u"selectCertificate", kSignerSelectCertificate, VT_BSTR),
    Method(206, u"getCertsList", kGetCertsList, VT_BSTR),
    Method(207, u"signURI", kSignUri, VT_EMPTY),
    Method(208, u"getAllCerts", kGetAllCerts, VT_BSTR),
    Method(209, u"putTimeStamp", kPutTimeStamp, VT_BSTR),
    Method(210, u"beforeBatchSigning", kBeforeBatchSigning, VT_BSTR),
    Method(211, u"afterBatchSigning", kAfterBatchSigning, VT_EMPTY),
    Method(212, u"batchSign", kBatchSign, VT_BSTR),
    Method(213, u"mergeDetachedSign", kMergeDetachedSign, VT_BSTR),
};

// Ichecker

constexpr TypeLibraryParameter kTestSign[] = {
    Text(u"AFilePath"), Text(u"ASigFilePath"), OptionalText(u"aKeyUsageIds", u""),
    OptionalBoolean(u"ATestRevocations", true), OptionalBoolean(u"ATestRoot", true)};
constexpr TypeLibraryParameter kExtractSignerName[] = {
    Text(u"ASigFilePath"), OptionalBoolean(u"ANameOnly", true), OptionalInteger(u"ACertIndex", 0)};
constexpr TypeLibraryParameter kExtractSignerUid[] = {Text(u"ASigFilePath"),
                                                      OptionalInteger(u"ACertIndex", 0)};

constexpr TypeLibraryMember kCheckerMembers[] = {
    Method(201, u"testSign", kTestSign, VT_BSTR,
           u"Проверить корректность отделенной ЭП ASigFilePath для файла AFilePath. aKeyUsageIds "
           u"определяет список требуемых областей использования для сертификата открытого ключа "
           u"подписанта. ATestRevocations  инициирует проверку валидности представленного "
           u"сертификата подписанта с использованием списков отзыва CRL.  ATestRoot = true "
           u"инициирует проверку существования корневого сертификата удостоверяющего цента по "
           u"списку кросс-сертификатов или по TSL-файлу. "),
    Method(202, u"extractSignerName", kExtractSignerName, VT_BSTR,
           u"Получить значение Subject из сертификата открытого ключа, использованного для "
           u"подписывания.  ASigFilePath - файл, содержащий отделенную ЭП и сертификат открытого "
           u"ключа.  Если ANameOnly = true, то будет возвращено только имя подписанта (CN)."),
    PropertyGet(203, u"tslFilePath",
                u"Полный маршрут к файлу, содержащему список доверенных центров сертификации в "
                u"xml-формате TSL."),
    PropertyPut(203, u"tslFilePath",
                u"Полный маршрут к файлу, содержащему список доверенных центров сертификации в "
                u"xml-формате TSL."),
    PropertyGet(204, u"crossCertsFilePath",
                u"Полный маршрут к файлу, содержащему список кросс-сертификатов в формате PKCS #7"),
    PropertyPut(204, u"crossCertsFilePath",
                u"Полный маршрут к файлу, содержащему список кросс-сертификатов в формате PKCS #7"),
    Method(205, u"extractSignerUID", kExtractSignerUid, VT_BSTR),
};

// Izipfile

constexpr TypeLibraryParameter kExtract[] = {Text(u"AZipFilePath"), Text(u"AFilesMask"),
                                             Text(u"ADestDir")};
constexpr TypeLibraryParameter kCompress[] = {Text(u"ASrcDir"), Text(u"AFileMask"),
                                              Text(u"AZipFilePath")};

constexpr TypeLibraryMember kZipfileMembers[] = {
    Method(201, u"extract", kExtract, VT_BSTR,
           u"Извлечь файлы с шаблоном AFilesMask из архива AZipFilePath в каталог ADestDir. "
           u"Выходной каталог будет создан при необходимости.  "),
    Method(202, u"compress", kCompress, VT_BSTR,
           u"Создать архив AZipFilePath, включающий в себя файлы,  имена которых удовлетворяют "
           u"маске  AFileMask из каталога ASrcDir."),
};

// Ihelper

constexpr TypeLibraryParameter kTempFolder[] = {OptionalText(u"ASubFolder", u"varnock")};
constexpr TypeLibraryParameter kDirPath[] = {Text(u"ADirPath")};
constexpr TypeLibraryParameter kCopyFiles[] = {Text(u"ASrcFileMask"), Text(u"ADestPath"),
                                               OptionalBoolean(u"ADestIsDir", false)};
constexpr TypeLibraryParameter kCopyDirs[] = {Text(u"ASrcDirsMask"), Text(u"ADestDir")};
constexpr TypeLibraryParameter kRegGetValue[] = {Text(u"AKey"), Text(u"AName"),
                                                 OptionalText(u"ADefault", u"")};
constexpr TypeLibraryParameter kRegSetValue[] = {Text(u"AKey"), Text(u"AName"),
                                                 OptionalText(u"AValue", u"")};
constexpr TypeLibraryParameter kPackCertsInStorage[] = {Text(u"AStorageFileName"),
                                                        Text(u"AFileMask")};
constexpr TypeLibraryParameter kPath[] = {Text(u"APath")};
constexpr TypeLibraryParameter kPutString[] = {Text(u"AString"), Text(u"APath")};
constexpr TypeLibraryParameter kCopyUri[] = {Text(u"ASrc"), Text(u"ADest")};

constexpr TypeLibraryMember kHelperMembers[] = {
    Method(201, u"tempFolder", kTempFolder, VT_BSTR),
    Method(202, u"createDirTree", kDirPath, VT_BSTR),
    Method(203, u"removeDirTree", kDirPath, VT_BSTR),
    Method(204, u"copyFiles", kCopyFiles, VT_BSTR),
    Method(205, u"copyDirs", kCopyDirs, VT_BSTR),
    Method(206, u"regGetValue", kRegGetValue, VT_BSTR),
    Method(207, u"regSetValue", kRegSetValue, VT_EMPTY),
    Method(208, u"packCertsInStorage", kPackCertsInStorage, VT_EMPTY),
    Method(209, u"getString", kPath, VT_BSTR),
    Method(210, u"putString", kPutString, VT_EMPTY),
    Method(211, u"fileExists", kPath, VT_BOOL),
    Method(212, u"copyURI", kCopyUri, VT_EMPTY),
};

// ICryptor

constexpr TypeLibraryParameter kCrypt[] = {Text(u"ASrcFile"), Text(u"ACryptedFile"),
                                           Text(u"ACertIds")};
constexpr TypeLibraryParameter kDecrypt[] = {Text(u"ACryptedFile"), Text(u"ADestFile"),
                                             OptionalText(u"ACertId", u"")};
// The title ends in a blank.
constexpr TypeLibraryParameter kCryptorSelectCertificate[] = {
    OptionalText(u"ATitle", u"Выберите сертификат получателя "), OptionalText(u"AText", u"")};
constexpr TypeLibraryParameter kExportCertificate[] = {
    Text(u"AUID"), OptionalBoolean(u"base64", false), OptionalText(u"AFileName", u"")};

constexpr TypeLibraryMember kCryptorMembers[] = {
    Method(201, u"crypt", kCrypt, VT_BSTR),
    Method(202, u"decrypt", kDecrypt, VT_BSTR),
    Method(203, u"selectCertificate", kCryptorSelectCertificate, VT_BSTR),
    Method(204, u"exportCertificate", kExportCertificate, VT_BSTR),
};

// IEnroll

constexpr TypeLibraryParameter kCreateCsr[] = {Text(u"ASubject"),
                                               OptionalInteger(u"ALength", 1024)};
constexpr TypeLibraryParameter kInstallCert[] = {Text(u"APem")};

constexpr TypeLibraryMember kEnrollMembers[] = {
    Method(201, u"createCSR", kCreateCsr, VT_BSTR),
    Method(202, u"installCert", kInstallCert, VT_BSTR),
};

constexpr TypeLibraryType kTypes[] = {
    Interface(IID_Isigner, u"Isigner", u"Интерфейс для реализации функционала подписывания ЭП",
              kSignerMembers),
    Coclass(CLSID_signer, u"signer", u"signer Object", IID_Isigner),
    Interface(IID_Ichecker, u"Ichecker", u"Интерфейс для реализации функционала проверки ЭП.",
              kCheckerMembers),
    Coclass(CLSID_checker, u"checker", u"checker Object", IID_Ichecker),
    Interface(IID_Izipfile, u"Izipfile", u"Интерфейс для работы с архивами ZIP", kZipfileMembers),
    Coclass(CLSID_zipfile, u"zipfile", u"zipfile Object", IID_Izipfile),
    Interface(IID_Ihelper, u"Ihelper", u"Dispatch interface for helper Object", kHelperMembers),
    Coclass(CLSID_helper, u"helper", u"helper Object", IID_Ihelper),
    Interface(IID_ICryptor, u"ICryptor", nullptr, kCryptorMembers),
    Coclass(CLSID_cryptor, u"cryptor", nullptr, IID_ICryptor),
    Interface(IID_IEnroll, u"IEnroll", nullptr, kEnrollMembers),
    Coclass(CLSID_enroll, u"enroll", nullptr, IID_IEnroll),
};

}  // namespace

// Constant data, ready before any constructor runs: the library reads its own
// tables while it loads.
extern "C" constinit const platform::ole::TypeLibraryTables TypeLibraryTables = {
    .guid = LIBID_Varnock,
    .name = u"Varnock",
    .doc = u"Varnock Library",
    .major_version = 1,
    .minor_version = 0,
    .lcid = 0x409,
    .types = kTypes,
    .type_count = std::size(kTypes),
};
