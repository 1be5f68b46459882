// The diagnostic log's destination and its lines.
#include "platform/sys/diagnostic_log.h"

#include <fcntl.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <ctime>
#include <string>

#include "platform/base/hex_code.h"
#include "platform/base/utf.h"
#include "platform/sys/status_line.h"

namespace platform::sys {
namespace {

constexpr int kOff = -1;

// Opened once and kept open to the end of the process.
int Destination() {
  static const int destination = [] {
    const char* name = std::getenv("VARNOCK_LOG");
    if (name == nullptr || *name == '\0') return kOff;
    if (std::string_view(name) == "stderr") return STDERR_FILENO;
    const int file = open(name, O_WRONLY | O_APPEND | O_CREAT | O_CLOEXEC, 0600);
    if (file < 0) std::fprintf(stderr, "varnock: VARNOCK_LOG \"%s\" cannot be opened\n", name);
    return file < 0 ? kOff : file;
  }();
  return destination;
}

// Appends `text` to `line` escaped as WriteDiagnosticLine says.
void AppendEscaped(std::string& line, std::string_view text) {
  while (!text.empty()) {
    const auto octet = static_cast<unsigned char>(text.front());
    const std::size_t length = base::Utf8SequenceLength(text);
    if (octet == '\\') {
      line += "\\\\";
    } else if (octet == '\n') {
      line += "\\n";
    } else if (octet == '\r') {
      line += "\\r";
    } else if (octet == '\t') {
      line += "\\t";
    } else if (length == 0 || octet < 0x20 || octet == 0x7F) {
      line += "\\x" + base::HexCode(octet).substr(6);
    } else {
      line.append(text.substr(0, length));
      text.remove_prefix(length);
      continue;
    }
    text.remove_prefix(1);
  }
}

}  // namespace

bool DiagnosticLogOn() {
  return Destination() != kOff;
}

void WriteDiagnosticLine(std::string_view text) {
  const int destination = Destination();
  if (destination == kOff) return;
  const auto now = std::chrono::system_clock::now();
  const std::time_t seconds = std::chrono::system_clock::to_time_t(now);
  const auto millis =
      std::chrono::duration_cast<std::chrono::milliseconds>(now.time_since_epoch()).count() % 1000;
  std::tm utc{};
  gmtime_r(&seconds, &utc);
  char stamp[64];
  std::snprintf(stamp, sizeof stamp, "%04d-%02d-%02dT%02d:%02d:%02d.%03dZ %d ", utc.tm_year + 1900,
                utc.tm_mon + 1, utc.tm_mday, utc.tm_hour, utc.tm_min, utc.tm_sec,
                static_cast<int>(millis), static_cast<int>(getpid()));
  std::string line = stamp;
  AppendEscaped(line, text);
  line += '\n';
  if (destination == STDERR_FILENO) {
    WriteStandardError(line);
    return;
  }
  // A line the destination refuses is dropped: the log never fails a call.
  static_cast<void>(write(destination, line.data(), line.size()));
}

}  // namespace platform::sys
