// The table of registered temporary names and the handler that removes them.
#include "platform/sys/removed_on_signal.h"

#include <fcntl.h>
#include <limits.h>
#include <signal.h>
#include <unistd.h>

#include <atomic>
#include <cstring>
#include <utility>

namespace platform::sys {
namespace {

// Far more than the files one process writes at once.
constexpr int kSlots = 64;

enum SlotState : int { kFree, kFilling, kRegistered };

struct Slot {
  std::atomic<int> state{kFree};
  int folder = AT_FDCWD;
  char name[PATH_MAX];
};

static_assert(std::atomic<int>::is_always_lock_free, "the handler reads the states");

Slot g_slots[kSlots];

void RemoveRegisteredAndEnd(int signal) {
  for (Slot& slot : g_slots) {
    if (slot.state.load(std::memory_order_acquire) == kRegistered) {
      ::unlinkat(slot.folder, slot.name, 0);
    }
  }
  // The action is the default one again (SA_RESETHAND); the signal, blocked
  // while this runs, ends the process as soon as the handler returns.
  ::raise(signal);
}

}  // namespace

RemovedOnSignal::RemovedOnSignal(int folder, std::string_view name) {
  if (name.empty() || name.size() >= PATH_MAX) return;
  for (int index = 0; index < kSlots; ++index) {
    int expected = kFree;
    if (!g_slots[index].state.compare_exchange_strong(expected, kFilling,
                                                      std::memory_order_acquire)) {
      continue;
    }
    Slot& slot = g_slots[index];
    slot.folder = folder;
    std::memcpy(slot.name, name.data(), name.size());
    slot.name[name.size()] = '\0';
    slot.state.store(kRegistered, std::memory_order_release);
    m_slot = index;
    return;
  }
}

RemovedOnSignal::RemovedOnSignal(RemovedOnSignal&& other) noexcept
    : m_slot(std::exchange(other.m_slot, -1)) {}

RemovedOnSignal& RemovedOnSignal::operator=(RemovedOnSignal&& other) noexcept {
  if (this != &other) {
    Reset();
    m_slot = std::exchange(other.m_slot, -1);
  }
  return *this;
}

void RemovedOnSignal::Reset() {
  if (m_slot < 0) return;
  g_slots[m_slot].state.store(kFree, std::memory_order_release);
  m_slot = -1;
}

void RemoveTemporaryFilesOnSignal() {
  for (const int signal : {SIGINT, SIGTERM}) {
    struct sigaction current {};
    if (::sigaction(signal, nullptr, &current) != 0 || current.sa_handler != SIG_DFL ||
        (current.sa_flags & SA_SIGINFO) != 0) {
      continue;
    }
    struct sigaction removing {};
    removing.sa_handler = RemoveRegisteredAndEnd;
    sigemptyset(&removing.sa_mask);
    removing.sa_flags = SA_RESETHAND;
    ::sigaction(signal, &removing, nullptr);
  }
}

}  // namespace platform::sys
