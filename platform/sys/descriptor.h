// The owner of one open file descriptor, closed when its owner goes.
//
//   Descriptor file(::open(path, O_RDONLY | O_CLOEXEC));
//   if (!file.IsOpen()) return FailWithErrno();
//   ::read(file.Get(), buffer, size);
#pragma once

namespace platform::sys {

// Move-only; an owner of -1 holds nothing.
class Descriptor {
 public:
  Descriptor() = default;
  explicit Descriptor(int fd) : m_fd(fd) {}
  ~Descriptor();
  Descriptor(Descriptor&& other) noexcept;
  Descriptor& operator=(Descriptor&& other) noexcept;
  Descriptor(const Descriptor&) = delete;
  Descriptor& operator=(const Descriptor&) = delete;

  bool IsOpen() const { return m_fd >= 0; }
  int Get() const { return m_fd; }
  // Closes it now; false when close(2) reports a failure (a delayed write
  // error shows there), true when nothing was open.
  bool Close();

 private:
  int m_fd = -1;
};

}  // namespace platform::sys
