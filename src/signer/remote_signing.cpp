// The working files of signURI and the two transfers around the signing.
#include "signer/remote_signing.h"

#include <fcntl.h>
#include <unistd.h>

#include <cerrno>
#include <vector>

#include "frame/file_operations.h"
#include "frame/random.h"
#include "frame/replacing_file.h"
#include "frame/streams.h"
#include "helper/uri_transfer.h"
#include "platform/base/error_codes.h"
#include "platform/sys/file_system.h"
#include "platform/sys/last_error.h"
#include "platform/sys/removed_on_signal.h"
#include "platform/sys/system_messages.h"

namespace varnock {

namespace sys = platform::sys;

namespace {

// A drawn name that is taken is drawn again; many in a row mean the folder
// is full of them.
constexpr int kNameDraws = 100;

// The lines of a text split at CR, LF or CR LF, empty ones left out.
std::vector<std::string> Lines(const std::string& AText) {
  std::vector<std::string> lines;
  std::size_t start = 0;
  while (start <= AText.size()) {
    const std::size_t end = AText.find_first_of("\r\n", start);
    const std::string line =
        AText.substr(start, end == std::string::npos ? std::string::npos : end - start);
    if (!line.empty()) lines.push_back(line);
    if (end == std::string::npos) break;
    start = end + (AText.compare(end, 2, "\r\n") == 0 ? 2 : 1);
  }
  return lines;
}

// The working folder, removed when nothing else is left in it.
class TWorkingFolder {
 public:
  explicit TWorkingFolder(std::string APath) : m_path(std::move(APath)) {}
  TWorkingFolder(const TWorkingFolder&) = delete;
  TWorkingFolder& operator=(const TWorkingFolder&) = delete;
  ~TWorkingFolder() { sys::RemoveDirectory(m_path); }

  const std::string& Path() const { return m_path; }

 private:
  std::string m_path;
};

// A working file, new and private to this call: created exclusively, so
// that no file of another call or user is taken, and deleted however the
// call ends, by a signal too. The signing and the transfers reach it by its
// name, so it has one.
class TWorkingFile {
 public:
  explicit TWorkingFile(const TWorkingFolder& AFolder)
      : m_path(NewFile(AFolder.Path())), m_registered(AT_FDCWD, sys::NativePath(m_path)) {}
  TWorkingFile(const TWorkingFile&) = delete;
  TWorkingFile& operator=(const TWorkingFile&) = delete;
  ~TWorkingFile() { sys::DeleteFile(m_path); }

  const std::string& Path() const { return m_path; }

 private:
  static std::string NewFile(const std::string& AFolder) {
    for (int draw = 0; draw < kNameDraws; ++draw) {
      std::string path = AFolder + "/Varnock" + std::to_string(Random(999999));
      const int fd =
          ::open(sys::NativePath(path).c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0600);
      if (fd >= 0) {
        ::close(fd);
        return path;
      }
      if (errno != EEXIST) RaiseCannotCreate(path, sys::Win32ErrorFromErrno(errno));
    }
    RaiseCannotCreate(AFolder + "/Varnock", ERROR_FILE_EXISTS);
  }

  std::string m_path;
  sys::RemovedOnSignal m_registered;
};

}  // namespace

void SignRemoteDocument(const std::string& AURI, const std::string& ASignURI,
                        const std::string& AURIHeaders, const std::string& ASignURIHeaders,
                        const TSignWorkingCopy& ASign) {
  const std::vector<std::string> uri_headers = Lines(AURIHeaders);
  const std::vector<std::string> sign_uri_headers = Lines(ASignURIHeaders);
  // Both locations are judged before anything is fetched or signed.
  const TLocation source = JudgeLocation(AURI);
  const TLocation destination = JudgeLocation(ASignURI);
  // Declared in this order, so that the folder is removed after both files.
  const TWorkingFolder folder(LibraryTempFolder("VarnockURI"));
  const TWorkingFile content(folder);
  const TWorkingFile signature(folder);
  TransferURI(source, LocalLocation(content.Path()), uri_headers, {});
  if (!ASign(content.Path(), signature.Path()).empty()) {
    // A refused signing writes no signature; the working file is still the
    // empty one made here, and is reported as the missing signature it stands for.
    throw EFOpenError("Cannot open file \"" + sys::FullPathName(sys::NativePath(signature.Path())) +
                      "\". " + sys::SysErrorMessage(ERROR_FILE_NOT_FOUND));
  }
  TransferURI(LocalLocation(signature.Path()), destination, {}, sign_uri_headers);
}

}  // namespace varnock
