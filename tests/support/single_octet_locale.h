// A single-octet locale for tests of locale-free character judgement:
// ru_RU.CP1251, in which std::isalnum and its kin take the Cyrillic letters
// 0xC0..0xFF for letters, built with localedef in a folder of its own that
// LOCPATH names while the object lives.
//
//   SingleOctetLocale locale;
//   if (!locale.Built()) GTEST_SKIP() << "localedef cannot build " << SingleOctetLocale::kName;
//   std::setlocale(LC_ALL, SingleOctetLocale::kName);
#pragma once

#include <clocale>
#include <cstdlib>
#include <optional>
#include <string>

#include "tests/support/temp_folder.h"

namespace varnock::testing {

class SingleOctetLocale {
 public:
  static constexpr const char* kName = "ru_RU.CP1251";

  SingleOctetLocale() {
    const std::string build =
        "localedef -i ru_RU -f CP1251 '" + (m_folder / kName) + "' >/dev/null 2>&1";
    m_built = std::system(build.c_str()) == 0;
    if (m_built) m_path.emplace("LOCPATH", m_folder.Path());
  }
  // The process goes back to the C locale.
  ~SingleOctetLocale() { std::setlocale(LC_ALL, "C"); }
  SingleOctetLocale(const SingleOctetLocale&) = delete;
  SingleOctetLocale& operator=(const SingleOctetLocale&) = delete;

  bool Built() const { return m_built; }

 private:
  TempFolder m_folder;
  bool m_built = false;
  std::optional<ScopedEnvironment> m_path;
};

}  // namespace varnock::testing
