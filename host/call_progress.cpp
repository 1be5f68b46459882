// The progress line of a long call on standard error.
#include "host/call_progress.h"

#include <unistd.h>

#include <algorithm>
#include <charconv>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <string_view>

#include "platform/sys/status_line.h"

namespace varnock::host {
namespace {

constexpr std::chrono::milliseconds kDefaultDelay{3000};
constexpr std::chrono::milliseconds kRedraw{250};
constexpr std::size_t kBarWidth = 24;

// VARNOCK_PROGRESS_DELAY_MS, a count of milliseconds; the default for
// anything else.
std::chrono::milliseconds Delay() {
  const char* variable = std::getenv("VARNOCK_PROGRESS_DELAY_MS");
  if (variable == nullptr) return kDefaultDelay;
  const std::string_view text = variable;
  unsigned milliseconds = 0;
  const auto [end, error] = std::from_chars(text.data(), text.data() + text.size(), milliseconds);
  if (error != std::errc() || end != text.data() + text.size() || text.empty()) {
    return kDefaultDelay;
  }
  return std::chrono::milliseconds(milliseconds);
}

// "512 B", "1.5 KiB", "12.0 MiB", "3.2 GiB".
std::string SizeText(double bytes) {
  static constexpr const char* kUnits[] = {"B", "KiB", "MiB", "GiB", "TiB"};
  std::size_t unit = 0;
  while (bytes >= 1024 && unit + 1 < std::size(kUnits)) {
    bytes /= 1024;
    ++unit;
  }
  char text[32];
  if (unit == 0) {
    std::snprintf(text, sizeof text, "%.0f B", bytes);
  } else {
    std::snprintf(text, sizeof text, "%.1f %s", bytes, kUnits[unit]);
  }
  return text;
}

// The line for `done` of `total` bytes after `seconds`:
// "[############------------]  1.5 MiB / 3.0 MiB  750.0 KiB/s".
std::string ProgressLineText(std::uint64_t done, std::uint64_t total, double seconds) {
  done = std::min(done, total);
  const std::size_t filled =
      total == 0 ? 0
                 : static_cast<std::size_t>(static_cast<double>(kBarWidth) *
                                            static_cast<double>(done) / static_cast<double>(total));
  std::string line = "[" + std::string(filled, '#') + std::string(kBarWidth - filled, '-') + "]  ";
  line += SizeText(static_cast<double>(done)) + " / " + SizeText(static_cast<double>(total));
  if (seconds > 0) line += "  " + SizeText(static_cast<double>(done) / seconds) + "/s";
  return line;
}

}  // namespace

CallProgress::CallProgress()
    : m_before(platform::sys::CurrentReadProgress()), m_start(std::chrono::steady_clock::now()) {
  if (!isatty(STDERR_FILENO)) return;
  m_thread = std::thread([this] { Draw(); });
}

CallProgress::~CallProgress() {
  if (!m_thread.joinable()) return;
  {
    std::lock_guard lock(m_mutex);
    m_ended = true;
  }
  m_wake.notify_one();
  m_thread.join();
  platform::sys::ClearStatusLine();
}

void CallProgress::Draw() {
  std::unique_lock lock(m_mutex);
  if (m_wake.wait_for(lock, Delay(), [this] { return m_ended; })) return;
  do {
    const platform::sys::ReadProgress now = platform::sys::CurrentReadProgress();
    // Files that were open before the call may close unread during it.
    if (now.total > m_before.total) {
      const std::chrono::duration<double> elapsed = std::chrono::steady_clock::now() - m_start;
      platform::sys::DrawStatusLine(
          ProgressLineText(now.done - m_before.done, now.total - m_before.total, elapsed.count()));
    }
  } while (!m_wake.wait_for(lock, kRedraw, [this] { return m_ended; }));
}

}  // namespace varnock::host
