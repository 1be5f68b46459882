#include "fuzz/fuzz_support.h"

#include <cstdio>
#include <cstdlib>
#include <fstream>

namespace varnock::fuzz {

testing::TemporaryProfile& Profile() {
  static testing::TemporaryProfile profile;
  return profile;
}

void WriteInput(const std::string& path, std::span<const std::uint8_t> octets) {
  std::ofstream file(path, std::ios::binary | std::ios::trunc);
  file.write(reinterpret_cast<const char*>(octets.data()),
             static_cast<std::streamsize>(octets.size()));
  if (!file.flush()) {
    std::fprintf(stderr, "cannot write %s\n", path.c_str());
    std::abort();
  }
}

std::uint8_t Input::TakeByte() {
  if (m_octets.empty()) return 0;
  const std::uint8_t first = m_octets.front();
  m_octets = m_octets.subspan(1);
  return first;
}

std::string_view Input::TakeText() {
  std::size_t end = 0;
  while (end < m_octets.size() && m_octets[end] != 0) ++end;
  const std::string_view text(reinterpret_cast<const char*>(m_octets.data()), end);
  m_octets = m_octets.subspan(end < m_octets.size() ? end + 1 : end);
  return text;
}

}  // namespace varnock::fuzz
