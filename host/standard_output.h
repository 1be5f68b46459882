// Standard output as the varnock command writes it: std::cout goes through
// stdout as before, but the first write that fails is remembered with its
// reason, so that output lost to a full disk or a broken descriptor fails
// the command instead of vanishing. stdio alone keeps only a flag: the
// reason of a failed write is gone by the time the output is closed.
#pragma once

#include <streambuf>

namespace varnock::host {

class StandardOutput final : private std::streambuf {
 public:
  // Puts std::cout through this object until it is destroyed.
  StandardOutput();
  StandardOutput(const StandardOutput&) = delete;
  StandardOutput& operator=(const StandardOutput&) = delete;
  ~StandardOutput() override;

  // Flushes stdout and closes descriptor 1. Returns the errno of the first
  // write, flush or close that failed, 0 when all the output went out (or
  // there was none for a descriptor that was never open).
  int Close();

 private:
  int_type overflow(int_type octet) override;
  std::streamsize xsputn(const char* text, std::streamsize count) override;
  int sync() override;
  // Remembers errno as the reason unless one is already there.
  void Failed();

  std::streambuf* m_previous;
  int m_error = 0;
};

}  // namespace varnock::host
