// File descriptor ownership.
#include "platform/sys/descriptor.h"

#include <unistd.h>

#include <utility>

namespace platform::sys {

Descriptor::~Descriptor() {
  Close();
}

bool Descriptor::Close() {
  if (m_fd < 0) return true;
  return ::close(std::exchange(m_fd, -1)) == 0;
}

Descriptor::Descriptor(Descriptor&& other) noexcept : m_fd(std::exchange(other.m_fd, -1)) {}

Descriptor& Descriptor::operator=(Descriptor&& other) noexcept {
  if (this != &other) {
    Close();
    m_fd = std::exchange(other.m_fd, -1);
  }
  return *this;
}

}  // namespace platform::sys
