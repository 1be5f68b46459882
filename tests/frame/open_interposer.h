// A hook in front of the C library's openat for this test program, so that a
// test can change the file system at the moment a routine opens an entry:
// between its listing and its opening, say.
#pragma once

#include <functional>
#include <string>

namespace varnock::testing {

// Runs `change` once, just before the next openat of the name `name`
// (relative to a folder descriptor) goes ahead.
void BeforeNextOpenOf(std::string name, std::function<void()> change);

// Whether the change set by BeforeNextOpenOf has run.
bool OpenChangeRan();

}  // namespace varnock::testing
