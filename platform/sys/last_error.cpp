// The thread-local last error and the one map from errno to Windows codes.
#include "platform/sys/last_error.h"

#include <cerrno>
#include <cstdio>
#include <utility>

#include "platform/base/error_codes.h"
#include "platform/base/hex_code.h"
#include "platform/sys/diagnostic_log.h"

namespace {
// Keeps a failure as a pair, a Windows code and an optional text, separately for each thread, so a
// failure on one thread never shows on another. Both setters write the two together, so the text
// belongs to the code beside it. POSIX failures can enter through FailWithErrno, which translates
// errno and stores the code without text.
thread_local DWORD t_last_error = ERROR_SUCCESS;
thread_local std::string t_last_error_reason;
}  // namespace

extern "C" DWORD GetLastError() {
  return t_last_error;
}
extern "C" void SetLastError(DWORD code) {
  t_last_error = code;
  // Otherwise the text of an earlier failure would be read as the reason for this code.
  t_last_error_reason.clear();
}

namespace platform::sys {

void SetLastErrorWithReason(DWORD code, std::string reason) {
  if (!reason.empty() && DiagnosticLogOn()) {
    WriteDiagnosticLine("platform failure " + base::HexCode(code) + ": " + reason);
  }
  // Stored after logging, so the pair holds this failure whatever the logging left there.
  t_last_error = code;
  t_last_error_reason = std::move(reason);
}

// The reference is to the thread's own string, which the next setter call on that thread changes;
// copy it to keep the text.
const std::string& LastErrorReason() {
  return t_last_error_reason;
}

DWORD Win32ErrorFromErrno(int error) {
  switch (error) {
    case 0:
      return ERROR_SUCCESS;
    case ENOENT:
      return ERROR_FILE_NOT_FOUND;
    case ENOTDIR:
      return ERROR_PATH_NOT_FOUND;
    case EMFILE:
    case ENFILE:
      return ERROR_TOO_MANY_OPEN_FILES;
    case EACCES:
    case EPERM:
    case EISDIR:
    case EROFS:
      return ERROR_ACCESS_DENIED;
    case EBADF:
      return ERROR_INVALID_HANDLE;
    case ENOMEM:
      return ERROR_NOT_ENOUGH_MEMORY;
    case EEXIST:
      return ERROR_ALREADY_EXISTS;
    case ENOTEMPTY:
      return ERROR_DIR_NOT_EMPTY;
    case ENOSPC:
    case EDQUOT:
    case EFBIG:
      return ERROR_DISK_FULL;
    case ENAMETOOLONG:
      return ERROR_FILENAME_EXCED_RANGE;
    case EINVAL:
      return ERROR_INVALID_PARAMETER;
    case EBUSY:
      return ERROR_BUSY;
    case EWOULDBLOCK:
      return ERROR_SHARING_VIOLATION;
    case EPIPE:
      return ERROR_BROKEN_PIPE;
    case ETIMEDOUT:
      return ERROR_TIMEOUT;
    case ENOSYS:
    case EOPNOTSUPP:
      return ERROR_NOT_SUPPORTED;
    case ELOOP:
      return ERROR_INVALID_NAME;
    // An errno without a case, such as EIO, ends here, so this code alone does not identify the
    // cause.
    default:
      return ERROR_INVALID_FUNCTION;
  }
}

// Call this directly after the failing call, before another one can change errno.
bool FailWithErrno() {
  SetLastError(Win32ErrorFromErrno(errno));
  return false;
}

}  // namespace platform::sys
