// The progress line of a long call on a terminal: while the call runs
// longer than VARNOCK_PROGRESS_DELAY_MS (3000 by default), standard error
// shows a bar with the bytes read of the files the call goes through, their
// total and the rate, redrawn in place and wiped when the call returns.
// Nothing is drawn when standard error is not a terminal, nor while the call
// reads no file.
#pragma once

#include <chrono>
#include <condition_variable>
#include <mutex>
#include <thread>

#include "platform/sys/read_progress.h"

namespace varnock::host {

// Shows the line for the life of the object.
class CallProgress {
 public:
  CallProgress();
  ~CallProgress();
  CallProgress(const CallProgress&) = delete;
  CallProgress& operator=(const CallProgress&) = delete;

 private:
  void Draw();

  const platform::sys::ReadProgress m_before;
  const std::chrono::steady_clock::time_point m_start;
  std::mutex m_mutex;
  std::condition_variable m_wake;
  bool m_ended = false;
  std::thread m_thread;  // drawing; none when standard error is no terminal
};

}  // namespace varnock::host
