// The checked standard output of the varnock command.
#include "host/standard_output.h"

#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <iostream>

namespace varnock::host {

StandardOutput::StandardOutput() : m_previous(std::cout.rdbuf(this)) {}

StandardOutput::~StandardOutput() {
  std::cout.rdbuf(m_previous);
}

void StandardOutput::Failed() {
  if (m_error == 0) m_error = errno != 0 ? errno : EIO;
}

StandardOutput::int_type StandardOutput::overflow(int_type octet) {
  if (traits_type::eq_int_type(octet, traits_type::eof())) return traits_type::not_eof(octet);
  errno = 0;
  if (std::putc(traits_type::to_char_type(octet), stdout) == EOF) {
    Failed();
    return traits_type::eof();
  }
  return octet;
}

std::streamsize StandardOutput::xsputn(const char* text, std::streamsize count) {
  errno = 0;
  const std::size_t written = std::fwrite(text, 1, static_cast<std::size_t>(count), stdout);
  if (written != static_cast<std::size_t>(count)) Failed();
  return static_cast<std::streamsize>(written);
}

int StandardOutput::sync() {
  errno = 0;
  if (std::fflush(stdout) == 0) return 0;
  Failed();
  return -1;
}

int StandardOutput::Close() {
  sync();
  // A network file system may report a failed write only when it is closed.
  errno = 0;
  if (close(STDOUT_FILENO) != 0 && errno != EBADF) Failed();
  return m_error;
}

}  // namespace varnock::host
