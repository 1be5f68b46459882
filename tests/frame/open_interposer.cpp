// The openat hook of open_interposer.h. The program's own openat stands in
// front of the C library's, which it calls through dlsym.
#undef _FORTIFY_SOURCE  // its inline openat would stand in the way of ours
#include "tests/frame/open_interposer.h"

#include <fcntl.h>

#include <cstdarg>
#include <utility>

#include "tests/support/interposition.h"

namespace varnock::testing {
namespace {

struct PendingChange {
  std::string name;
  std::function<void()> change;
  bool ran = false;
};

PendingChange& Pending() {
  static PendingChange pending;
  return pending;
}

}  // namespace

void BeforeNextOpenOf(std::string name, std::function<void()> change) {
  Pending() = PendingChange{std::move(name), std::move(change), false};
}

bool OpenChangeRan() {
  return Pending().ran;
}

}  // namespace varnock::testing

extern "C" int openat(int folder, const char* path, int flags, ...) {
  va_list arguments;
  va_start(arguments, flags);
  const mode_t mode = varnock::testing::OpenMode(flags, arguments);
  va_end(arguments);
  auto& pending = varnock::testing::Pending();
  if (pending.change && folder != AT_FDCWD && pending.name == path) {
    const auto change = std::exchange(pending.change, nullptr);
    pending.ran = true;
    change();
  }
  static const auto real =
      varnock::testing::NextDefinition<int (*)(int, const char*, int, ...)>("openat");
  return real(folder, path, flags, mode);
}
