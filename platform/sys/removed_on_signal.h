// Named temporary files that an interrupt or a termination request must not
// leave behind. A file is registered while it stands under its temporary
// name; the handler a host installs removes every registered file and then
// ends the process by the signal, as the signal's default action would.
//
//   RemoveTemporaryFilesOnSignal();             // once, by the host
//   RemovedOnSignal registered(AT_FDCWD, path);  // while `path` is temporary
//
// The handler does only what a signal handler may: it reads a fixed table of
// slots and unlinks their names. A name longer than a slot holds, or one more
// than the table holds, is not registered; such a file stays after a signal
// as every file stays after SIGKILL.
#pragma once

#include <string_view>

namespace platform::sys {

class RemovedOnSignal {
 public:
  // Registers nothing.
  RemovedOnSignal() = default;
  // Registers `name`, relative to the open folder `folder` (AT_FDCWD for a
  // path), which outlives the registration.
  RemovedOnSignal(int folder, std::string_view name);
  RemovedOnSignal(RemovedOnSignal&& other) noexcept;
  RemovedOnSignal& operator=(RemovedOnSignal&& other) noexcept;
  RemovedOnSignal(const RemovedOnSignal&) = delete;
  RemovedOnSignal& operator=(const RemovedOnSignal&) = delete;
  // Forgets the name; the file itself is left as it is.
  ~RemovedOnSignal() { Reset(); }

  // Forgets the name now: once the file has its final name or is gone.
  void Reset();

 private:
  int m_slot = -1;
};

// Installs the handler for SIGINT and SIGTERM where their action is still
// the default one, which would end the process: a signal that the process
// ignores or handles itself does not end it, and the file is removed in the
// usual way.
void RemoveTemporaryFilesOnSignal();

}  // namespace platform::sys
