// The status line of standard error: other writes go above it, and a pause
// wipes it and keeps it away.
#include "platform/sys/status_line.h"

#include <gtest/gtest.h>

namespace {

using namespace platform::sys;

TEST(StatusLine, OtherLinesGoAboveItAndAPauseKeepsItAway) {
  testing::internal::CaptureStderr();
  WriteStandardError("before\n");
  DrawStatusLine("[#---]  1 B / 4 B");
  WriteStandardError("message\n");
  {
    const StatusLinePause pause;
    DrawStatusLine("[##--]  2 B / 4 B");
    WriteStandardError("question\n");
  }
  DrawStatusLine("[###-]  3 B / 4 B");
  ClearStatusLine();
  ClearStatusLine();
  EXPECT_EQ(testing::internal::GetCapturedStderr(),
            "before\n"
            "\r[#---]  1 B / 4 B\033[K"
            "\r\033[Kmessage\n\r[#---]  1 B / 4 B\033[K"
            "\r\033[K"
            "question\n"
            "\r[###-]  3 B / 4 B\033[K"
            "\r\033[K");
}

}  // namespace
