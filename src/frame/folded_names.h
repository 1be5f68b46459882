// Names compared without letter case, as the platform's file system and
// archives compare them.
#pragma once

#include <string>
#include <string_view>

namespace varnock {

// The form in which names compare without letter case: UTF-16 with ASCII
// and Cyrillic letters in upper case.
std::u16string FoldCase(std::string_view ansi);

}  // namespace varnock
