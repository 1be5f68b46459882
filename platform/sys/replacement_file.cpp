// Files written beside their targets and put in their place when whole.
#include "platform/sys/replacement_file.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <utility>

#include "platform/base/error_codes.h"
#include "platform/sys/descriptor.h"
#include "platform/sys/final_path.h"
#include "platform/sys/internal/path_errors.h"
#include "platform/sys/last_error.h"

namespace platform::sys {
namespace {

// A drawn name that clashes with an existing file is drawn again; this many
// clashes in a row mean something else is wrong.
constexpr int kNameDraws = 16;

// A temporary name of fixed length, so that a target whose name is as long
// as the file system allows still gets one. The first draw counts on from a
// random start of the process's, which costs no call; a name that clashes
// is drawn at random, so that names put there ahead by others do not keep
// the file out.
std::string TemporaryNameIn(std::string_view folder_part, int draw) {
  static std::atomic<std::uint32_t> next{arc4random()};
  const std::uint32_t number =
      draw == 0 ? next.fetch_add(1, std::memory_order_relaxed) : arc4random();
  char name[32];
  std::snprintf(name, sizeof name, ".varnock-%08X.tmp", static_cast<unsigned>(number));
  return std::string(folder_part) + name;
}

// The folder part of a path, up to and including its last "/"; "" for a
// bare name.
std::string_view FolderPart(std::string_view path) {
  const auto slash = path.rfind('/');
  return slash == std::string_view::npos ? std::string_view() : path.substr(0, slash + 1);
}

bool FailWithCode(DWORD code, const char* function, int error) {
  SetLastErrorWithReason(code, std::string(function) + ": " + std::strerror(error));
  return false;
}

// A new file's mode: 0666 less the umask, which only /proc tells without
// setting it (for every thread at once); 0600 where /proc does not tell.
unsigned NewFileMode() {
  const Descriptor status(::open("/proc/self/status", O_RDONLY | O_CLOEXEC));
  char text[1024];
  const ssize_t count = status.IsOpen() ? ::read(status.Get(), text, sizeof text - 1) : -1;
  if (count <= 0) return 0600;
  text[count] = '\0';
  const char* field = std::strstr(text, "\nUmask:");
  if (field == nullptr) return 0600;
  return 0666 & ~static_cast<unsigned>(std::strtoul(field + 7, nullptr, 8));
}

// Sets the last error for the failed `function` and returns false.
bool Fail(const char* function, int error) {
  return FailWithCode(Win32ErrorFromErrno(error), function, error);
}

// A name that is taken is the answer CommitAsNew gives for an existing
// target, which its callers meet by replacing it: no failure to report.
bool AnswerTaken() {
  SetLastError(ERROR_ALREADY_EXISTS);
  return false;
}

// The same for a temporary file that could not be created: one beside a
// path gets the code File::Open gives for that path.
bool FailToCreate(int folder, const std::string& temporary, int error) {
  if (folder != AT_FDCWD) return Fail("openat", error);
  errno = error;
  internal::FailForPath(temporary);
  return FailWithCode(GetLastError(), "openat", error);
}

}  // namespace

ReplacementFile::ReplacementFile(int folder, std::string target, std::string temporary, File file,
                                 Permissions permissions)
    : m_folder(folder),
      m_target(std::move(target)),
      m_temporary(std::move(temporary)),
      m_file(std::move(file)),
      m_permissions(permissions) {}

ReplacementFile::ReplacementFile(ReplacementFile&& other) noexcept
    : m_folder(other.m_folder),
      m_target(std::move(other.m_target)),
      m_temporary(std::move(other.m_temporary)),
      m_file(std::move(other.m_file)),
      m_pending(std::exchange(other.m_pending, false)),
      m_permissions(other.m_permissions),
      m_replaced_mode(other.m_replaced_mode),
      m_registered(std::move(other.m_registered)) {}

ReplacementFile::~ReplacementFile() {
  m_file.Close();
  if (m_pending && !m_temporary.empty()) ::unlinkat(m_folder, m_temporary.c_str(), 0);
}

std::optional<ReplacementFile> ReplacementFile::Beside(std::string_view path,
                                                       Permissions permissions, Naming naming) {
  auto native = SystemPath(path);
  if (!native) return std::nullopt;
  return Create(AT_FDCWD, std::move(*native), naming, permissions);
}

std::optional<ReplacementFile> ReplacementFile::InFolder(int folder, std::string_view name,
                                                         Naming naming, Permissions permissions) {
  if (!internal::IsWholeName(name)) return std::nullopt;
  return Create(folder, std::string(name), naming, permissions);
}

std::optional<ReplacementFile> ReplacementFile::Create(int folder, std::string target,
                                                       Naming naming, Permissions permissions) {
  const std::optional<unsigned> mode = permissions.m_mode;
  int fd = -1;
  if (naming == Naming::None) {
    const std::string folder_part(FolderPart(target));
    fd = ::openat(folder, folder_part.empty() ? "." : folder_part.c_str(),
                  O_TMPFILE | O_RDWR | O_CLOEXEC, mode ? 0600 : 0666);
    // File systems without unnamed files get a named one.
  }
  const bool unnamed = fd >= 0;

  std::string temporary;
  for (int draw = 0; fd < 0 && draw < kNameDraws; ++draw) {
    temporary = TemporaryNameIn(FolderPart(target), draw);
    fd = ::openat(folder, temporary.c_str(), O_RDWR | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC,
                  0600);
    if (fd < 0 && errno != EEXIST) break;
  }
  if (fd < 0) {
    FailToCreate(folder, temporary, errno);
    return std::nullopt;
  }
  ReplacementFile file(folder, std::move(target), std::move(temporary),
                       File(fd, GENERIC_READ | GENERIC_WRITE), permissions);
  if (!unnamed) file.m_registered = RemovedOnSignal(folder, file.m_temporary);
  // No one reaches an unnamed file: it may have its mode at once.
  if (unnamed && mode && ::fchmod(fd, static_cast<mode_t>(*mode)) != 0) {
    Fail("fchmod", errno);
    return std::nullopt;
  }
  return file;
}

bool ReplacementFile::Sync() {
  if (::fsync(m_file.m_fd.Get()) != 0) return Fail("fsync", errno);
  return true;
}

bool ReplacementFile::Abandon(const char* function) {
  const int error = errno;
  m_file.Close();
  if (!m_temporary.empty()) ::unlinkat(m_folder, m_temporary.c_str(), 0);
  m_pending = false;
  m_registered.Reset();
  return Fail(function, error);
}

std::optional<unsigned> ReplacementFile::ReplacedMode() const {
  if (!m_permissions.m_of_replaced) return std::nullopt;
  if (m_replaced_mode) return m_replaced_mode;
  struct stat replaced {};
  if (::fstatat(m_folder, m_target.c_str(), &replaced, 0) != 0 || !S_ISREG(replaced.st_mode)) {
    return std::nullopt;
  }
  return replaced.st_mode & 07777;
}

bool ReplacementFile::SetCommittedMode() {
  const unsigned mode =
      ReplacedMode().value_or(m_permissions.m_mode ? *m_permissions.m_mode : NewFileMode());
  // A file closed for a writer that opened it again by name is reached by
  // that name.
  return m_file.m_fd.IsOpen() ? ::fchmod(m_file.m_fd.Get(), mode) == 0
                              : ::fchmodat(m_folder, m_temporary.c_str(), mode, 0) == 0;
}

bool ReplacementFile::CloseChecked() {
  return m_file.m_fd.Close();
}

bool ReplacementFile::LinkUnnamed(const char* name) const {
  // By the descriptor itself where the process may (it needs
  // CAP_DAC_READ_SEARCH), which spares the kernel a walk through /proc;
  // refused once, never tried again.
  static std::atomic<bool> by_descriptor_refused{false};
  if (!by_descriptor_refused.load(std::memory_order_relaxed)) {
    if (::linkat(m_file.m_fd.Get(), "", m_folder, name, AT_EMPTY_PATH) == 0) return true;
    if (errno != ENOENT) return false;
  }
  const std::string self = "/proc/self/fd/" + std::to_string(m_file.m_fd.Get());
  const bool linked = ::linkat(AT_FDCWD, self.c_str(), m_folder, name, AT_SYMLINK_FOLLOW) == 0;
  // The same ENOENT here means the folder went, not a refusal.
  if (linked || errno != ENOENT) by_descriptor_refused.store(true, std::memory_order_relaxed);
  return linked;
}

bool ReplacementFile::Commit() {
  if (m_temporary.empty()) {
    if (!m_replaced_mode) {
      if (LinkUnnamed(m_target.c_str())) {
        m_file.Close();
        m_pending = false;
        return true;
      }
      if (errno != EEXIST) return Abandon("linkat");
    }
    // No one reached the file: it is given the mode of the file it
    // replaces before it has a name.
    if (const auto mode = ReplacedMode(); mode && ::fchmod(m_file.m_fd.Get(), *mode) != 0) {
      return Abandon("fchmod");
    }
    // Over an existing target the file is linked in under a name of its own
    // and renamed.
    for (int draw = 0; draw < kNameDraws && m_temporary.empty(); ++draw) {
      std::string name = TemporaryNameIn(FolderPart(m_target), draw);
      if (LinkUnnamed(name.c_str())) {
        m_temporary = std::move(name);
        m_registered = RemovedOnSignal(m_folder, m_temporary);
      } else if (errno != EEXIST) {
        break;
      }
    }
    if (m_temporary.empty()) return Abandon("linkat");
  } else if (!SetCommittedMode()) {
    return Abandon("fchmod");
  }
  if (!CloseChecked()) return Abandon("close");
  if (::renameat(m_folder, m_temporary.c_str(), m_folder, m_target.c_str()) != 0) {
    return Abandon("renameat");
  }
  m_pending = false;
  m_registered.Reset();
  return true;
}

bool ReplacementFile::CommitAsNew() {
  // A link never takes an existing name's place; the file that meets one is
  // kept, so that its content can still replace what is there.
  if (m_temporary.empty()) {
    if (!LinkUnnamed(m_target.c_str())) {
      return errno == EEXIST ? AnswerTaken() : Abandon("linkat");
    }
    m_file.Close();
    m_pending = false;
    return true;
  }
  if (!SetCommittedMode()) return Abandon("fchmod");
  if (!CloseChecked()) return Abandon("close");
  if (::linkat(m_folder, m_temporary.c_str(), m_folder, m_target.c_str(), 0) != 0) {
    return errno == EEXIST ? AnswerTaken() : Abandon("linkat");
  }
  ::unlinkat(m_folder, m_temporary.c_str(), 0);
  m_pending = false;
  m_registered.Reset();
  return true;
}

std::optional<FileOverwrite> FileOverwrite::Open(std::string_view path,
                                                 ReplacementFile::Permissions permissions,
                                                 ReplacementFile::Naming naming,
                                                 std::optional<ReplacementFile> written) {
  const std::string native = NativePath(path);
  // Held first: a new file, the usual case, costs this one failed open.
  FileOverwrite overwrite(File::Open(native, GENERIC_WRITE, 0, OPEN_EXISTING));
  if (!overwrite.m_held.IsOpen()) {
    if (GetLastError() != ERROR_FILE_NOT_FOUND) return std::nullopt;
    if (!overwrite.ReplaceBeside(native, permissions, naming)) return std::nullopt;
    return overwrite;
  }
  if (!overwrite.MeetHeld(native, permissions, naming, std::move(written))) return std::nullopt;
  return overwrite;
}

std::optional<FileOverwrite> FileOverwrite::OfHeld(std::string_view path, File held,
                                                   ReplacementFile::Permissions permissions) {
  FileOverwrite overwrite(std::move(held));
  if (!overwrite.MeetHeld(NativePath(path), permissions, ReplacementFile::Naming::None,
                          std::nullopt)) {
    return std::nullopt;
  }
  return overwrite;
}

bool FileOverwrite::MeetHeld(const std::string& native, ReplacementFile::Permissions permissions,
                             ReplacementFile::Naming naming,
                             std::optional<ReplacementFile> written) {
  // The open found what the held file is (a folder is refused there).
  if (!m_held.m_position) {
    // A device has no content to lose; it is written through the handle
    // that holds it: a FIFO opened again could meet no reader any more, once
    // the one there saw the first handle close.
    return true;
  }
  // A link there is written through: a file renamed over it would replace
  // the link itself. Links among the folders lead the rename where they lead
  // the path.
  if (IsSymbolicLink(native)) {
    if (!ReplaceBeside(FinalPathName(native).value_or(native), permissions, naming)) return false;
  } else if (!written) {
    if (!ReplaceBeside(native, permissions, naming)) return false;
  } else {
    m_replacement.emplace(std::move(*written));
    m_content_written = true;
  }
  // Whichever path it has, the replacement takes the held file's place.
  m_replacement->Replaces(m_held.m_mode_at_open);
  return true;
}

bool FileOverwrite::ReplaceBeside(std::string_view path, ReplacementFile::Permissions permissions,
                                  ReplacementFile::Naming naming) {
  auto file = ReplacementFile::Beside(path, permissions, naming);
  if (!file) return false;
  m_replacement.emplace(std::move(*file));
  return true;
}

}  // namespace platform::sys
