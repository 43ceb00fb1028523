#include <gtest/gtest.h>

#include "host/terminal_input.h"

TEST(TerminalInput, EnterIsEnter) {
  host::TerminalInput in;
  auto keys = in.feed("\r", {});
  ASSERT_EQ(keys.size(), 1u);
  EXPECT_EQ(keys[0].scan, (std::vector<uint8_t>{0x1C, 0x9C}));
}
