// For a library or program whose own C library functions stand in front of
// the C library's: the definition it stands in front of, and the mode that
// an open's variadic argument carries.
#pragma once

#include <dlfcn.h>
#include <fcntl.h>
#include <sys/types.h>

#include <cstdarg>

namespace varnock::testing {

// The next definition of the function `name` after the caller's own.
template <typename Function>
Function NextDefinition(const char* name) {
  return reinterpret_cast<Function>(::dlsym(RTLD_NEXT, name));
}

// The mode an open (open, openat) is given: in its variadic arguments, which
// hold one only when the flags make a file.
inline mode_t OpenMode(int flags, va_list arguments) {
  if ((flags & O_CREAT) == 0 && (flags & O_TMPFILE) != O_TMPFILE) return 0;
  return va_arg(arguments, mode_t);
}

}  // namespace varnock::testing
