// The members of Thelper, each run in the method frame.
#include "helper/helper_object.h"

#include "frame/automation_error.h"
#include "frame/errors.h"
#include "frame/file_operations.h"
#include "frame/replacing_file.h"
#include "helper/certificate_packing.h"
#include "helper/registry_settings.h"
#include "helper/uri_transfer.h"
#include "platform/ole/automation.h"
#include "platform/ole/bstr_text.h"
#include "platform/ole/owned_bstr.h"
#include "platform/sys/file_system.h"

namespace varnock {
namespace {

namespace sys = platform::sys;

// The folder that a search pattern's names are found in, as text to put a
// name after: the pattern's folder part, or the current folder.
std::string SearchFolder(std::string_view pattern) {
  std::string folder = ParentFolder(pattern);
  return folder.empty() ? "./" : folder;
}

// createDirTree through the object's own interface, its answer not looked at.
void CreateDirTreeOf(Ihelper& self, std::string_view path) {
  const OwnedBstr argument(BstrFromAnsi(path));
  OwnedBstr answer;
  CheckNestedCall(self.createDirTree(argument.Get(), answer.Receive()));
}

}  // namespace

HRESULT Thelper::tempFolder(BSTR ASubFolder, BSTR* res) {
  return RunMethod(res, [&] { return LibraryTempFolder(AnsiFromBstr(ASubFolder)); });
}

HRESULT Thelper::createDirTree(BSTR ADirPath, BSTR* res) {
  return RunMethod(
      res, [&] { return AnswerFailure([&] { CreateFolderTree(AnsiFromBstr(ADirPath)); }); });
}

HRESULT Thelper::removeDirTree(BSTR ADirPath, BSTR* res) {
  // Whether everything went is not reported: only raised errors are.
  return RunMethod(
      res, [&] { return AnswerFailure([&] { RemoveFolderTree(AnsiFromBstr(ADirPath)); }); });
}

HRESULT Thelper::copyFiles(BSTR ASrcFileMask, BSTR ADestPath, VARIANT_BOOL ADestIsDir, BSTR* res) {
  return RunMethod(res, [&] {
    const std::string mask = AnsiFromBstr(ASrcFileMask);
    const std::string destination = AnsiFromBstr(ADestPath);
    const std::string folder = SearchFolder(mask);
    const auto create_folder = [&](std::string_view path) { CreateDirTreeOf(*this, path); };
    return AnswerFailure([&] {
      if (ADestIsDir != VARIANT_FALSE) RefuseRootFolder(destination);
      constexpr DWORD kNotCopied = sys::FILE_ATTRIBUTE_DIRECTORY | sys::FILE_ATTRIBUTE_HIDDEN |
                                   sys::FILE_ATTRIBUTE_SYSTEM | sys::FILE_ATTRIBUTE_VOLUME_ID;
      sys::DirectorySearch search(mask);
      sys::FindData entry;
      while (search.Next(entry)) {
        if ((entry.attributes & kNotCopied) != 0) continue;
        if (ADestIsDir != VARIANT_FALSE) {
          create_folder(destination);
          CopyFileContents(folder + entry.name, destination + "/" + entry.name);
        } else {
          const std::string parent = ParentFolder(destination);
          if (!parent.empty()) create_folder(parent);
          CopyFileContents(folder + entry.name, destination);
        }
      }
    });
  });
}

HRESULT Thelper::copyDirs(BSTR ASrcDirsMask, BSTR ADestDir, BSTR* res) {
  return RunMethod(res, [&] {
    const std::string mask = AnsiFromBstr(ASrcDirsMask);
    const std::string destination = AnsiFromBstr(ADestDir);
    const std::string folder = SearchFolder(mask);
    Ihelper& self = *this;
    // Each folder's copy would go to the root's folder of its name.
    std::string answer = AnswerFailure([&] { RefuseRootFolder(destination); });
    if (!answer.empty()) return answer;
    sys::DirectorySearch search(mask);
    sys::FindData entry;
    while (answer.empty() && search.Next(entry)) {
      if ((entry.attributes & sys::FILE_ATTRIBUTE_DIRECTORY) == 0) continue;
      if (entry.name == "." || entry.name == "..") continue;
      const OwnedBstr source(BstrFromAnsi(folder + entry.name + "/*.*"));
      const OwnedBstr target(BstrFromAnsi(destination + "/" + entry.name));
      OwnedBstr copied;
      CheckNestedCall(self.copyFiles(source.Get(), target.Get(), VARIANT_TRUE, copied.Receive()));
      answer = AnsiFromBstr(copied.Get());
    }
    return answer;
  });
}

HRESULT Thelper::regGetValue(BSTR AKey, BSTR AName, BSTR ADefault, BSTR* res) {
  return RunMethod(res, [&] {
    return ReadRegistrySetting(AnsiFromBstr(AKey), AnsiFromBstr(AName), AnsiFromBstr(ADefault));
  });
}

HRESULT Thelper::regSetValue(BSTR AKey, BSTR AName, BSTR AValue) {
  return RunMethod(
      [&] { WriteRegistrySetting(AnsiFromBstr(AKey), AnsiFromBstr(AName), AnsiFromBstr(AValue)); });
}

HRESULT Thelper::packCertsInStorage(BSTR AStorageFileName, BSTR AFileMask) {
  return RunMethod([&] {
    const std::string storage = AnsiFromBstr(AStorageFileName);
    const platform::crypt::CertStore store = CollectFirstCertificates(AnsiFromBstr(AFileMask));
    const std::string folder = ParentFolder(storage);
    if (!folder.empty()) CreateDirTreeOf(*this, folder);
    // Written whole or not at all, held as every whole-file output is; a
    // failure is not reported.
    try {
      WriteWholeFile(storage, store.Serialize());
    } catch (const EStreamError&) {
    }
  });
}

HRESULT Thelper::getString(BSTR APath, BSTR* res) {
  if (res != nullptr) *res = nullptr;
  return RunMethod([&] {
    OwnedBstr text(ReadLocation(AnsiFromBstr(APath)));
    if (res != nullptr) *res = text.Detach();
  });
}

HRESULT Thelper::putString(BSTR AString, BSTR APath) {
  return RunMethod([&] {
    const std::string path = AnsiFromBstr(APath);
    const std::string text = AnsiFromBstr(AString);
    const TLocation location = JudgeLocation(path);
    if (location.Kind == TLocationKind::Http) return PostText(text, location.URI);
    const std::string folder = ParentFolder(path);
    if (!folder.empty()) CreateDirTreeOf(*this, folder);
    TFileOverwrite file(path);
    file.Output().WriteBuffer(
        std::span(reinterpret_cast<const std::uint8_t*>(text.data()), text.size()));
    file.Commit();
  });
}

HRESULT Thelper::fileExists(BSTR APath, VARIANT_BOOL* res) {
  return RunMethod(res, [&] {
    sys::DirectorySearch search(AnsiFromBstr(APath));
    sys::FindData entry;
    return search.Next(entry) && (entry.attributes & sys::FILE_ATTRIBUTE_DIRECTORY) == 0;
  });
}

HRESULT Thelper::copyURI(BSTR ASrc, BSTR ADest) {
  return RunMethod([&] {
    // Both are judged before anything is opened, the source first.
    const TLocation source = JudgeLocation(AnsiFromBstr(ASrc));
    const TLocation destination = JudgeLocation(AnsiFromBstr(ADest));
    TransferURI(source, destination, {}, {});
  });
}

}  // namespace varnock
