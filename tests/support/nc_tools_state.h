// The state every test of the NC tools starts from: the library as a
// fresh process finds it, and the NC tools' own modules (program buffer,
// format record, shared scanner) as well.
#pragma once

#include "library_state.h"
#include "nctools/testing.h"

namespace testing_support {

// The library first (its teardown closes every open file), then the NC
// tools' modules.
inline void reset_nc_tools() {
  reset_library();
  nc::program_buffer_reset();
  nc::format_reset();
  nc::scanner_reset();
}

// A test that starts from fresh NC tools and leaves them so behind it.
class NcToolsTest : public ::testing::Test {
 protected:
  void SetUp() override { reset_nc_tools(); }
  void TearDown() override { reset_nc_tools(); }
};

}  // namespace testing_support
