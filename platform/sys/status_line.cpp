// The status line on standard error and the writes that go above it.
#include "platform/sys/status_line.h"

#include <unistd.h>

#include <cerrno>
#include <mutex>
#include <string>

namespace platform::sys {
namespace {

constexpr std::string_view kWipe = "\r\033[K";

struct StatusLineState {
  std::mutex mutex;
  std::string drawn;  // empty when the line is not on the screen
  int pauses = 0;
};

StatusLineState& State() {
  static StatusLineState state;
  return state;
}

// Standard error refusing a write loses the line, never the call.
void Write(std::string_view text) {
  while (!text.empty()) {
    const ssize_t written = write(STDERR_FILENO, text.data(), text.size());
    if (written < 0 && errno == EINTR) continue;
    if (written <= 0) return;
    text.remove_prefix(static_cast<std::size_t>(written));
  }
}

std::string Drawing(std::string_view text) {
  return "\r" + std::string(text) + std::string(kWipe.substr(1));
}

void Wipe(StatusLineState& state) {
  if (state.drawn.empty()) return;
  Write(kWipe);
  state.drawn.clear();
}

}  // namespace

void DrawStatusLine(std::string_view text) {
  StatusLineState& state = State();
  std::lock_guard lock(state.mutex);
  if (state.pauses > 0 || text.empty()) return;
  Write(Drawing(text));
  state.drawn = text;
}

void ClearStatusLine() {
  StatusLineState& state = State();
  std::lock_guard lock(state.mutex);
  Wipe(state);
}

void WriteStandardError(std::string_view text) {
  StatusLineState& state = State();
  std::lock_guard lock(state.mutex);
  if (state.drawn.empty()) {
    Write(text);
    return;
  }
  Write(std::string(kWipe).append(text).append(Drawing(state.drawn)));
}

StatusLinePause::StatusLinePause() {
  StatusLineState& state = State();
  std::lock_guard lock(state.mutex);
  Wipe(state);
  ++state.pauses;
}

StatusLinePause::~StatusLinePause() {
  StatusLineState& state = State();
  std::lock_guard lock(state.mutex);
  --state.pauses;
}

}  // namespace platform::sys
