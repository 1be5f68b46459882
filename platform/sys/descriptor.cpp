// File descriptor ownership.
#include "platform/sys/descriptor.h"

#include <unistd.h>

#include <utility>

namespace platform::sys {

Descriptor::~Descriptor() {
  if (m_fd >= 0) ::close(m_fd);
}

Descriptor::Descriptor(Descriptor&& other) noexcept : m_fd(std::exchange(other.m_fd, -1)) {}

Descriptor& Descriptor::operator=(Descriptor&& other) noexcept {
  if (this != &other) {
    if (m_fd >= 0) ::close(m_fd);
    m_fd = std::exchange(other.m_fd, -1);
  }
  return *this;
}

}  // namespace platform::sys
