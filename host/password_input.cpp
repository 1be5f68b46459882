// Reading a password from a file, a pipe or the terminal.
#include "host/password_input.h"

#include <fcntl.h>
#include <termios.h>
#include <unistd.h>

#include <cerrno>
#include <iostream>

#include "host/failure.h"
#include "platform/base/error_codes.h"

namespace varnock::host {
namespace {

// Turns the terminal's echo off for the scope of a password prompt.
class EchoOff {
 public:
  EchoOff() : m_active(tcgetattr(STDIN_FILENO, &m_saved) == 0) {
    if (!m_active) return;
    termios quiet = m_saved;
    quiet.c_lflag &= ~static_cast<tcflag_t>(ECHO);
    tcsetattr(STDIN_FILENO, TCSAFLUSH, &quiet);
  }
  EchoOff(const EchoOff&) = delete;
  EchoOff& operator=(const EchoOff&) = delete;
  ~EchoOff() {
    if (m_active) tcsetattr(STDIN_FILENO, TCSAFLUSH, &m_saved);
  }

 private:
  termios m_saved{};
  bool m_active;
};

// The first line of what the descriptor gives, without its CR LF or LF,
// read straight into the secret's own memory.
SecretBytes FirstLine(int fd) {
  SecretBytes line;
  char octet = 0;
  for (;;) {
    const ssize_t count = read(fd, &octet, 1);
    if (count < 0 && errno == EINTR) continue;
    if (count <= 0 || octet == '\n') break;
    line.Append(std::string_view(&octet, 1));
  }
  WipeSecret(&octet, 1);
  if (line.Text().ends_with('\r')) line.Resize(line.Size() - 1);
  return line;
}

}  // namespace

SecretBytes ReadPassword(const std::optional<std::string>& password_file,
                         const std::string& source) {
  if (password_file) {
    const int fd = open(password_file->c_str(), O_RDONLY | O_CLOEXEC);
    if (fd < 0) {
      throw Failure(source, "cannot read the file \"" + *password_file + "\"",
                    HresultFromWin32(ERROR_FILE_NOT_FOUND));
    }
    SecretBytes password = FirstLine(fd);
    close(fd);
    return password;
  }
  if (isatty(STDIN_FILENO) == 0) return FirstLine(STDIN_FILENO);
  std::cerr << "PFX password: " << std::flush;
  const EchoOff echo_off;
  SecretBytes password = FirstLine(STDIN_FILENO);
  std::cerr << '\n';
  return password;
}

}  // namespace varnock::host
