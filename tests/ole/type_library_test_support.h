// What the type library tests share: the fixture library's path and loading
// it, with the interface owner and BSTR texts of the runtime's tests.
#pragma once

#include <gtest/gtest.h>

#include <string>

#include "platform/base/error_codes.h"
#include "platform/ole/automation.h"
#include "tests/ole/interface_values.h"

namespace type_library_test {

using varnock::testing::Take;
using varnock::testing::Wide;

// The path of the fixture shared object, as LoadTypeLib takes it.
inline std::u16string FixturePath() {
  return Wide(VARNOCK_TEST_TYPE_LIBRARY);
}

inline void LoadFixture(ComPtr<ITypeLib>& library) {
  ASSERT_EQ(LoadTypeLib(FixturePath().c_str(), library.Receive()), S_OK);
  ASSERT_NE(library.Get(), nullptr);
}

}  // namespace type_library_test
